# Benchmarks of the game UI: an in-game frame (UI_UpdateAndDraw) with the demo's menus read at
# start-up beside the same frame with the game view alone, on a renderer that does nothing.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
oxil_bench(bench_gameui SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_bench.cpp LIBS gameui uilib_harness)
target_compile_definitions(bench_gameui PRIVATE OXIL_DEMO_UI_DIR="${PROJECT_SOURCE_DIR}/demo/ui")
