# Suites of the core's start-up area: the event queue and loop, the journal, the frame's timing
# rules and the command line's pieces.
oxil_test(core_startup_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup_events_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_journal_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_frame_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_cmdline_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_sequence_tests.cpp
  LIBS core)
