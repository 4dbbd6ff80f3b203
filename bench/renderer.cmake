# Benchmarks of the renderer, on the recording GL driver (or the software one, where a benchmark
# says so).
include(${PROJECT_SOURCE_DIR}/cmake/OxilFakeGL.cmake)

# A GL call through the binding layer beside a direct driver call, the state cache beside issuing
# every state call, empty frames beside a bare clear/finish/swap loop, and a screenshot beside a
# plain capture of the same file.
oxil_bench(bench_renderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp LIBS renderer)
oxil_fakegl_program(bench_renderer)
# The same empty frames with the back end on the render thread (r_smp 1).
oxil_bench(bench_renderer_smp SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp LIBS renderer)
target_compile_definitions(bench_renderer_smp PRIVATE OXIL_BENCH_SMP)
oxil_fakegl_program(bench_renderer_smp)

# Images: Targa decoding beside a memcpy of the file (a bound), a mip-mapped upload beside plain
# uploads.
# World: the surface sort beside std::sort, patch grid builds and map loading beside copies (bounds).
# Shaders: a repeated registration beside normalising the name and a hash-map lookup, and new
# shaders per second.
# Back-end shading: stage colours and coordinates beside the same values worked out plainly, and
# lightmapped quads collapsed into one pass beside their two-stage form.
# 2-D: 500 pictures and a 1000-character string beside the same quads drawn plainly, one draw a
# texture.
# Models: MD4 skinning with 1, 2 and 4 weights beside a plain loop doing the same weighted sums.
# Lighting: sphere lighting with 0, 16 and 256 lights (stub trace) beside grid lighting (a bound).
foreach(area image world shader shade 2d model light)
  oxil_bench(bench_renderer_${area} SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${area}_bench.cpp LIBS renderer tools)
  oxil_fakegl_program(bench_renderer_${area})
endforeach()

# TIKI models: the demo hall with ten sphere-lit walking actors beside the same frame without
# them, whole frames on the software GL driver through the view harness.
oxil_bench(bench_renderer_tiki SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_tiki_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/renderer/view_harness.cpp LIBS renderer platform collision client_renderer_imports tools)
target_include_directories(bench_renderer_tiki PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(bench_renderer_tiki PRIVATE OXIL_DEMO_DIR="${PROJECT_BINARY_DIR}/demo/oxil")
if(TARGET demo_data)
  add_dependencies(bench_renderer_tiki demo_data)
endif()

# The demo map through the view harness on the software GL driver: a fixed 300-frame path beside
# the same triangles in one draw, and the map's load beside reading its bytes.
oxil_bench(bench_renderer_world_view
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_world_view_bench.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/view_harness.cpp
  LIBS renderer platform collision client_renderer_imports)
target_compile_definitions(bench_renderer_world_view PRIVATE OXIL_DEMO_DIR="${PROJECT_BINARY_DIR}/demo/oxil")
if(TARGET demo_data)
  add_dependencies(bench_renderer_world_view demo_data)
endif()
