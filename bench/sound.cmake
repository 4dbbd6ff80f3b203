# Benchmarks of the sound system: the library stand-in's mix beside summing decoded buffers, the
# software mixer's paint beside the same sum, one Miles frame, registration beside whole-file reads.
oxil_bench(bench_sound SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp
  LIBS sound_miles sound compat_mss compat_dsound tiki platform)
target_link_libraries(bench_sound PRIVATE tools)
