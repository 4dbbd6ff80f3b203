# Fuzz target of the core's start-up area: random bytes replayed as a journal (event records and
# configuration files) through the event loop and the file system's journal hook.
oxil_fuzz(fuzz_startup_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_journal_fuzz.cpp LIBS core_startup)
