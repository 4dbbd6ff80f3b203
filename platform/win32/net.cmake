# net: sockets (UDP, IPX reported absent, SOCKS5 relay), resolution and the local-network test.
target_sources(platform PRIVATE
  ${OXIL_PLATFORM_DIR}/sys_net.cpp
  ${OXIL_PLATFORM_DIR}/sys_net_resolve.cpp
  ${OXIL_PLATFORM_DIR}/sys_net_socks.cpp
)
