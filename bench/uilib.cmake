# Benchmarks of the widget library, each beside a baseline in the same run: drawing menus into a
# no-op recorder beside the same calls in a plain loop, reading a layout beside tokenizing it (a
# bound),
# shader lookups beside std::unordered_map, and signal dispatch beside ProcessEvent.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
if(TARGET uilib_harness)
  oxil_bench(bench_uilib SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_bench.cpp LIBS uilib uilib_harness)
endif()
# Lists: list-control sorting and drawing, bind-list frames.
if(TARGET uilib_harness)
  oxil_bench(bench_uilib_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_lists_bench.cpp LIBS uilib uilib_harness)
endif()
# Controls: the console's text, page and relayout; the multi-line edit's frame and SetText.
if(TARGET uilib_harness)
  oxil_bench(bench_uilib_controls SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_controls_bench.cpp LIBS uilib uilib_harness)
endif()
