# POSIX form of the win32 platform layer.
# net: sockets (UDP, IPX reported absent, SOCKS5 relay), resolution and the local-network test.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sys_net.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_net_resolve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_net_socks.cpp
)
