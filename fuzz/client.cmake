# Fuzz targets of the client: server messages in a connected state, out-of-band packets while
# connecting, and reliable server commands through the module's accessor (the "cs" repack).
oxil_fuzz(fuzz_client_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_message_fuzz.cpp LIBS client)
oxil_fuzz(fuzz_client_oob SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_oob_fuzz.cpp LIBS client)
oxil_fuzz(fuzz_client_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_commands_fuzz.cpp LIBS client)
# Bind lines and key names through the console, with key events on the bound keys.
oxil_fuzz(fuzz_client_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_keys_fuzz.cpp LIBS client)
