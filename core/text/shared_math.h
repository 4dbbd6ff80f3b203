// Vector, bounds, plane, rotation-matrix and quaternion routines and a few number helpers shared
// by the collision model, the server, the TIKI code, the renderer and the client. Vectors are
// three floats; an axis is three rows of three floats; a quaternion is x, y, z, w; angles are
// pitch, yaw, roll in degrees.
#pragma once

#include "abi/plane.h"
#include "core/text/shared.h"

#include <cstdint>

using axis_t = vec3_t[3];
using quat_t = vec4_t;

enum : int { PITCH = 0, YAW = 1, ROLL = 2 };

constexpr float BOUNDS_CLEAR_EXTENT = 99999.0f;  // Bounds_Clear starts every box inside out by this
constexpr float SLERP_LINEAR_EPSILON = 0.000001f;  // below this 1 - cos the weights are linear

// [SECTION] numbers

uint32_t Rand_Next(uint32_t *seed);      // seed := seed * 69069 + 1, returned
float Rand_NextUnit(uint32_t *seed);     // 0 <= r < 1 from the low 16 bits of Rand_Next
int8_t Math_ClampSigned8(int n);         // n limited to -128..127
// A float truncated toward 0 into the int range: NaN gives 0 and a value past the range the
// nearest limit, where a plain conversion is undefined.
inline int Math_TruncateToInt(float value) {
    if (value > -2147483648.0f && value < 2147483648.0f)
        return static_cast<int>(value);
    if (!(value == value))
        return 0;
    return value > 0 ? 2147483647 : -2147483647 - 1;
}
// A sum or difference taken in 64 bits, held inside the int range.
inline int Math_SaturateToInt(int64_t value) {
    return value > 2147483647 ? 2147483647 : (value < -2147483647 - 1 ? -2147483647 - 1 : static_cast<int>(value));
}
uint32_t Color_PackRGB(float r, float g, float b);             // bytes 0..2, each x 255 truncated
uint32_t Color_PackRGBA(float r, float g, float b, float a);   // bytes 0..3, red lowest
float Color_Normalize(const vec3_t in, vec3_t out);            // divides by the largest component
float Math_InvSqrt(float x);
float Math_Fabs(float x);
// Packs a box into the 31-bit `solid` field of an entity's net state.
int Com_PackBoxSize(const vec3_t mins, const vec3_t maxs);

// [SECTION] vectors

inline float Vec_Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Vec_Copy(const vec3_t in, vec3_t out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; }
inline void Vec_Set(vec3_t v, float x, float y, float z) { v[0] = x; v[1] = y; v[2] = z; }
inline void Vec_Clear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void Vec_Add(const vec3_t a, const vec3_t b, vec3_t out) { out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2]; }
inline void Vec_Subtract(const vec3_t a, const vec3_t b, vec3_t out) { out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2]; }
inline void Vec_Scale(const vec3_t in, float s, vec3_t out) { out[0] = in[0] * s; out[1] = in[1] * s; out[2] = in[2] * s; }
// out := a + s * b
inline void Vec_MA(const vec3_t a, float s, const vec3_t b, vec3_t out) { out[0] = a[0] + s * b[0]; out[1] = a[1] + s * b[1]; out[2] = a[2] + s * b[2]; }

float Vec_Length(const vec3_t v);
void Vec_Cross(const vec3_t a, const vec3_t b, vec3_t out);
void Vec_Negate(vec3_t v);
float Vec_Normalize(vec3_t v);                    // in place; returns the former length
void Vec_NormalizeFast(vec3_t v);                 // by Math_InvSqrt of the squared length
float Vec_NormalizeTo(const vec3_t in, vec3_t out);
void Vec_ProjectOnPlane(vec3_t out, const vec3_t point, const vec3_t normal);
void Vec_Perpendicular(vec3_t out, const vec3_t v);
void Vec_MakeNormals(const vec3_t forward, vec3_t right, vec3_t up);
void Vec_RotateAroundAxis(vec3_t out, const vec3_t dir, const vec3_t point, float degrees);
void Vec_RotateByAxis(const vec3_t v, const axis_t axis, vec3_t out);     // out[i] := v . row i
void Vec_TransformByAxis(const vec3_t v, const axis_t axis, vec3_t out);  // out := v x axis
int Vec_UnitAxis(const vec3_t v);                 // 0..2 for the first component exactly 1, else 3

// [SECTION] bounds and planes

void Bounds_Clear(vec3_t mins, vec3_t maxs);
void Bounds_AddPoint(const vec3_t p, vec3_t mins, vec3_t maxs);
float Bounds_Radius(const vec3_t mins, const vec3_t maxs);
void Bounds_Rotate(const axis_t axis, vec3_t mins, vec3_t maxs);
// 1 when the box is in front of the plane, 2 behind, 3 across. Needs the plane's signBits.
int Bounds_PlaneSide(const vec3_t mins, const vec3_t maxs, const Plane *plane);
void Plane_SetSignBits(Plane *plane);
// normal := normalised (c - a) x (b - a), distance := normal . a; false for collinear points.
bool Plane_FromPoints(Plane *plane, const vec3_t a, const vec3_t b, const vec3_t c);

// [SECTION] rotations

void Axis_SetIdentity(axis_t axis);
void Axis_Duplicate(const axis_t in, axis_t out);
void Axis_Multiply(const axis_t a, const axis_t b, axis_t out);  // out = a x b
void Angles_ToAxis(const vec3_t angles, axis_t axis);            // rows forward, left, up
void Angles_ToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);  // any may be null
void Quat_FromAxis(const axis_t axis, quat_t q);
void Quat_ToAxis(const quat_t q, axis_t axis);
void Quat_FromAngles(const vec3_t angles, quat_t q);
void Quat_Slerp(const quat_t from, const quat_t to, float t, quat_t out);
// a (x) b (x y z w); out may be either operand.
void Quat_Multiply(const quat_t a, const quat_t b, quat_t out);
