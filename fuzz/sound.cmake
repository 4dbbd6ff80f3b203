# Fuzz targets of the sound system: wav headers and loads, the library stand-in's sample files
# and mixing, the parameter-file and soundtrack readers.
set(OXIL_SOUND_FUZZ_LIBS sound_miles sound compat_mss compat_dsound tiki core_files core_console core_text)
oxil_fuzz(fuzz_sound_wav SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_wav_fuzz.cpp LIBS ${OXIL_SOUND_FUZZ_LIBS})
oxil_fuzz(fuzz_sound_mss SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_mss_fuzz.cpp LIBS compat_mss)
oxil_fuzz(fuzz_sound_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_text_fuzz.cpp LIBS ${OXIL_SOUND_FUZZ_LIBS})
