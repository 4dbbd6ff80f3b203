# Fuzz target of the server: a level's entity text spawned by the stand-in game module.
oxil_fuzz(fuzz_server_spawn
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_spawn_fuzz.cpp ${PROJECT_SOURCE_DIR}/tests/server/standin_collision.cpp
          ${OXIL_GAME_MODULE_SOURCES}
  LIBS server)
target_include_directories(fuzz_server_spawn PRIVATE "${PROJECT_SOURCE_DIR}")
