// Vector, bounds, plane, rotation-matrix and quaternion routines and the number helpers.
#include "core/text/shared_math.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr float DEG2RAD = std::numbers::pi_v<float> / 180.0f;

// Float to int truncation that stays defined for any input (NaN and huge values give 0 or the
// nearest int limit instead of undefined behaviour).
int TruncClamped(float x, int lo, int hi) {
    // Both tests are negated so that NaN, which fails every comparison, returns lo here and never
    // reaches the cast.
    if (!(x > static_cast<float>(lo))) return lo;
    if (!(x < static_cast<float>(hi))) return hi;
    return static_cast<int>(x);
}

// Low byte of x * 255 truncated, defined for any float.
uint32_t ColorByte(float x) {
    float v = x * 255.0f;
    // The limits are the largest floats inside the int32 range, so the cast below is defined; NaN
    // fails the test and gives 0. Values beyond 1 wrap and do not saturate: 1.5 becomes 382, whose
    // low byte is 126.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xffu;
}

}  // namespace

// [SECTION] numbers

uint32_t Rand_Next(uint32_t *seed) {
    *seed = *seed * 69069u + 1u;
    // The product wraps modulo 2^32 by design; a seed of 0 yields 1, then 69070. The caller owns
    // the state, so equal seeds replay equal sequences.
    return *seed;
}

// Only the low 16 bits are used, so the result is a multiple of 1/65536 from 0 up to 65535/65536
// and never reaches 1.
float Rand_NextUnit(uint32_t *seed) { return static_cast<float>(Rand_Next(seed) & 0xffffu) / 65536.0f; }

int8_t Math_ClampSigned8(int n) {
    if (n < -128) return -128;
    if (n > 127) return 127;
    return static_cast<int8_t>(n);
}

uint32_t Color_PackRGB(float r, float g, float b) {
    return ColorByte(r) | ColorByte(g) << 8 | ColorByte(b) << 16;
}

uint32_t Color_PackRGBA(float r, float g, float b, float a) {
    return ColorByte(r) | ColorByte(g) << 8 | ColorByte(b) << 16 | ColorByte(a) << 24;
}

// Scales by the largest component and returns it: (0.5, 1, 2) becomes (0.25, 0.5, 1) and returns
// 2.
float Color_Normalize(const vec3_t in, vec3_t out) {
    float m = in[0];
    if (in[1] > m) m = in[1];
    if (in[2] > m) m = in[2];
    if (m != 0.0f) {
        // Divided, not multiplied by 1 / m: the largest component must come out exactly 1.
        Vec_Set(out, in[0] / m, in[1] / m, in[2] / m);
    } else {
        Vec_Clear(out);
    }
    return m;
}

// Shifting the bits right halves the exponent and the subtraction negates it, which gives a first
// guess; one Newton step then refines it, so 4 yields about 0.499 and not 0.5. Zero yields a huge
// but finite number, not infinity.
float Math_InvSqrt(float x) {
    uint32_t i = 0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1);
    float y = std::bit_cast<float>(i);
    return y * (1.5f - 0.5f * x * y * y);
}

float Math_Fabs(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7fffffffu); }

// Packs x into bits 0-8, y into 9-16, the depth below the origin into 17-21 and the height into
// 22-30, so the result is never negative. Of mins only z is read, raised by 16: maxs (15, 15, 32)
// with mins z -8 gives 15 | 15 << 9 | 8 << 17 | 32 << 22. Each clamp must match its field's width,
// or a large value would spill into the next field.
int Com_PackBoxSize(const vec3_t mins, const vec3_t maxs) {
    int x = TruncClamped(maxs[0], 0, 511);
    int y = TruncClamped(maxs[1], 0, 255);
    int zd = TruncClamped(mins[2] + 16.0f, 0, 31);
    int zu = TruncClamped(maxs[2], 0, 511);
    return x | y << 9 | zd << 17 | zu << 22;
}

// [SECTION] vectors

float Vec_Length(const vec3_t v) { return std::sqrt(Vec_Dot(v, v)); }

// All three components are computed before out is written, so out may be a or b.
void Vec_Cross(const vec3_t a, const vec3_t b, vec3_t out) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    Vec_Set(out, x, y, z);
}

void Vec_Negate(vec3_t v) { Vec_Set(v, -v[0], -v[1], -v[2]); }

float Vec_Normalize(vec3_t v) { return Vec_NormalizeTo(v, v); }

// The length comes out only close to 1, so the result is unfit for the exact test in Vec_UnitAxis.
// A zero vector stays zero.
void Vec_NormalizeFast(vec3_t v) { Vec_Scale(v, Math_InvSqrt(Vec_Dot(v, v)), v); }

