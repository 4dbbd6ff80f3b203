# startup: start-up and the frame loop, the event queue and loop, the journal, their seams.
target_sources(core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seam_sys_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_frame.cpp
)
