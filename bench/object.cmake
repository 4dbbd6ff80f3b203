# Benchmarks of the object and event system: dispatch beside a virtual call, registration of many
# event names, and the scheduled queue.
oxil_bench(bench_object_dispatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_dispatch_bench.cpp LIBS object)
oxil_bench(bench_object_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_names_bench.cpp LIBS object)
oxil_bench(bench_object_schedule SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_schedule_bench.cpp LIBS object)
