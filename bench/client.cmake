# Benchmarks of the client: parsing full and delta snapshots beside the bound of the wire layer
# decoding the same entity deltas alone, the module's snapshot copy with parent ordering beside the
# bound of copying the same bytes unordered, and configuration string changes on a full game
# state. The whole-program figure (a listen server on demo1: the client's and the renderer's
# milliseconds per frame as com_speeds reads them) is bench/client_frame.sh.
oxil_bench(bench_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp LIBS client)
# Demo playback without drawing beside the bound of reading the demo file's records raw.
oxil_bench(bench_client_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_demo_bench.cpp LIBS client)
