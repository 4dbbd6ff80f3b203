# Server benchmarks: sector queries and entity traces beside testing every entity, relinking, and
# one server frame beside copying every state (a bound), on the built demo level.
oxil_bench(bench_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp LIBS server)
target_compile_definitions(bench_server PRIVATE OXIL_DEMO_BASE="${PROJECT_BINARY_DIR}/demo")
target_include_directories(bench_server PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(bench_server demo_data)
# Snapshot building for 8 and 32 clients with 256 and 990 entities beside the floor of its walk (a
# bound), writing them (full and delta) beside the plainest encoding of the same bytes, and
# client-message parsing beside the same moves read and run plainly.
oxil_bench(bench_server_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_snapshot_bench.cpp LIBS server)
target_compile_definitions(bench_server_snapshot PRIVATE OXIL_DEMO_BASE="${PROJECT_BINARY_DIR}/demo")
target_include_directories(bench_server_snapshot PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(bench_server_snapshot demo_data)
# A map change with 8 to 64 connected clients beside loading the map's collision model alone (a
# bound).
oxil_bench(bench_server_level SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_level_bench.cpp LIBS server)
target_compile_definitions(bench_server_level PRIVATE OXIL_DEMO_BASE="${PROJECT_BINARY_DIR}/demo")
target_include_directories(bench_server_level PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(bench_server_level demo_data)
