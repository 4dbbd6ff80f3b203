# Benchmarks of the game UI, each beside a baseline in the same run.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
# The inventory script: reading 50 types of 20 items beside tokenizing the same text.
oxil_bench(bench_gameui_invscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_invscript_bench.cpp LIBS gameui uilib_harness)
