# Benchmarks of the core's files area: pack reads beside raw zlib, opens and misses beside a hash
# map lookup plus the read or the directory probe, and gathering beside sorting the names.
oxil_bench(bench_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp LIBS platform)
