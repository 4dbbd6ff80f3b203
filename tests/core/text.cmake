# Suites of the core's text area: strings, info strings, tokenizers, math and str.
oxil_test(core_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_string_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_info_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_parse_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_math_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_str_tests.cpp
  LIBS core)
