// The engine's one name hash, shared by the pack index, the image and shader tables and the
// shader script index: letters A-Z folded to lower case, '\' taken for '/', each character (as a
// signed byte) weighed by its place + 119 and summed. Tables take buckets from its low bits and
// shader entries keep its low word as a key, so every user must hash alike.
#pragma once

#include <cstddef>
#include <cstdint>

// The hash of name[0, length).
int64_t Com_NameHash(const char *name, size_t length);

// The hash of name up to its first '.' (or its end).
int64_t Com_NameHashToDot(const char *name);
