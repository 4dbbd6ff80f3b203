// The result of a box trace, as the game and client-game modules and the renderer receive it.
#pragma once

#include "abi/base_types.h"
#include "abi/plane.h"

#include <cstddef>

// Passed by pointer across the module tables, so the layout binds (60 bytes).
struct TraceResult {
    int allsolid;       // the whole move lies inside solid
    int startsolid;     // the start lies inside solid
    float fraction;     // 1.0: nothing hit
    vec3_t endpos;      // start + fraction * (end - start)
    Plane plane;        // of the surface hit
    int surfaceFlags;   // of the surface hit
    int contents;       // of the brush or patch hit
    int entityNum;      // left 0 by the collision model; the server fills it (1022 the world, 1023 none)
    int unused;         // left 0
};
static_assert(sizeof(TraceResult) == 60);
static_assert(offsetof(TraceResult, allsolid) == 0 && offsetof(TraceResult, startsolid) == 4 &&
              offsetof(TraceResult, fraction) == 8 && offsetof(TraceResult, endpos) == 12 &&
              offsetof(TraceResult, plane) == 24 && offsetof(TraceResult, plane.distance) == 36 &&
              offsetof(TraceResult, plane.type) == 40 && offsetof(TraceResult, plane.signBits) == 41 &&
              offsetof(TraceResult, surfaceFlags) == 44 && offsetof(TraceResult, contents) == 48 &&
              offsetof(TraceResult, entityNum) == 52 && offsetof(TraceResult, unused) == 56);
