# Fuzz targets of the renderer, on the recording GL driver.
include(${PROJECT_SOURCE_DIR}/cmake/OxilFakeGL.cmake)

# Screenshot command arguments, the card rules and GL information text over random driver
# strings, and font files.
foreach(target screenshot gfxinfo font)
  oxil_fuzz(fuzz_renderer_${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${target}_fuzz.cpp LIBS renderer)
  oxil_fakegl_program(fuzz_renderer_${target})
endforeach()

# Targa decoding and upload over arbitrary bytes.
oxil_fuzz(fuzz_renderer_tga SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_tga_fuzz.cpp LIBS renderer)
oxil_fakegl_program(fuzz_renderer_tga)

# World map loading (with a walk and marks on what loaded) over mutated maps, patch grids over
# random control points, shader scripts (index, parse, finish) and ".skin" files on an in-memory
# game directory; procedural texture files, ten frames at a fixed step each.
foreach(target world patch shader skin gst)
  oxil_fuzz(fuzz_renderer_${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${target}_fuzz.cpp LIBS renderer tools)
  oxil_fakegl_program(fuzz_renderer_${target})
endforeach()

# Shader scripts drawn: every name the text defines on polygons, a model and beams in a room with
# a sky and a fog volume, and as 2-D pictures, at several scene times.
oxil_fuzz(fuzz_renderer_shader_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_shader_draw_fuzz.cpp
  LIBS renderer tools)
oxil_fakegl_program(fuzz_renderer_shader_draw)

# MD3 and MD4 model files: registration, the model queries and the back end's tessellation.
# The lens-flare script's three sections and the worldspawn light keys over arbitrary text.
foreach(target md3 md4 flare worldspawn)
  oxil_fuzz(fuzz_renderer_${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_${target}_fuzz.cpp LIBS renderer tools)
  oxil_fakegl_program(fuzz_renderer_${target})
endforeach()
