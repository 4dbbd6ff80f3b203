# The layer order of the engine libraries, lowest first: each entry is one layer (its rank is its
# place in this list), naming the libraries in it. A library may link or include only libraries
# of its own layer or lower ones; the link_dependencies test (cmake/check_link_deps.py) fails on
# an edge that runs up this list and on a library missing from it.
set(OXIL_LAYERS
  "abi"
  "core_text"
  "core_seams"
  "core_console"
  "core_files core_wire"
  "core_startup"
  "compat_win32 compat_winmm compat_dinput compat_mss compat_dsound compat_wgl"
  "object"
  "platform collision tiki"
  "server renderer_gl sound"
  "renderer sound_miles"
  "client_renderer_imports"
  "client"
  "uilib"
  "gameui")

# oxil_layer_rank(lib var): the rank of a library in OXIL_LAYERS, empty when it has none.
function(oxil_layer_rank lib var)
  set(rank 0)
  foreach(layer ${OXIL_LAYERS})
    string(REPLACE " " ";" members "${layer}")
    if(lib IN_LIST members)
      set(${var} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${var} "" PARENT_SCOPE)
endfunction()
