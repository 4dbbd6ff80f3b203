# Benchmarks of the core's start-up area: an event-loop pass beside a plain dispatch loop. The
# whole-process figures (start-up time, idle CPU, frame-length spread) are bench/startup_time.sh.
oxil_bench(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp LIBS core_startup)
