target_sources(server PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sv_challenge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_net.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_entity_deltas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_snapshot_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_oob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_printable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sv_save.cpp)
