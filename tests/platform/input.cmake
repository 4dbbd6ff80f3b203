# Suites of the platform's input area: the window procedure fed by pushed host events, the mouse,
# the joystick on virtual sticks, MIDI input, the clipboard and the console window.
oxil_test(platform_input_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/input_host_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_wndproc_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_mouse_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_joystick_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_midi_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_clipboard_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_console_window_tests.cpp
  LIBS platform)
find_package(SDL2 REQUIRED CONFIG)
target_link_libraries(platform_input_tests PRIVATE SDL2::SDL2)
