# Benchmarks of the core's text area: info strings and str beside std::string baselines.
oxil_bench(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp LIBS core_text)
