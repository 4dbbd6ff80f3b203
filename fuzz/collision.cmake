# Fuzz targets of the collision model: random mutations of a small map loaded and traced through.
oxil_fuzz(fuzz_collision_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/collision_map_fuzz.cpp LIBS collision)
