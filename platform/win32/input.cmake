# input: the game window procedure, the mouse, joystick and MIDI input, the clipboard and the
# system console's window form.
target_sources(platform PRIVATE
  ${OXIL_PLATFORM_DIR}/sys_wndproc.cpp
  ${OXIL_PLATFORM_DIR}/sys_input.cpp
  ${OXIL_PLATFORM_DIR}/sys_joystick.cpp
  ${OXIL_PLATFORM_DIR}/sys_midi.cpp
  ${OXIL_PLATFORM_DIR}/sys_clipboard.cpp
  ${OXIL_PLATFORM_DIR}/sys_console_window.cpp
)
oxil_depends(platform compat_dinput compat_winmm)
