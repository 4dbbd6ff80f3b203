// The engine's one name hash (core/text/name_hash.h).
#include "core/text/name_hash.h"

#include <cstring>

int64_t Com_NameHash(const char *name, size_t length) {
    int64_t hash = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
        // "ab" gives 97 * 119 + 98 * 120 = 23303, and so does "AB".
        hash += int64_t(static_cast<signed char>(c)) * static_cast<int64_t>(i + 119);
    }
    return hash;
}

// Without a dot strcspn gives the full length, so "a.tga" and "a" hash alike.
int64_t Com_NameHashToDot(const char *name) { return Com_NameHash(name, std::strcspn(name, ".")); }
