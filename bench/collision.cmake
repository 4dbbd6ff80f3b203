# Benchmarks of the collision model: traces through the tree beside a sweep of every brush,
# point contents, and the demo level's load time beside reading its bytes.
oxil_bench(bench_collision SOURCES ${CMAKE_CURRENT_LIST_DIR}/collision_bench.cpp LIBS collision tools)
target_compile_definitions(bench_collision PRIVATE OXIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
