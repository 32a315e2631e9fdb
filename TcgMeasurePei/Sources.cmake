# Sources of the TcgMeasurePei module (paths relative to the repository root),
# shared by the host build and the firmware image build.
set(TCG_MEASURE_PEI_SOURCES
  TcgMeasurePei/TcgMeasurePei.cpp
  TcgMeasurePei/PeiSupport.cpp
  TcgMeasurePei/TscTimer.cpp
  TcgMeasurePei/TisTransport.cpp
  TcgMeasurePei/TpmCommands.cpp
  TcgMeasurePei/Measure.cpp
)
# The host builds link the cryptographic library's SHA-1 (libcrypto); the
# firmware image has no build of it yet and carries failing stand-ins, so its
# measurements end with an error instead of a digest.
if(CMAKE_PROJECT_NAME STREQUAL "FirmwareImages")
  list(APPEND TCG_MEASURE_PEI_SOURCES TcgMeasurePei/Firmware/Sha1Unavailable.cpp)
endif()
