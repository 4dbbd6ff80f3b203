# base: entry-point services, clocks and the event ring, module loading, the system console,
# fatal errors and termination.
target_sources(platform PRIVATE
  ${OXIL_PLATFORM_DIR}/sys_clock.cpp
  ${OXIL_PLATFORM_DIR}/sys_event_ring.cpp
  ${OXIL_PLATFORM_DIR}/sys_console.cpp
  ${OXIL_PLATFORM_DIR}/sys_modules.cpp
  ${OXIL_PLATFORM_DIR}/sys_fatal.cpp
)
