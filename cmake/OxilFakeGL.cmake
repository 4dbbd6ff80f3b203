# Benchmarks and fuzz targets that start the renderer on the recording GL driver.
include_guard(GLOBAL)

# The recording driver, built once as a loadable module beside the renderer suites (when the
# suites are not built, here).
function(oxil_fakegl_module)
  if(NOT TARGET oxil_fakegl)
    add_library(oxil_fakegl MODULE ${PROJECT_SOURCE_DIR}/tests/renderer/fake_gl.cpp)
    target_include_directories(oxil_fakegl PRIVATE "${PROJECT_SOURCE_DIR}")
    # Kept out of the folder of runnable programs.
    set_target_properties(oxil_fakegl PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests/renderer")
  endif()
endfunction()

# Gives an existing program the renderer suites' stand-in client table (built on the client's
# service table), the path of the recording driver (under both driver names) and a build after
# the driver.
function(oxil_fakegl_program target)
  oxil_fakegl_module()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/renderer/renderer_test_env.cpp)
  oxil_link_whole(${target} client_renderer_imports)
  target_compile_definitions(${target} PRIVATE FAKEGL_PATH="$<TARGET_FILE:oxil_fakegl>"
    FAKEGL_MISSING_PATH="$<TARGET_FILE:oxil_fakegl>")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  add_dependencies(${target} oxil_fakegl)
endfunction()
