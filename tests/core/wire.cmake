# wire: bit-packed messages, delta coding, net channel, addresses and loopback queues.
oxil_test(core_wire_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wire_msg_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire_delta_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire_address_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire_netchan_tests.cpp
  LIBS core)
