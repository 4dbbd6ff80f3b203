# Benchmarks of the wire layer: snapshot encoding and decoding beside copying the records,
# fragmentation through a loopback queue beside memcpy, UDP datagrams beside raw sockets.
oxil_bench(bench_wire SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_bench.cpp LIBS platform)
