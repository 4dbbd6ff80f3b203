# Benchmarks of the game UI, each beside a baseline doing the same work or beside the bound of its
# work (printed as two figures), in the same run.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
# The inventory script: reading 50 types of 20 items beside tokenizing the same text (a bound).
oxil_bench(bench_gameui_invscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_invscript_bench.cpp LIBS gameui uilib_harness)
# An in-game frame (UI_UpdateAndDraw) with the demo's menus read at start-up beside the same
# frame with the game view alone (a bound), on a renderer that does nothing.
oxil_bench(bench_gameui SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_bench.cpp LIBS gameui uilib_harness)
target_compile_definitions(bench_gameui PRIVATE OXIL_DEMO_UI_DIR="${PROJECT_SOURCE_DIR}/demo/ui")
# The print hook with no console window, the window, and the window with the mini console, at
# 10,000 and 100,000 lines, beside writing the same lines to a log file (a bound).
oxil_bench(bench_gameui_print SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_print_bench.cpp LIBS gameui uilib_harness)
# The save list's rescan beside reading the headers directly; a picker's listing beside
# FS_ListFolder with the date and size texts (both bounds).
oxil_bench(bench_gameui_saves SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_saves_bench.cpp LIBS gameui uilib_harness)
