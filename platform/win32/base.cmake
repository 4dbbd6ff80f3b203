# POSIX form of the win32 platform layer.
# base: the platform start-up, clocks and the event ring, module loading, the system console,
# fatal errors and termination.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_event_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_fatal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_init.cpp
)
