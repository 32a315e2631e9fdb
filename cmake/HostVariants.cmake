# Host build variants. Every host library and test is built once per variant
# it names:
#   X64      64-bit host build (the x86-64 driver and its base library)
#   Ia32     32-bit host build (-m32: UINTN and pointers are 32 bits)
#   X64San   X64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   Ia32San  Ia32 with the same sanitizers
# A target named Foo becomes FooX64, FooIa32, ...; a dependency named Bar in a
# LIBS list is resolved to the Bar of the same variant.

set(HOST_VARIANTS X64 Ia32 X64San Ia32San)
set(HOST_X64_VARIANTS X64 X64San)
set(HOST_IA32_VARIANTS Ia32 Ia32San)

set(SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

function(apply_variant_flags Target Variant)
  if(Variant MATCHES "^Ia32")
    target_compile_options(${Target} PRIVATE -m32)
    target_link_options(${Target} PRIVATE -m32)
  endif()
  if(Variant MATCHES "San$")
    target_compile_options(${Target} PRIVATE ${SANITIZER_FLAGS})
    target_link_options(${Target} PRIVATE ${SANITIZER_FLAGS})
  endif()
endfunction()

# Flags for firmware code (modules, BaseLib) in the host builds: the same
# freestanding rules as the firmware images, so a hosted header in module code
# fails to compile here too.
set(FIRMWARE_CODE_FLAGS
  -ffreestanding -nostdlibinc -nostdinc++ -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -Werror=global-constructors -Wall -Wextra -Werror)

# firmware_host_library(NAME <name> VARIANTS <v...> SOURCES <files...> [LIBS <libs...>])
# A static library of firmware code built for each variant.
function(firmware_host_library)
  cmake_parse_arguments(ARG "" "NAME" "VARIANTS;SOURCES;LIBS" ${ARGN})
  foreach(Variant IN LISTS ARG_VARIANTS)
    set(Target ${ARG_NAME}${Variant})
    add_library(${Target} STATIC ${ARG_SOURCES})
    target_include_directories(${Target} PUBLIC ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR})
    target_compile_options(${Target} PRIVATE ${FIRMWARE_CODE_FLAGS})
    apply_variant_flags(${Target} ${Variant})
    foreach(Lib IN LISTS ARG_LIBS)
      target_link_libraries(${Target} PUBLIC ${Lib}${Variant})
    endforeach()
  endforeach()
endfunction()

# platform_host_library(NAME <name> VARIANTS <v...> SOURCES <files...> [LIBS <libs...>] [SYSTEM_LIBS <...>])
# A static library of ordinary hosted C++ (the emulator, the host backends).
function(platform_host_library)
  cmake_parse_arguments(ARG "" "NAME" "VARIANTS;SOURCES;LIBS;SYSTEM_LIBS" ${ARGN})
  foreach(Variant IN LISTS ARG_VARIANTS)
    set(Target ${ARG_NAME}${Variant})
    add_library(${Target} STATIC ${ARG_SOURCES})
    target_include_directories(${Target} PUBLIC ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR})
    target_compile_options(${Target} PRIVATE -Wall -Wextra -Werror)
    apply_variant_flags(${Target} ${Variant})
    foreach(Lib IN LISTS ARG_LIBS)
      target_link_libraries(${Target} PUBLIC ${Lib}${Variant})
    endforeach()
    target_link_libraries(${Target} PUBLIC ${ARG_SYSTEM_LIBS})
  endforeach()
endfunction()

# GoogleTest from Debian's source package, built once per variant.
set(GTEST_SOURCE_ROOT /usr/src/googletest/googletest)
if(NOT EXISTS ${GTEST_SOURCE_ROOT}/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${GTEST_SOURCE_ROOT}: run Tools/install-deps.sh")
endif()
foreach(Variant IN LISTS HOST_VARIANTS)
  add_library(GTest${Variant} STATIC ${GTEST_SOURCE_ROOT}/src/gtest-all.cc ${GTEST_SOURCE_ROOT}/src/gtest_main.cc)
  target_include_directories(GTest${Variant} SYSTEM PUBLIC ${GTEST_SOURCE_ROOT}/include)
  target_include_directories(GTest${Variant} PRIVATE ${GTEST_SOURCE_ROOT})
  find_package(Threads REQUIRED)
  target_link_libraries(GTest${Variant} PUBLIC Threads::Threads)
  apply_variant_flags(GTest${Variant} ${Variant})
endforeach()

include(GoogleTest)

# host_test(NAME <name> VARIANTS <v...> SOURCES <files...> [LIBS <libs...>] [SYSTEM_LIBS <...>])
# A GoogleTest executable per variant; its cases are registered with ctest as
# <Variant>.<Suite>.<Case>.
function(host_test)
  cmake_parse_arguments(ARG "" "NAME" "VARIANTS;SOURCES;LIBS;SYSTEM_LIBS" ${ARGN})
  foreach(Variant IN LISTS ARG_VARIANTS)
    set(Target ${ARG_NAME}${Variant})
    add_executable(${Target} ${ARG_SOURCES})
    target_include_directories(${Target} PRIVATE ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR})
    target_compile_options(${Target} PRIVATE -Wall -Wextra -Werror)
    apply_variant_flags(${Target} ${Variant})
    foreach(Lib IN LISTS ARG_LIBS)
      target_link_libraries(${Target} PRIVATE ${Lib}${Variant})
    endforeach()
    target_link_libraries(${Target} PRIVATE GTest${Variant} ${ARG_SYSTEM_LIBS})
    gtest_discover_tests(${Target} TEST_PREFIX "${Variant}." DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${Variant}" ENVIRONMENT "FW_SHARED_DIR=${FW_SHARED_DIR}")
  endforeach()
endfunction()
