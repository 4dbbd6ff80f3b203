# wire: bit-packed messages, delta coding, net channel, addresses and loopback queues, and the
# seam to the platform's sockets.
target_sources(core PRIVATE
  msg.cpp
  delta_tables.cpp
  delta_entity.cpp
  delta_player.cpp
  delta_move.cpp
  net_address.cpp
  net_loopback.cpp
  netchan.cpp
  seam_sys_net.cpp
)