// Returns the length before scaling; 0 tells the caller there was no direction, as
// Plane_FromPoints relies on. in and out may be the same array, as in Vec_Normalize.
float Vec_NormalizeTo(const vec3_t in, vec3_t out) {
    float length = Vec_Length(in);
    if (length != 0.0f) {
        // Divided, not multiplied by 1 / length: x * (1 / x) is not always 1 in floats (41 gives
        // 0.99999994), and an axial vector must normalise to exactly 1 for Vec_UnitAxis and the
        // plane types built on it.
        Vec_Set(out, in[0] / length, in[1] / length, in[2] / length);
    } else {
        Vec_Clear(out);
    }
    return length;
}

void Vec_ProjectOnPlane(vec3_t out, const vec3_t point, const vec3_t normal) {
    float nn = Vec_Dot(normal, normal);
    if (nn == 0.0f) {
        Vec_Copy(point, out);
        return;
    }
    // Dividing by the squared length lets normal have any length: point (1, 2, 3) with normal (0,
    // 0, 2) gives d = 6 / 4 = 1.5 and the result (1, 2, 0).
    float d = Vec_Dot(normal, point) / nn;
    Vec_MA(point, -d, normal, out);
}

// Projects the coordinate axis on which v is smallest, since that one lies farthest from v's
// direction and leaves the most after projection. The search starts at 1, which suits a unit v;
// (1, 0, 0) picks y and gives (0, 1, 0).
void Vec_Perpendicular(vec3_t out, const vec3_t v) {
    int pos = 0;
    float minElem = 1.0f;
    for (int i = 0; i < 3; i++) {
        if (std::fabs(v[i]) < minElem) {
            pos = i;
            minElem = std::fabs(v[i]);
        }
    }
    vec3_t unit = {0.0f, 0.0f, 0.0f};
    unit[pos] = 1.0f;
    Vec_ProjectOnPlane(out, unit, v);
    Vec_Normalize(out);
}

void Vec_MakeNormals(const vec3_t forward, vec3_t right, vec3_t up) {
    // A shuffled copy of forward with one sign flipped serves as a starting direction; the part
    // along forward is then removed, which needs forward to be unit length. Forward (1, 0, 0)
    // gives right (0, -1, 0) and up (0, 0, 1).
    vec3_t r = {forward[2], -forward[0], forward[1]};
    float d = Vec_Dot(r, forward);
    Vec_MA(r, -d, forward, r);
    Vec_Normalize(r);
    // right is written before forward is read again for up, so those two must not share an array.
    Vec_Copy(r, right);
    Vec_Cross(r, forward, up);
}

// Turns counterclockwise when dir points at the viewer: (1, 0, 0) about (0, 0, 1) by 90 degrees
// gives (0, 1, 0).
void Vec_RotateAroundAxis(vec3_t out, const vec3_t dir, const vec3_t point, float degrees) {
    // Rodrigues: p cos a + (dir x p) sin a + dir (dir . p)(1 - cos a), dir being unit length.
    float a = degrees * DEG2RAD;
    float c = std::cos(a);
    float s = std::sin(a);
    vec3_t cross;
    Vec_Cross(dir, point, cross);
    float k = Vec_Dot(dir, point) * (1.0f - c);
    vec3_t r;
    for (int i = 0; i < 3; i++) r[i] = point[i] * c + cross[i] * s + dir[i] * k;
    Vec_Copy(r, out);
}

// Gives v's coordinates along the three rows of axis. For perpendicular unit rows this undoes
// Vec_TransformByAxis, which instead sums the rows weighted by v's components.
void Vec_RotateByAxis(const vec3_t v, const axis_t axis, vec3_t out) {
    vec3_t r = {Vec_Dot(v, axis[0]), Vec_Dot(v, axis[1]), Vec_Dot(v, axis[2])};
    Vec_Copy(r, out);
}

void Vec_TransformByAxis(const vec3_t v, const axis_t axis, vec3_t out) {
    vec3_t r;
    for (int j = 0; j < 3; j++) r[j] = v[0] * axis[0][j] + v[1] * axis[1][j] + v[2] * axis[2][j];
    Vec_Copy(r, out);
}

// Compares exactly, so it depends on the division in Vec_NormalizeTo. Anything else gives 3,
// negative axes such as (-1, 0, 0) included.
int Vec_UnitAxis(const vec3_t v) {
    for (int i = 0; i < 3; i++)
        if (v[i] == 1.0f) return i;
    return 3;
}

// [SECTION] bounds and planes

void Bounds_Clear(vec3_t mins, vec3_t maxs) {
    // The box starts inside out, so that the first point added replaces both sides.
    Vec_Set(mins, BOUNDS_CLEAR_EXTENT, BOUNDS_CLEAR_EXTENT, BOUNDS_CLEAR_EXTENT);
    Vec_Set(maxs, -BOUNDS_CLEAR_EXTENT, -BOUNDS_CLEAR_EXTENT, -BOUNDS_CLEAR_EXTENT);
}

