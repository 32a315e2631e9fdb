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
# The host builds link the cryptographic library's SHA-1 from the system's
# libcrypto. The firmware image compiles the same library's SHA-1 from its C
# sources (third_party/openssl, unmodified) as C, with the configuration
# headers of TcgMeasurePei/Firmware/OpensslConfig searched first, and our
# OPENSSL_cleanse beside it. Tests/TcgMeasurePei builds the same two lists.
set(TCG_MEASURE_PEI_SHA1_SOURCES
  third_party/openssl/crypto/sha/sha1dgst.c
  TcgMeasurePei/Firmware/OpensslCleanse.cpp
)
set(TCG_MEASURE_PEI_SHA1_INCLUDE_DIRS
  TcgMeasurePei/Firmware/OpensslConfig
  third_party/openssl/include
)
if(CMAKE_PROJECT_NAME STREQUAL "FirmwareImages")
  list(APPEND TCG_MEASURE_PEI_SOURCES ${TCG_MEASURE_PEI_SHA1_SOURCES})
endif()
