# Fuzz targets of the game UI, on the widget library's harness with the game UI suites' fake
# client behind the client seam.
if(NOT TARGET gameui_fixture)
  add_library(gameui_fixture STATIC ${PROJECT_SOURCE_DIR}/tests/gameui/gameui_fixture.cpp)
  target_link_libraries(gameui_fixture PUBLIC uilib_harness)
endif()
# The console commands on arbitrary arguments, hands and configstrings.
oxil_fuzz(fuzz_gameui_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_commands_fuzz.cpp LIBS gameui gameui_fixture)
