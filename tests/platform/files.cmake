# Suites of the platform's files area: registry store, directory services, processor, user name.
oxil_test(platform_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/files_platform_tests.cpp
  LIBS platform)
