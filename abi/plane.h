// The plane record: the collision model's planes and the plane of a trace result, so its layout
// binds wherever a trace crosses to a module (20 bytes).
#pragma once

#include "abi/base_types.h"

// A plane: normal, distance, type (0..2 for the +x, +y, +z unit normals, 3 otherwise) and the
// sign bits of the normal (bit i set when component i is negative).
struct Plane {
    vec3_t normal;
    float distance;
    byte type;
    byte signBits;
    byte pad[2];
};
static_assert(sizeof(Plane) == 20);
