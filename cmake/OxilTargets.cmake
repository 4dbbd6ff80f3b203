# Helpers that keep every subsystem's CMakeLists short and alike.

include(OxilLayers)

# oxil_subsystem(name DEPENDS lib... HEADERS lib...): a static library for one folder. Headers are
# included as "folder/file.h" from the repository root. Sources are added with target_sources in
# the folder. DEPENDS names the engine libraries whose symbols it uses (linked); HEADERS names
# those it uses only through header-only code such as templates (not linked). Both lists are
# checked against the built archives by the link_dependencies test (cmake/check_link_deps.py).
function(oxil_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;HEADERS" ${ARGN})
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY OXIL_ENGINE_LIBS ${name})
  set_property(TARGET ${name} PROPERTY OXIL_HEADER_DEPENDS ${ARG_HEADERS})
  oxil_depends(${name} ${ARG_DEPENDS})
endfunction()

# oxil_depends(name lib...): more engine libraries a subsystem links, for a folder whose areas add
# their own (the platform's input area links the input stand-ins). Engine libraries are always
# linked whole (see oxil_link_whole), also between subsystems, since CMake refuses one library
# linked both whole and plain into the same binary.
function(oxil_depends name)
  foreach(dep ${ARGN})
    target_link_libraries(${name} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
  endforeach()
  set_property(TARGET ${name} APPEND PROPERTY OXIL_DEPENDS ${ARGN})
endfunction()

# oxil_header_library(name HEADERS lib...): a header-only engine library for one folder (an
# INTERFACE target), in the layer order and the link_dependencies test like the others. HEADERS
# names the engine libraries whose headers its own include.
function(oxil_header_library name)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY OXIL_HEADER_LIBS ${name})
  set_property(TARGET ${name} PROPERTY OXIL_HEADER_DEPENDS ${ARG_HEADERS})
endfunction()

# oxil_write_link_manifest(file): read by the link_dependencies test. The first line is
# "root|<repository root>"; then one line per engine library, "name|archive|folder|sources|
# depends|headers|rank" (lists separated by ';', rank from cmake/OxilLayers.cmake; a header-only
# library has no archive and no sources). Call it once every subsystem exists.
function(oxil_write_link_manifest file)
  get_property(libs GLOBAL PROPERTY OXIL_ENGINE_LIBS)
  get_property(header_libs GLOBAL PROPERTY OXIL_HEADER_LIBS)
  set(content "root|${PROJECT_SOURCE_DIR}\n")
  foreach(lib ${libs})
    get_target_property(dir ${lib} SOURCE_DIR)
    oxil_layer_rank(${lib} rank)
    string(APPEND content "${lib}|$<TARGET_FILE:${lib}>|${dir}|$<TARGET_PROPERTY:${lib},SOURCES>|"
                          "$<TARGET_PROPERTY:${lib},OXIL_DEPENDS>|$<TARGET_PROPERTY:${lib},OXIL_HEADER_DEPENDS>|${rank}\n")
  endforeach()
  foreach(lib ${header_libs})
    get_target_property(dir ${lib} SOURCE_DIR)
    oxil_layer_rank(${lib} rank)
    string(APPEND content "${lib}||${dir}|||$<TARGET_PROPERTY:${lib},OXIL_HEADER_DEPENDS>|${rank}\n")
  endforeach()
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()

# oxil_areas(target area...): a folder's sources come in areas, each listed by name in
# "<area>.cmake" beside its CMakeLists (target_sources on the target). Every area named must have
# its file: a mistyped or missing list stops the configuration. Sources in an area list
# are written ${CMAKE_CURRENT_LIST_DIR}/name.cpp, which names the same file whoever includes the list.
macro(oxil_areas target)
  foreach(area ${ARGN})
    include("${CMAKE_CURRENT_SOURCE_DIR}/${area}.cmake")
  endforeach()
endmacro()

# oxil_link_whole(target lib...): link subsystem libraries whole, so that objects that are only
# reached through static registration or through the exported str class are never dropped.
# Libraries are linked highest layer first, so each one appears once on the link line (a
# library linked whole twice would define its symbols twice).
function(oxil_link_whole target)
  get_property(order GLOBAL PROPERTY OXIL_ENGINE_LIBS)
  list(REVERSE order)
  set(ordered "")
  foreach(lib ${order})
    if(lib IN_LIST ARGN)
      list(APPEND ordered ${lib})
    endif()
  endforeach()
  foreach(lib ${ARGN})
    if(NOT lib IN_LIST ordered)
      list(APPEND ordered ${lib})
    endif()
  endforeach()
  foreach(lib ${ordered})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

# Test sources are most of the compile time, nearly all of it in the optimiser and in debug
# information for the test bodies, which run once. They are built lightly optimised with line
# tables (enough for sanitizer reports and back traces); the engine code they test keeps the
# build type's flags.
set(OXIL_TEST_COMPILE_OPTIONS -Og -g1)

# The test framework and the standard headers most suites use, parsed once for every suite:
# oxil_test_pch builds the precompiled header that every oxil_test reuses. It is an executable
# like the suites, so that its code-model flags match theirs and gcc accepts the header.
function(oxil_test_pch)
  if(TARGET oxil_test_pch)
    return()
  endif()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/oxil_test_pch.cpp" CONTENT "int main() { return 0; }\n")
  add_executable(oxil_test_pch "${PROJECT_BINARY_DIR}/oxil_test_pch.cpp")
  target_link_libraries(oxil_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(oxil_test_pch PRIVATE ${OXIL_TEST_COMPILE_OPTIONS})
  target_precompile_headers(oxil_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstring> <filesystem> <fstream> <functional> <map> <memory> <sstream> <string>
    <vector>)
endfunction()

# oxil_test(name SOURCES ... LIBS ...): one GoogleTest binary, registered with ctest.
find_package(GTest QUIET)
function(oxil_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  oxil_test_pch()
  add_executable(${name} ${ARG_SOURCES})
  oxil_link_whole(${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${OXIL_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM oxil_test_pch)
  include(GoogleTest)
  # Each case is labelled with its binary, so that a set of suites can be run by name (make tsan).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# oxil_bench(name SOURCES ... LIBS ...): one Google Benchmark program, run by bench/run.
find_package(benchmark QUIET)
function(oxil_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  oxil_link_whole(${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
endfunction()

# oxil_fuzz(name SOURCES ... LIBS ...): one libFuzzer target, run by fuzz/run.
function(oxil_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  oxil_link_whole(${name} ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  set_property(GLOBAL APPEND PROPERTY OXIL_FUZZ_TARGETS ${name})
endfunction()
