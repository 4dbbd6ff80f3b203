# The open inventory with outside player-state arrays and item configstrings, driven by commands,
# keys, mouse moves and clicks through frames.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
oxil_fuzz(fuzz_gameui_inventory SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_inventory_fuzz.cpp LIBS gameui uilib_harness)
