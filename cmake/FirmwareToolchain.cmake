# The firmware image toolchain: clang compiling freestanding code for the UEFI
# PE targets, lld-link producing the images. The target triple is chosen per
# image (x86_64-unknown-windows or i686-unknown-windows), so this file sets no
# system beyond "Generic".
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(LLD_LINK lld-link REQUIRED)
