# Build options shared by every target: warnings, sanitizers, ccache, and which trees to build.
option(OXIL_SANITIZE "Build everything under AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(OXIL_BUILD_TESTS "Build the GoogleTest suites" ON)
option(OXIL_BUILD_BENCH "Build the Google Benchmark programs" ON)
option(OXIL_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(OXIL_TSAN "Build everything under ThreadSanitizer (make tsan)" OFF)
# CI turns warnings into errors; locally they stay warnings, so that a subsystem being written is
# not blocked by one.
option(OXIL_WERROR "Treat compiler warnings as errors" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The test suites share a precompiled header: ccache caches its users only when it may ignore
  # the header's macros and its fresh time stamp, and a cache hit on the header itself keeps its
  # bytes (gcc does not write the same header twice) equal from one clone to the next.
  set(launcher "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(OXIL_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 at -O2 and above reports -Wrestrict overlaps inside std::string's operator+ (a
# compiler fault fixed in GCC 13): the code it names is the library's, not ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

# GCC's "undefined" group leaves out float-cast-overflow, and float-to-int conversions of
# numbers read from layouts, fonts and the wire are exactly the faults these builds must catch,
# so both the sanitizer and the fuzz builds name it.
if(OXIL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# ThreadSanitizer cannot share a binary with AddressSanitizer, so it is a build of its own.
if(OXIL_TSAN)
  if(OXIL_SANITIZE)
    message(FATAL_ERROR "OXIL_TSAN and OXIL_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Fuzz reports need file and line only; full debug information would only slow the build.
if(OXIL_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gline-tables-only)
endif()

if(OXIL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OXIL_BUILD_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  # Every library is instrumented for coverage so the fuzzer sees inside the engine code.
  # An undefined-behaviour report stops the target like a crash does, so that a fuzz run that
  # finds one fails instead of printing it and going on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
