# net: sockets on 127.0.0.1, the SOCKS5 relay against a fake proxy, net channels over UDP.
oxil_test(platform_net_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/net_socket_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/net_socks_tests.cpp
  LIBS platform)
