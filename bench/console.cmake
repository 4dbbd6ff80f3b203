# Benchmarks of the core's console area: zone beside malloc, cvar and command lookups beside a
# hash map, and exec of a large configuration beside splitting its lines.
oxil_bench(bench_console SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_bench.cpp LIBS core_console)
