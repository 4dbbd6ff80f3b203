// A scripted collision model for the server's tests (the world a box, every model a box).
#pragma once

#include "server/sv_collision.h"

namespace server_test {

// Fills the server's collision table with the scripted model.
void UseStandInCollision();
// Model n spans mins[n]..maxs[n] (model 0 the world), with the entity text.
void SetStandInMap(int modelCount, const vec3_t *mins, const vec3_t *maxs, const char *entityText);
// Sweeps the box mins..maxs from start to end against the solid box boxMin..boxMax.
void SweepAgainstBox(TraceResult *result, const vec3_t start, const vec3_t end, const vec3_t mins,
                     const vec3_t maxs, const vec3_t boxMin, const vec3_t boxMax);

}  // namespace server_test
