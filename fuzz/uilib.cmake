# Fuzz targets of the widget library: the tokenizer on random bytes in every read mode, the
# layout reader on random .urc text through the test harness, and random menu operations.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
oxil_fuzz(fuzz_uilib_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_script_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_layout_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_menus SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_menus_fuzz.cpp LIBS uilib uilib_harness)
