// Limits of the object and event system, in one place.
#pragma once

constexpr int EVENT_POOL_SIZE = 192;            // Event blocks made ready when the system starts
constexpr int CONTAINER_FIRST_CAPACITY = 10;    // first array of a Container that had none
constexpr int OBJECT_PRINT_BUFFER = 1024;       // every formatted warning, error and doc line
constexpr int EVENT_PARAM_TEXT_MAX = 192;       // an argument's text built from a number or vector
constexpr int EVENT_ARGUMENT_NAMES_MAX = 255;   // characters of argument names kept per Event
constexpr int EVENT_RANGE_GROUP_MAX = 255;      // characters inside one bracketed range group
constexpr int EVENT_RANGE_GROUPS = 3;           // range groups read: one per vector component
constexpr int EVENT_DOC_TEXT_MAX = 1023;        // characters of converted documentation text
constexpr int EVENT_FLAG_BITS = 0x1FF;          // nine flag bits kept in an Event's state word
constexpr int CLASS_DOC_LEVELS = 64;            // superclass levels walked by the class listing
constexpr int CLASS_DOC_MAX_CLASSES = 1024;     // classes written to the HTML dump
constexpr int DOC_FILE_STEM_MAX = 64;           // characters of a dump file name from an argument
// Seconds past the current time within which scheduled Events run now; a float like the delays,
// so that a delay of exactly this much is due at once.
constexpr float EVENT_DUE_MARGIN = 0.001f;
