target_sources(server PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sv_world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_collision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_tiki.cpp)
