# Fuzz targets of the game UI, on the widget library's test harness.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
# Inventory and bind-menu scripts: no crash, sanitizer report or drop error.
oxil_fuzz(fuzz_gameui_invscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_invscript_fuzz.cpp LIBS gameui uilib_harness)
# The console commands on arbitrary arguments, hands and configstrings, with the game UI suites'
# fake client behind the client seam.
if(NOT TARGET gameui_fixture)
  add_library(gameui_fixture STATIC ${PROJECT_SOURCE_DIR}/tests/gameui/gameui_fixture.cpp)
  target_link_libraries(gameui_fixture PUBLIC uilib_harness)
endif()
oxil_fuzz(fuzz_gameui_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_commands_fuzz.cpp LIBS gameui gameui_fixture)
# Server prints, dialog arguments and console positions through their routines and a frame.
oxil_fuzz(fuzz_gameui_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_screens_fuzz.cpp LIBS gameui uilib_harness)
# Saved games (a file name and 0-400 bytes of server file) through the save list, and file and
# folder names through the map picker: each queued command splits into one command.
oxil_fuzz(fuzz_gameui_saves SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_saves_fuzz.cpp LIBS gameui uilib_harness)
