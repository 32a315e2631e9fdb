# Sources of the test platform ROM for QEMU's PC machine (built by the
# firmware configuration into MachineRom.bin). Paths relative to the root.
set(MACHINE_ROM_SOURCES
  Machine/ResetVector.S
  Machine/MachineMain.cpp
  Machine/PeiFoundation.cpp
  Machine/PeImageLoader.cpp
  Machine/IdeBlockIo.cpp
  Machine/TisClient.cpp
  Machine/Sha1.cpp
  Machine/SerialPort.cpp
  BaseLib/Print/FormatEngine.cpp
  BaseLib/Memory/MemoryRoutines.cpp
  BaseLib/CompilerSupport/CompilerSupport.cpp
  Hw/Firmware/HwAccessFirmware.cpp
)
set(MACHINE_ROM_LINKER_SCRIPT Machine/MachineRom.ld)
