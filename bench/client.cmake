# Benchmarks of the client: parsing full and delta snapshots beside the wire layer's decoding of
# the same entity deltas, the module's snapshot copy with parent ordering beside a plain copy of
# the record, and configuration string changes on a full game state. The whole-program figure
# (a listen server on demo1: the client's milliseconds per frame beside the renderer's, from
# com_speeds) is bench/client_frame.sh.
oxil_bench(bench_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp LIBS client)
