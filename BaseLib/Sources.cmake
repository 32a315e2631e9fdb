# Source lists of the base library variants, shared by the host build and the
# firmware build so both compile exactly the same files.
#   BASELIB_X64_SOURCES   the copy linked into SetupFormsDxe
#   BASELIB_FAT_RECOVERY_SOURCES  the copy linked into FatRecoveryPei
#   BASELIB_TCG_MEASURE_SOURCES   the copy linked into TcgMeasurePei
#   BASELIB_IA32_SOURCES  both IA-32 copies together (the host library)
# Paths are relative to the repository root.
set(BASELIB_PRINT_SOURCES
  BaseLib/Print/FormatEngine.cpp      # FormatEngine, FillChars, FormatWithFlags, FormatUnicode
)
set(BASELIB_MEMORY_SOURCES
  BaseLib/Memory/MemoryRoutines.cpp   # CopyBytes, ZeroBytes, FillBytes, CompareBytes
)
set(BASELIB_X64_SOURCES
  ${BASELIB_PRINT_SOURCES}
  ${BASELIB_MEMORY_SOURCES}
  BaseLib/Print/FormatAscii.cpp
  BaseLib/Print/ValueToUnicode.cpp
  BaseLib/String/StrLength.cpp
  BaseLib/String/SafeString.cpp       # StrCopySafe, StrAppendSafe, AsciiToUnicodeSafe
  BaseLib/Services/DriverServices.cpp # InitializeDriverServices and the table globals
  BaseLib/Services/Pool.cpp           # AllocPool, AllocZeroed, AllocCopy, FreeAndClear, AllocZeroedInto
  BaseLib/Services/Variable.cpp       # ReadVariableAlloc
  BaseLib/Services/ProtocolNotify.cpp # CreateProtocolNotify
)
set(BASELIB_FAT_RECOVERY_SOURCES
  ${BASELIB_PRINT_SOURCES}
  ${BASELIB_MEMORY_SOURCES}
  BaseLib/String/StrLengthRaw.cpp
)
set(BASELIB_TCG_MEASURE_SOURCES
  ${BASELIB_MEMORY_SOURCES}
  BaseLib/Tpm/ByteOrderGuid.cpp       # ByteSwap32, CopyGuidValue, GuidEqual
)
set(BASELIB_IA32_SOURCES ${BASELIB_FAT_RECOVERY_SOURCES} ${BASELIB_TCG_MEASURE_SOURCES})
list(REMOVE_DUPLICATES BASELIB_IA32_SOURCES)

# Routines the compiler itself may call in freestanding code (memcpy, memset,
# 64-bit division on IA-32). Only the firmware images link them; the host
# builds get them from the host's runtime.
set(BASELIB_FIRMWARE_SUPPORT_SOURCES
  BaseLib/CompilerSupport/CompilerSupport.cpp
)
