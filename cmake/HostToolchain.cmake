# Host builds use clang, the same compiler family as the firmware images and
# the one that provides libFuzzer.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
