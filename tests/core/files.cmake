# Suites of the core's files area: file system, pack archives, lip-sync files, dir and cd.
oxil_test(core_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/files_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_pack_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_search_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_write_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_commands_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_lipsync_tests.cpp
  LIBS core)
