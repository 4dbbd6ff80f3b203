# The link_dependencies test: every engine library declares exactly the engine libraries it takes
# symbols from (cmake/check_link_deps.py reads the archives with nm). Libraries linked only by
# tests, benchmarks and fuzz targets are outside it. The manifest is written in every build, so
# the script can be run by hand on a build without tests:
#   python3 cmake/check_link_deps.py <build>/oxil_link_manifest.txt nm
set(OXIL_LINK_MANIFEST "${PROJECT_BINARY_DIR}/oxil_link_manifest.txt")
oxil_write_link_manifest("${OXIL_LINK_MANIFEST}")
if(OXIL_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_Interpreter_FOUND AND CMAKE_NM)
    add_test(NAME link_dependencies
      COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/cmake/check_link_deps.py" "${OXIL_LINK_MANIFEST}"
              "${CMAKE_NM}")
    set_tests_properties(link_dependencies PROPERTIES LABELS build TIMEOUT 120)
  else()
    message(STATUS "link_dependencies: no Python 3 interpreter or nm, the test is skipped")
  endif()
endif()
