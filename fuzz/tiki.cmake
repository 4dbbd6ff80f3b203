# Fuzz targets of the TIKI system: skeletal models, skeletal and vertex animations, .tik text and
# .cik definition caches.
foreach(kind skl skan tan)
  oxil_fuzz(fuzz_tiki_${kind} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tiki_binary_fuzz.cpp LIBS tiki platform tools)
endforeach()
target_compile_definitions(fuzz_tiki_skl PRIVATE TIKI_FUZZ_KIND=0)
target_compile_definitions(fuzz_tiki_skan PRIVATE TIKI_FUZZ_KIND=1)
target_compile_definitions(fuzz_tiki_tan PRIVATE TIKI_FUZZ_KIND=2)
oxil_fuzz(fuzz_tiki_tik SOURCES ${CMAKE_CURRENT_LIST_DIR}/tiki_text_fuzz.cpp LIBS tiki platform tools)
oxil_fuzz(fuzz_tiki_cik SOURCES ${CMAKE_CURRENT_LIST_DIR}/tiki_cik_fuzz.cpp LIBS tiki platform tools)
