# The inventory: the item column with 16 held items drawn on a null renderer, beside 16 direct
# item-model renders.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
oxil_bench(bench_gameui_inventory SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_inventory_bench.cpp LIBS gameui uilib_harness)
