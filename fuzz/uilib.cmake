# Fuzz targets of the widget library: the tokenizer on random bytes in every read mode, the
# layout reader on random .urc text through the test harness, and random menu operations.
if(NOT TARGET uilib_harness)
  add_library(uilib_harness STATIC ${PROJECT_SOURCE_DIR}/tests/uilib/uilib_harness.cpp)
  target_include_directories(uilib_harness PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
endif()
oxil_fuzz(fuzz_uilib_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_script_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_layout_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_menus SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_menus_fuzz.cpp LIBS uilib uilib_harness)
# Lists and menus: bind-menu scripts, and input on a menu of lists, a slider, a pull-down bar and a bind list.
oxil_fuzz(fuzz_uilib_bind SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_bind_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_lists_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_lists_input_fuzz.cpp LIBS uilib uilib_harness)
# Controls: input on a screen of every control with a console window, a dialog and a notepad; the
# notepad loading outside bytes and a dialog showing outside cvar text.
oxil_fuzz(fuzz_uilib_controls_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_controls_input_fuzz.cpp LIBS uilib uilib_harness)
oxil_fuzz(fuzz_uilib_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/uilib_text_fuzz.cpp LIBS uilib uilib_harness)
