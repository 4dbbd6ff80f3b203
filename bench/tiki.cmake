# Benchmarks of the TIKI system: a definition loaded from its .cik beside parsed from its .tik,
# and tag orientations of 5- and 30-bone chains (one and two channels) beside a whole-skeleton
# matrix pose.
oxil_bench(bench_tiki SOURCES ${CMAKE_CURRENT_LIST_DIR}/tiki_bench.cpp LIBS tiki platform tools)
