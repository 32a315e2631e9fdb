# Host build variants. Every host library and test is built once per variant
# it names:
#   X64      64-bit host build (the x86-64 driver and its base library)
#   Ia32     32-bit host build (-m32: UINTN and pointers are 32 bits)
#   X64San   X64 with AddressSanitizer and UndefinedBehaviorSanitizer
#   Ia32San  Ia32 with the same sanitizers
# A target named Foo becomes FooX64, FooIa32, ...; a dependency named Bar in a
# LIBS list is resolved to the Bar of the same variant.
#
# Every library built for a sanitizer variant also gets a fuzzing twin
# (FooX64Fuzz, FooIa32Fuzz: the sanitizers plus libFuzzer's coverage
# instrumentation), built only when a fuzz target links it.

set(HOST_VARIANTS X64 Ia32 X64San Ia32San)
set(HOST_X64_VARIANTS X64 X64San)
set(HOST_IA32_VARIANTS Ia32 Ia32San)

set(SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(FUZZ_LIBRARY_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
  -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/Fuzz/CoverageIgnore.txt)

function(apply_variant_flags Target Variant)
  if(Variant MATCHES "^Ia32")
    target_compile_options(${Target} PRIVATE -m32)
    target_link_options(${Target} PRIVATE -m32)
    # 64-bit file offsets, so the 32-bit front end and tests read disk images
    # and files of 2 GiB and more like the 64-bit ones.
    target_compile_definitions(${Target} PRIVATE _FILE_OFFSET_BITS=64)
  endif()
  if(Variant MATCHES "San$")
    target_compile_options(${Target} PRIVATE ${SANITIZER_FLAGS})
    target_link_options(${Target} PRIVATE ${SANITIZER_FLAGS})
  endif()
  if(Variant MATCHES "Fuzz$")
    target_compile_options(${Target} PRIVATE ${FUZZ_LIBRARY_FLAGS})
    # The compiler does not name the coverage ignore list as an input of the
    # objects; a change of it must still rebuild them.
    get_target_property(Sources ${Target} SOURCES)
    set_source_files_properties(${Sources} PROPERTIES OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/Fuzz/CoverageIgnore.txt)
  endif()
endfunction()

# The variants a library is built in: those asked for, plus the fuzzing twin
# of each sanitizer variant.
function(library_variants Out)
  set(Result ${ARGN})
  foreach(Variant IN LISTS ARGN)
    if(Variant MATCHES "^(X64|Ia32)San$")
      list(APPEND Result ${CMAKE_MATCH_1}Fuzz)
    endif()
  endforeach()
  set(${Out} ${Result} PARENT_SCOPE)
endfunction()

function(exclude_fuzz_twin Target Variant)
  if(Variant MATCHES "Fuzz$")
    set_target_properties(${Target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Flags for firmware code (modules, BaseLib) in the host builds: the same
# freestanding rules as the firmware images, so a hosted header in module code
# fails to compile here too. Unwind tables let the emulator end a boot from
# inside a module's call (ResetSystem does not return) by unwinding through
# the module's frames back to the runner.
set(FIRMWARE_CODE_FLAGS
  -ffreestanding -nostdlibinc -nostdinc++ -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -Werror=global-constructors -Wall -Wextra -Werror
  -funwind-tables)

# firmware_host_library(NAME <name> VARIANTS <v...> SOURCES <files...> [LIBS <libs...>])
# A static library of firmware code built for each variant.
function(firmware_host_library)
  cmake_parse_arguments(ARG "" "NAME" "VARIANTS;SOURCES;LIBS" ${ARGN})
  library_variants(Variants ${ARG_VARIANTS})
  foreach(Variant IN LISTS Variants)
    set(Target ${ARG_NAME}${Variant})
    add_library(${Target} STATIC ${ARG_SOURCES})
    exclude_fuzz_twin(${Target} ${Variant})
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
  library_variants(Variants ${ARG_VARIANTS})
  foreach(Variant IN LISTS Variants)
    set(Target ${ARG_NAME}${Variant})
    add_library(${Target} STATIC ${ARG_SOURCES})
    exclude_fuzz_twin(${Target} ${Variant})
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
    # NO_PRETTY_VALUES: a test is named by its case name, never by the printed
    # bytes of its parameter (which would hold addresses and change every run).
    gtest_discover_tests(${Target} TEST_PREFIX "${Variant}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES LABELS "${Variant}" ENVIRONMENT "FW_SHARED_DIR=${FW_SHARED_DIR}")
  endforeach()
endfunction()

# OpenSSL's libcrypto of the variant's width (Debian multiarch), as its
# static archive: a program carries the few routines it calls (SHA-1) and no
# process spends its start loading and relocating the shared library, which
# took most of the time of a short fwemu run.
function(libcrypto_for Variant Out)
  if(Variant MATCHES "^Ia32")
    set(Archive /usr/lib/i386-linux-gnu/libcrypto.a)
  else()
    set(Archive /usr/lib/x86_64-linux-gnu/libcrypto.a)
  endif()
  if(NOT EXISTS ${Archive})
    message(FATAL_ERROR "${Archive} not found: run Tools/install-deps.sh (libssl-dev, libssl-dev:i386)")
  endif()
  set(${Out} ${Archive} PARENT_SCOPE)
endfunction()

# The fuzz build of a continuous-fuzzing service: CFLAGS and CXXFLAGS (in
# CMAKE_C_FLAGS and CMAKE_CXX_FLAGS) carry its sanitizer and coverage flags
# for every file, and FUZZING_ENGINE (its LIB_FUZZING_ENGINE) is what a fuzz
# target links in place of our own -fsanitize=fuzzer,address,undefined.
set(FUZZING_ENGINE "" CACHE STRING "link flags or archive of a fuzzing engine (a service build); empty: libFuzzer with ASan and UBSan")
if(FUZZING_ENGINE)
  # The service's flags, plus the list of code its coverage leaves out when
  # they ask for coverage instrumentation.
  set(FUZZ_LIBRARY_FLAGS "")
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=fuzzer|-fsanitize-coverage=")
    set(FUZZ_LIBRARY_FLAGS -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/Fuzz/CoverageIgnore.txt)
  endif()
  separate_arguments(FUZZ_TARGET_LINK_FLAGS UNIX_COMMAND "${FUZZING_ENGINE}")
  set(FUZZ_TARGET_COMPILE_FLAGS "")
else()
  set(FUZZ_TARGET_COMPILE_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(FUZZ_TARGET_LINK_FLAGS ${FUZZ_TARGET_COMPILE_FLAGS})
endif()

# What a service build ships beside each target (Fuzz/BuildForService.sh
# reads it): one line per target with its binary, its seed script and that
# script's arguments, and its dictionary; and <target>.options, the target's
# libFuzzer options as an INI file.
set(FUZZ_SERVICE_DIR ${PROJECT_BINARY_DIR}/FuzzService)
file(MAKE_DIRECTORY ${FUZZ_SERVICE_DIR})
file(WRITE ${FUZZ_SERVICE_DIR}/targets.txt "")

# fuzz_target(NAME <name> ARCH X64|Ia32 SOURCES <files...> [LIBS <libs...>]
#             [SYSTEM_LIBS <...>] [SECONDS <n>] [ARGS <libFuzzer options...>]
#             [SEEDS <script> [SEED_ARGS <args...>]])
# A libFuzzer executable linked with the fuzzing twins of LIBS, and a ctest
# case (label Fuzz) that runs it for SECONDS (default 30) from a fixed seed
# and fails on any crash, leak, sanitizer report or hang. ARGS are options
# of the form -name=value. SEEDS names a bash script that fills the folder it
# is given (its first argument, then SEED_ARGS) with the seed corpus; a ctest
# fixture runs it before the target, and exit status 77 skips it.
function(fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;ARCH;SECONDS;SEEDS" "SOURCES;LIBS;SYSTEM_LIBS;ARGS;SEED_ARGS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 30)
  endif()
  set(Variant ${ARG_ARCH}Fuzz)
  set_property(GLOBAL APPEND PROPERTY FUZZ_TARGETS ${ARG_NAME})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR})
  set(ArchFlags "")
  if(ARG_ARCH STREQUAL "Ia32")
    set(ArchFlags -m32)
    target_compile_definitions(${ARG_NAME} PRIVATE _FILE_OFFSET_BITS=64)
  endif()
  target_compile_options(${ARG_NAME} PRIVATE -Wall -Wextra -Werror ${ArchFlags} ${FUZZ_TARGET_COMPILE_FLAGS})
  target_link_options(${ARG_NAME} PRIVATE ${ArchFlags} ${FUZZ_TARGET_LINK_FLAGS})
  foreach(Lib IN LISTS ARG_LIBS)
    target_link_libraries(${ARG_NAME} PRIVATE ${Lib}${Variant})
  endforeach()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_SYSTEM_LIBS})

  # The options of every run: the gating run's limits, then the target's own
  # (a later option wins in libFuzzer, and in the options file).
  set(Options -timeout=20 -rss_limit_mb=2048 ${ARG_ARGS})
  set(OptionsText "[libfuzzer]\n")
  set(Dictionary "")
  foreach(Option IN LISTS Options)
    if(NOT Option MATCHES "^-([a-z_]+)=(.*)$")
      message(FATAL_ERROR "fuzz_target ${ARG_NAME}: ARGS holds options -name=value only, not ${Option}")
    endif()
    set(Key ${CMAKE_MATCH_1})
    set(Value ${CMAKE_MATCH_2})
    if(Key STREQUAL "dict")
      set(Dictionary ${Value})
      set(Value ${ARG_NAME}.dict)
    endif()
    string(REGEX REPLACE "(^|\n)${Key} = [^\n]*\n" "\\1" OptionsText "${OptionsText}")
    string(APPEND OptionsText "${Key} = ${Value}\n")
  endforeach()
  file(WRITE ${FUZZ_SERVICE_DIR}/${ARG_NAME}.options "${OptionsText}")
  set(SeedScript "")
  if(ARG_SEEDS)
    set(SeedScript ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  endif()
  string(REPLACE ";" " " SeedArgs "${ARG_SEED_ARGS}")
  file(APPEND ${FUZZ_SERVICE_DIR}/targets.txt
    "${ARG_NAME}|${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}|${SeedScript}|${SeedArgs}|${Dictionary}\n")

  math(EXPR Timeout "${ARG_SECONDS} * 3 + 60")
  set(Corpus "")
  if(ARG_SEEDS)
    set(Corpus ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}Corpus)
    add_test(NAME Fuzz.${ARG_NAME}.Seeds COMMAND bash ${SeedScript} ${Corpus} ${ARG_SEED_ARGS})
    set_tests_properties(Fuzz.${ARG_NAME}.Seeds PROPERTIES
      LABELS "Fuzz" FIXTURES_SETUP ${ARG_NAME}Seeds SKIP_RETURN_CODE 77)
  endif()
  # A fixed seed makes the gating run repeatable: a slower machine runs a
  # prefix of the same input sequence. Longer runs with other seeds are for
  # people hunting faults (run the target by hand).
  add_test(NAME Fuzz.${ARG_NAME}
    COMMAND ${ARG_NAME} -seed=1 -max_total_time=${ARG_SECONDS} -print_final_stats=1 ${Options} ${Corpus})
  set_tests_properties(Fuzz.${ARG_NAME} PROPERTIES LABELS "Fuzz" TIMEOUT ${Timeout})
  if(ARG_SEEDS)
    set_tests_properties(Fuzz.${ARG_NAME} PROPERTIES FIXTURES_REQUIRED ${ARG_NAME}Seeds)
  endif()

  # <name>Profile: the same target over the plain variant's libraries, with
  # libFuzzer's driver but no sanitizer, for the heap profilers (heaptrack,
  # valgrind's massif) that cannot run beside AddressSanitizer. Built on
  # demand only.
  add_executable(${ARG_NAME}Profile EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_include_directories(${ARG_NAME}Profile PRIVATE ${PROJECT_SOURCE_DIR}/Include ${PROJECT_SOURCE_DIR})
  set(ProfileFlags -fsanitize=fuzzer -fno-omit-frame-pointer)
  if(ARG_ARCH STREQUAL "Ia32")
    list(APPEND ProfileFlags -m32)
    target_compile_definitions(${ARG_NAME}Profile PRIVATE _FILE_OFFSET_BITS=64)
  endif()
  target_compile_options(${ARG_NAME}Profile PRIVATE -Wall -Wextra -Werror ${ProfileFlags})
  target_link_options(${ARG_NAME}Profile PRIVATE ${ProfileFlags})
  foreach(Lib IN LISTS ARG_LIBS)
    target_link_libraries(${ARG_NAME}Profile PRIVATE ${Lib}${ARG_ARCH})
  endforeach()
  target_link_libraries(${ARG_NAME}Profile PRIVATE ${ARG_SYSTEM_LIBS})
endfunction()
