# Backends of the hardware facade (Hw/HwAccess.h). Paths relative to the root.
set(HW_FIRMWARE_SOURCES Hw/Firmware/HwAccessFirmware.cpp)
set(HW_HOST_SOURCES Hw/Host/HwAccessHost.cpp Hw/Host/SimpleHostPlatform.cpp)