void Bounds_AddPoint(const vec3_t p, vec3_t mins, vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (p[i] < mins[i]) mins[i] = p[i];
        // Not an else: the first point after Bounds_Clear has to set both mins and maxs.
        if (p[i] > maxs[i]) maxs[i] = p[i];
    }
}

// Measures from the origin, not from the box's centre: mins (-1, -2, -3) and maxs (4, 1, 2) give
// the corner (4, 2, 3) and a radius of about 5.39.
float Bounds_Radius(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        float a = std::fabs(mins[i]);
        float b = std::fabs(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return Vec_Length(corner);
}

void Bounds_Rotate(const axis_t axis, vec3_t mins, vec3_t maxs) {
    vec3_t newMins, newMaxs;
    Bounds_Clear(newMins, newMaxs);
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i choose maxs over mins for x, y and z. The old box is read for every
        // corner, so the new one grows in separate arrays.
        vec3_t corner = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1], (i & 4) ? maxs[2] : mins[2]};
        vec3_t moved;
        Vec_TransformByAxis(corner, axis, moved);
        Bounds_AddPoint(moved, newMins, newMaxs);
    }
    Vec_Copy(newMins, mins);
    Vec_Copy(newMaxs, maxs);
}

namespace {

// One routine per sign-bit pattern: bit i set means the normal's component i is negative, so the
// box corner farthest along the normal takes mins on that axis and the nearest takes maxs.
template <int SignBits>
int PlaneSideFor(const vec3_t mins, const vec3_t maxs, const Plane *p) {
    const float *fx = (SignBits & 1) ? mins : maxs, *nx = (SignBits & 1) ? maxs : mins;
    const float *fy = (SignBits & 2) ? mins : maxs, *ny = (SignBits & 2) ? maxs : mins;
    const float *fz = (SignBits & 4) ? mins : maxs, *nz = (SignBits & 4) ? maxs : mins;
    float dist1 = p->normal[0] * fx[0] + p->normal[1] * fy[1] + p->normal[2] * fz[2];
    float dist2 = p->normal[0] * nx[0] + p->normal[1] * ny[1] + p->normal[2] * nz[2];
    int sides = 0;
    // Gives 1 for in front, 2 for behind, 3 for both. With normal (1, 0, 0) and distance 5, a box
    // from x 5 to 8 gives 1, while one from 2 to 5 gives 3, since touching counts as in front.
    if (dist1 >= p->distance) sides = 1;
    if (dist2 < p->distance) sides |= 2;
    return sides;
}

using PlaneSideRoutine = int (*)(const vec3_t, const vec3_t, const Plane *);
constexpr PlaneSideRoutine planeSideRoutines[8] = {
    PlaneSideFor<0>, PlaneSideFor<1>, PlaneSideFor<2>, PlaneSideFor<3>,
    PlaneSideFor<4>, PlaneSideFor<5>, PlaneSideFor<6>, PlaneSideFor<7>,
};

}  // namespace

// Depends on signBits matching the normal, so call Plane_SetSignBits after changing it; stale bits
// would test the wrong corners.
int Bounds_PlaneSide(const vec3_t mins, const vec3_t maxs, const Plane *plane) {
    return planeSideRoutines[plane->signBits & 7](mins, maxs, plane);
}

void Plane_SetSignBits(Plane *plane) {
    int bits = 0;
    for (int i = 0; i < 3; i++)
        if (plane->normal[i] < 0.0f) bits |= 1 << i;
    plane->signBits = static_cast<byte>(bits);
}

// The normal is (c - a) x (b - a), so it faces the side from which a, b, c run clockwise: (0, 0,
// 0), (0, 1, 0), (1, 0, 0) give (0, 0, 1). Points on one line return false with distance unset.
// signBits is not set here.
bool Plane_FromPoints(Plane *plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t ca, ba;
    Vec_Subtract(c, a, ca);
    Vec_Subtract(b, a, ba);
    Vec_Cross(ca, ba, plane->normal);
    if (Vec_Normalize(plane->normal) == 0.0f) return false;
    plane->distance = Vec_Dot(plane->normal, a);
    return true;
}

// [SECTION] rotations

void Axis_SetIdentity(axis_t axis) {
    Vec_Set(axis[0], 1.0f, 0.0f, 0.0f);
    Vec_Set(axis[1], 0.0f, 1.0f, 0.0f);
    Vec_Set(axis[2], 0.0f, 0.0f, 1.0f);
}

