# Fuzz targets of the core's text area.
oxil_fuzz(fuzz_text_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_info_fuzz.cpp LIBS core_text)
