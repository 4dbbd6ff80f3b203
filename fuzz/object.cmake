# Fuzz target of the object system: Event arguments given as text and argument range groups.
oxil_fuzz(fuzz_object_args SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_args_fuzz.cpp LIBS object)
