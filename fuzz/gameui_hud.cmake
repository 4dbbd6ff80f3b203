# The player-state arrays and configstrings through the real game UI frame over the demo's HUD
# menus and inventory script, and through the open inventory.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
if(NOT TARGET gameui_fixture)
  add_library(gameui_fixture STATIC ${PROJECT_SOURCE_DIR}/tests/gameui/gameui_fixture.cpp)
  target_link_libraries(gameui_fixture PUBLIC uilib_harness)
endif()
oxil_fuzz(fuzz_gameui_hud SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_hud_fuzz.cpp LIBS gameui gameui_fixture)
target_compile_definitions(fuzz_gameui_hud PRIVATE OXIL_DEMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}/demo")
