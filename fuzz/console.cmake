# Fuzz targets of the core's console area: script text through the command buffer, and saved values
# round-tripped through the configuration writer and exec.
oxil_fuzz(fuzz_console_cbuf SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_cbuf_fuzz.cpp LIBS core_console)
oxil_fuzz(fuzz_console_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_config_fuzz.cpp LIBS core_console)
