# Fuzz targets of the core's files area: .pk3 archives and .lip files.
oxil_fuzz(fuzz_files_pack SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_pack_fuzz.cpp LIBS core_files)
oxil_fuzz(fuzz_files_lipsync SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_lipsync_fuzz.cpp LIBS core_files)
