target_sources(server PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sv_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_commands.cpp)
