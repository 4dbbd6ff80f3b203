# Fuzz targets of the wire layer: message readers, delta readers, the net channel's receive and
# the address parsers.
oxil_fuzz(fuzz_wire_msg SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_msg_fuzz.cpp LIBS core_wire)
oxil_fuzz(fuzz_wire_delta SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_delta_fuzz.cpp LIBS core_wire)
oxil_fuzz(fuzz_wire_netchan SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_netchan_fuzz.cpp LIBS core_wire)
oxil_fuzz(fuzz_wire_address SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_address_fuzz.cpp LIBS core_wire)
