# Suites of the platform's base area: the event ring, the system console's text rules and input,
# and module loading with test modules built here.
foreach(kind game cgame noentry)
  add_library(base_test_module_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/base_test_module.cpp)
  target_include_directories(base_test_module_${kind} PRIVATE "${PROJECT_SOURCE_DIR}")
  string(TOUPPER ${kind} kind_upper)
  target_compile_definitions(base_test_module_${kind} PRIVATE TEST_MODULE_${kind_upper})
  set_target_properties(base_test_module_${kind} PROPERTIES PREFIX "" OUTPUT_NAME "test_${kind}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/modules")
endforeach()

oxil_test(platform_base_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/base_ring_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_console_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_module_tests.cpp
  LIBS platform)
add_dependencies(platform_base_tests base_test_module_game base_test_module_cgame base_test_module_noentry)
target_compile_definitions(platform_base_tests PRIVATE
  TEST_MODULE_DIR="${CMAKE_CURRENT_BINARY_DIR}/modules")