void Axis_Duplicate(const axis_t in, axis_t out) {
    for (int i = 0; i < 3; i++) Vec_Copy(in[i], out[i]);
}

// Transforming by the product with Vec_TransformByAxis equals transforming by a, then by b. The
// local r lets out be either input.
void Axis_Multiply(const axis_t a, const axis_t b, axis_t out) {
    axis_t r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    Axis_Duplicate(r, out);
}

// Any output may be null. Zero angles give forward (1, 0, 0), right (0, -1, 0), up (0, 0, 1);
// positive pitch tips forward downwards.
void Angles_ToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float sy = std::sin(angles[YAW] * DEG2RAD), cy = std::cos(angles[YAW] * DEG2RAD);
    float sp = std::sin(angles[PITCH] * DEG2RAD), cp = std::cos(angles[PITCH] * DEG2RAD);
    float sr = std::sin(angles[ROLL] * DEG2RAD), cr = std::cos(angles[ROLL] * DEG2RAD);
    if (forward) Vec_Set(forward, cp * cy, cp * sy, -sp);
    if (right) Vec_Set(right, -sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp);
    if (up) Vec_Set(up, cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp);
}

void Angles_ToAxis(const vec3_t angles, axis_t axis) {
    Angles_ToVectors(angles, axis[0], axis[1], axis[2]);
    Vec_Negate(axis[1]);  // right to left
}

void Quat_FromAxis(const axis_t m, quat_t q) {
    float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation the trace is 4w² - 1, so s starts as 2w; the identity has trace 3, s = 2 and
    // w = 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        q[3] = s * 0.5f;
        s = 0.5f / s;
        q[0] = (m[2][1] - m[1][2]) * s;
        q[1] = (m[0][2] - m[2][0]) * s;
        q[2] = (m[1][0] - m[0][1]) * s;
        return;
    }
    static constexpr int next[3] = {1, 2, 0};
    // With w small, dividing by it would lose precision, so the largest diagonal element picks the
    // component to solve first. A half turn about z has the diagonal (-1, -1, 1), which picks i =
    // 2 and gives (0, 0, 1, 0).
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    int j = next[i];
    int k = next[j];
    float s = std::sqrt((m[i][i] - (m[j][j] + m[k][k])) + 1.0f);
    q[i] = s * 0.5f;
    if (s != 0.0f) s = 0.5f / s;
    q[3] = (m[k][j] - m[j][k]) * s;
    q[j] = (m[j][i] + m[i][j]) * s;
    q[k] = (m[k][i] + m[i][k]) * s;
}

// Expects a unit quaternion, as nothing is normalised here. The signs mirror those of
// Quat_FromAxis and must change together with them.
void Quat_ToAxis(const quat_t q, axis_t axis) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    Vec_Set(axis[0], 1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w));
    Vec_Set(axis[1], 2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w));
    Vec_Set(axis[2], 2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y));
}

// Yaw 90 gives about (0, 0, -0.7071, 0.7071): z is negative because Quat_FromAxis takes m[1][0] -
// m[0][1].
void Quat_FromAngles(const vec3_t angles, quat_t q) {
    if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    axis_t axis;
    Angles_ToAxis(angles, axis);
    Quat_FromAxis(axis, q);
}

// Order matters: (1, 0, 0, 0) times (0, 1, 0, 0) gives z = 1, swapped it gives z = -1. r lets out
// be either input.
void Quat_Multiply(const quat_t a, const quat_t b, quat_t out) {
    float r[4] = {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
        a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
    };
    for (int i = 0; i < 4; i++)
        out[i] = r[i];
}

void Quat_Slerp(const quat_t from, const quat_t to, float t, quat_t out) {
    float c = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
    float target[4] = {to[0], to[1], to[2], to[3]};
    // A quaternion and its negation are the same rotation; flipping the target takes the shorter
    // way round.
    if (c < 0.0f) {
        for (float &v : target) v = -v;
        c = -c;
    } else if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2] && from[3] == to[3]) {
        for (int i = 0; i < 4; i++) out[i] = target[i];
        return;
    }
    float w1, w2;
    // Close to 1 the sine nears 0 and the division would blow up, so plain linear weights are
    // used. At a 90 degree omega and t = 0.5 both weights are about 0.7071, not 0.5.
    if (1.0f - c > SLERP_LINEAR_EPSILON) {
        float omega = std::acos(c);
        float s = std::sin(omega);
        w1 = std::sin((1.0f - t) * omega) / s;
        w2 = std::sin(t * omega) / s;
    } else {
        w1 = 1.0f - t;
        w2 = t;
    }
    float r[4];
    for (int i = 0; i < 4; i++) r[i] = w1 * from[i] + w2 * target[i];
    for (int i = 0; i < 4; i++) out[i] = r[i];
}
