# Benchmarks of the renderer: a GL call through the binding layer beside a direct driver call,
# the state cache beside issuing every state call, empty frames beside a bare clear/finish/swap
# loop, and a screenshot beside a bare frame-buffer read.
if(NOT TARGET oxil_fakegl)
  add_library(oxil_fakegl MODULE ${PROJECT_SOURCE_DIR}/tests/renderer/fake_gl.cpp)
  target_include_directories(oxil_fakegl PRIVATE "${PROJECT_SOURCE_DIR}")
  # Kept out of the folder of runnable programs.
  set_target_properties(oxil_fakegl PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/renderer")
endif()
oxil_bench(bench_renderer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
  LIBS renderer)
target_compile_definitions(bench_renderer PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
  FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
target_include_directories(bench_renderer PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(bench_renderer oxil_fakegl)

# Images: Targa decoding beside a memcpy of the file, a mip-mapped upload beside plain uploads.
oxil_bench(bench_renderer_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_image_bench.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
  LIBS renderer tools)
target_compile_definitions(bench_renderer_image PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
  FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
target_include_directories(bench_renderer_image PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(bench_renderer_image oxil_fakegl)

# World: the surface sort beside std::sort, patch grid builds and map loading beside copies.
# Shaders: a repeated registration beside a hash-map lookup, and new shaders per second.
foreach(area world shader)
  oxil_bench(bench_renderer_${area}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${area}_bench.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
    LIBS renderer tools)
  target_compile_definitions(bench_renderer_${area} PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
    FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
  target_include_directories(bench_renderer_${area} PRIVATE "${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_renderer_${area} oxil_fakegl)
endforeach()
