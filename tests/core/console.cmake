# Suites of the core's console area: printing and errors, command buffer and commands, console
# variables, zone memory and configuration writing.
oxil_test(core_console_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console_print_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_cmd_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_cvar_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_zone_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/console_config_tests.cpp
  LIBS core)
