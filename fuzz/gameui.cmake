# Fuzz targets of the game UI, on the widget library's test harness.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
# Inventory and bind-menu scripts: no crash, sanitizer report or drop error.
oxil_fuzz(fuzz_gameui_invscript SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameui_invscript_fuzz.cpp LIBS gameui uilib_harness)
