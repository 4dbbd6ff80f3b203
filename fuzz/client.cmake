# Fuzz targets of the client: server messages in a connected state, out-of-band packets while
# connecting, and reliable server commands through the module's accessor (the "cs" repack).
oxil_fuzz(fuzz_client_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_message_fuzz.cpp LIBS client)
oxil_fuzz(fuzz_client_oob SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_oob_fuzz.cpp LIBS client)
oxil_fuzz(fuzz_client_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_commands_fuzz.cpp LIBS client)
# Demo playback of mutated demo files, and the browser's replies (master lists, info answers,
# messages of the day).
oxil_fuzz(fuzz_client_demo SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_demo_fuzz.cpp LIBS client)
oxil_fuzz(fuzz_client_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_browser_fuzz.cpp LIBS client)
# Bind lines and key names through the console, with key events on the bound keys.
oxil_fuzz(fuzz_client_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_keys_fuzz.cpp LIBS client)
# Mouse and joystick events of a journal and the move commands built from them.
oxil_fuzz(fuzz_client_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_input_fuzz.cpp LIBS client)
