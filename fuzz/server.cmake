# Fuzz target of the server: a level's entity text spawned by the stand-in game module.
oxil_fuzz(fuzz_server_spawn
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_spawn_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/server/standin_collision.cpp
          ${OXIL_GAME_MODULE_SOURCES}
  LIBS server)
target_include_directories(fuzz_server_spawn PRIVATE "${PROJECT_SOURCE_DIR}")
# Fuzz targets of the server's packet handling: a client message on a connected client, and any
# packet from outside (out-of-band requests and sequenced packets), on the stand-in game module.
foreach(target client_message oob)
  oxil_fuzz(fuzz_server_${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_${target}_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/server/standin_collision.cpp
            ${OXIL_GAME_MODULE_SOURCES}
    LIBS server)
  target_include_directories(fuzz_server_${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endforeach()
