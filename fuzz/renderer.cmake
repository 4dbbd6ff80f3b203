# Fuzz targets of the renderer: screenshot command arguments, and the card rules and GL
# information text over random driver strings; both on the recording driver.
if(NOT TARGET oxil_fakegl)
  add_library(oxil_fakegl MODULE ${PROJECT_SOURCE_DIR}/tests/renderer/fake_gl.cpp)
  target_include_directories(oxil_fakegl PRIVATE "${PROJECT_SOURCE_DIR}")
  # Kept out of the folder of runnable programs.
  set_target_properties(oxil_fakegl PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/renderer")
endif()
foreach(target screenshot gfxinfo)
  oxil_fuzz(fuzz_renderer_${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${target}_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
    LIBS renderer)
  target_compile_definitions(fuzz_renderer_${target} PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
    FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
  target_include_directories(fuzz_renderer_${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  add_dependencies(fuzz_renderer_${target} oxil_fakegl)
endforeach()

# Targa decoding and upload over arbitrary bytes.
oxil_fuzz(fuzz_renderer_tga
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_tga_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
  LIBS renderer)
target_compile_definitions(fuzz_renderer_tga PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
  FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
target_include_directories(fuzz_renderer_tga PRIVATE "${PROJECT_SOURCE_DIR}")
add_dependencies(fuzz_renderer_tga oxil_fakegl)

# World map loading (with a walk and marks on what loaded) over mutated maps, patch grids over
# random control points, shader scripts (index, parse, finish) and ".skin" files on an in-memory
# game directory.
foreach(target world patch shader skin)
  oxil_fuzz(fuzz_renderer_${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${target}_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp
    LIBS renderer tools)
  target_compile_definitions(fuzz_renderer_${target} PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
    FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
  target_include_directories(fuzz_renderer_${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  add_dependencies(fuzz_renderer_${target} oxil_fakegl)
endforeach()
