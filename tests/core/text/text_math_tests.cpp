// [Math] Number helpers, vectors, bounds and planes, axes, angles and quaternions.
#include "core/text/shared_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// This is the default tolerance for results computed in float; checks that need an exact value use
// EXPECT_EQ instead.
constexpr float EPS = 1e-5f;

// A vector literal usable as an argument: V3{1, 2, 3}.
struct V3 {
    vec3_t v;
    // The pointer leads into the object itself. A temporary V3 lives until the end of the full
    // expression, so the called function may read it but must not keep the pointer.
    operator const float *() const { return v; }
};

void ExpectVec(const float *v, float x, float y, float z, float eps = EPS) {
    EXPECT_NEAR(v[0], x, eps);
    EXPECT_NEAR(v[1], y, eps);
    EXPECT_NEAR(v[2], z, eps);
}

void ExpectAxisNear(const axis_t a, const axis_t b, float eps = 1e-4f) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(a[i][j], b[i][j], eps) << "row " << i << " col " << j;
}

// [SECTION] numbers

TEST(Math, RandomSequence) {
    // Each step is seed * 69069 + 1, stored back in the seed and returned: 0 gives 1, and 1 gives
    // 69070.
    uint32_t seed = 0;
    EXPECT_EQ(Rand_Next(&seed), 1u);
    EXPECT_EQ(Rand_Next(&seed), 69070u);
    EXPECT_EQ(seed, 69070u);
    seed = 0xffffffffu;  // wraps at 32 bits
    // Modulo 2^32 the seed 0xffffffff acts as -1, so the result is 1 - 69069, which is 4294898228
    // as an unsigned number.
    EXPECT_EQ(Rand_Next(&seed), 0xffffffffu * 69069u + 1u);
    // The range is half open: 0 may occur, but 1 may not.
    for (int i = 0; i < 1000; i++) {
        float r = Rand_NextUnit(&seed);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
    seed = 0;
    // The seed steps from 0 to 1 first, and that 1 is then scaled by 1/65536.
    EXPECT_EQ(Rand_NextUnit(&seed), 1.0f / 65536.0f);
}

TEST(Math, ClampSigned8) {
    const int cases[][2] = {{0, 0}, {127, 127}, {128, 127}, {100000, 127}, {-128, -128}, {-129, -128}, {-5, -5}};
    // Values out of range stick to the nearest limit. A plain cast to 8 bits would turn 128 into
    // -128.
    for (const auto &c : cases) EXPECT_EQ(Math_ClampSigned8(c[0]), c[1]) << c[0];
}

TEST(Math, ColorPacking) {
    // Red lies in the lowest byte, then green and blue. The mask drops the top byte, so this check
    // says nothing about the alpha that Color_PackRGB stores.
    EXPECT_EQ(Color_PackRGB(1.0f, 0.5f, 0.0f) & 0xffffffu, 255u | 127u << 8);  // 127.5 truncates
    EXPECT_EQ(Color_PackRGBA(0.0f, 0.0f, 0.0f, 1.0f), 0xff000000u);
    EXPECT_EQ(Color_PackRGBA(1.0f, 2.0f / 255.0f, 3.5f / 255.0f, 0.0f), 255u | 2u << 8 | 3u << 16);

    vec3_t out;
    // The colour is divided by its largest component, which is also returned: 2, 1, 0.5 becomes 1,
    // 0.5, 0.25.
    EXPECT_FLOAT_EQ(Color_Normalize(V3{2.0f, 1.0f, 0.5f}, out), 2.0f);
    ExpectVec(out, 1.0f, 0.5f, 0.25f);
    // Black has no largest component to divide by; it returns 0 and writes zeros, not NaN.
    EXPECT_EQ(Color_Normalize(V3{0.0f, 0.0f, 0.0f}, out), 0.0f);
    ExpectVec(out, 0.0f, 0.0f, 0.0f);
}

TEST(Math, InvSqrtAndFabs) {
    // Multiplying by the true root makes the error relative, so one tolerance serves both 0.25 and
    // 12345.
    for (float x : {0.25f, 1.0f, 4.0f, 100.0f, 12345.0f})
        EXPECT_NEAR(Math_InvSqrt(x) * std::sqrt(x), 1.0f, 0.002f) << x;  // one Newton step
    EXPECT_EQ(Math_Fabs(-2.5f), 2.5f);
    EXPECT_EQ(Math_Fabs(3.0f), 3.0f);
    // -0.0f compares equal to 0.0f, so only the sign bit shows whether it was cleared.
    EXPECT_FALSE(std::signbit(Math_Fabs(-0.0f)));
}

TEST(Math, PackBoxSize) {
    const struct {
        vec3_t mins, maxs;
        int expected;
    } cases[] = {
        {{-16, -16, -24}, {16, 16, 32}, 16 | 16 << 9 | 0 << 17 | 32 << 22},
        {{-16, -16, 0}, {16, 16, 72}, 16 | 16 << 9 | 16 << 17 | 72 << 22},
        {{0, 0, -100}, {600, 300, 1000}, 511 | 255 << 9 | 0 << 17 | 511 << 22},  // clamped high
        {{0, 0, 100}, {-5, -5, -5}, 0 | 0 << 9 | 31 << 17 | 0 << 22},            // clamped low
        {{0, 0, -15.5f}, {7.9f, 8.9f, 9.9f}, 7 | 8 << 9 | 0 << 17 | 9 << 22},    // truncated
    };
    // The fields are maxs[0] held to 0..511, maxs[1] to 0..255, mins[2] + 16 to 0..31 and maxs[2]
    // to 0..511. For the third field a floor of 0 gives 16, -24 gives -8 and so 0, and 100 gives
    // 31. The x and y of mins don't enter the result.
    for (const auto &c : cases) EXPECT_EQ(Com_PackBoxSize(c.mins, c.maxs), c.expected);
}

// [SECTION] vectors

TEST(Math, NormalizeForms) {
    vec3_t v = {3, 4, 0};
    EXPECT_FLOAT_EQ(Vec_Normalize(v), 5.0f);
    ExpectVec(v, 0.6f, 0.8f, 0.0f);
    // A zero vector has no direction: the length 0 is returned and the vector stays zero, with no
    // division by 0.
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(Vec_Normalize(zero), 0.0f);
    ExpectVec(zero, 0, 0, 0);

    vec3_t out;
    EXPECT_FLOAT_EQ(Vec_NormalizeTo(V3{0, 0, -2}, out), 2.0f);
    ExpectVec(out, 0, 0, -1);
    // out still holds 0, 0, -1 from the call above, so this shows that the zero case writes its
    // output too.
    EXPECT_EQ(Vec_NormalizeTo(V3{0, 0, 0}, out), 0.0f);
    ExpectVec(out, 0, 0, 0);

    vec3_t fast = {0, 10, 0};
    Vec_NormalizeFast(fast);
    ExpectVec(fast, 0, 1, 0, 0.002f);

    vec3_t n = {1, -2, 3};
    Vec_Negate(n);
    ExpectVec(n, -1, 2, -3);
    EXPECT_FLOAT_EQ(Vec_Length(V3{2, 3, 6}), 7.0f);
    Vec_Cross(V3{1, 0, 0}, V3{0, 1, 0}, out);
    ExpectVec(out, 0, 0, 1);
}

// Normalising divides by the length, so an axial vector of any length comes out exactly 1 on its
// axis (x * (1 / x) is 0.99999994 for 41, 47, 55, ...), and Vec_UnitAxis and axial plane normals
// recognise it.
TEST(Math, AxialVectorsNormaliseToExactlyOne) {
    for (float length : {1.0f, 41.0f, 47.0f, 55.0f, 82.0f, 97.0f, 1000.0f}) {
        for (int axis = 0; axis < 3; axis++) {
            vec3_t v = {0, 0, 0};
            v[axis] = length;
            // The comparisons here are exact on purpose: a tolerance would accept 0.99999994,
            // which Vec_UnitAxis does not have to recognise.
            EXPECT_EQ(Vec_Normalize(v), length);
            EXPECT_EQ(v[axis], 1.0f) << length << " on axis " << axis;
            EXPECT_EQ(Vec_UnitAxis(v), axis) << length;

            vec3_t in = {0, 0, 0}, out;
            // The negative direction is checked by its component alone, because Vec_UnitAxis
            // answers 3 for a negative axis.
            in[axis] = -length;
            Vec_NormalizeTo(in, out);
            EXPECT_EQ(out[axis], -1.0f) << length << " on axis " << axis;
        }
        vec3_t colour;
        // Every length in the list is at least 1, so the first component is the largest and is
        // divided by itself.
        Color_Normalize(V3{length, 1.0f, 0.0f}, colour);
        EXPECT_EQ(colour[0], 1.0f) << length;
    }
    Plane p{};
    // The edges from the first point are (0, 41, 0) and (1, 0, 0). Their cross product has length
    // 41, one of the lengths for which multiplying by the reciprocal misses 1.
    ASSERT_TRUE(Plane_FromPoints(&p, V3{0, 0, 5}, V3{0, 41, 5}, V3{1, 0, 5}));
    EXPECT_EQ(p.normal[2], 1.0f);
    EXPECT_EQ(Vec_UnitAxis(p.normal), 2);
}

TEST(Math, ProjectPerpendicularAndNormals) {
    vec3_t out;
    // The dot product 6 is divided by the squared length of the normal, 4. That takes 1.5 * (0, 0,
    // 2) away and leaves 1, 2, 0.
    Vec_ProjectOnPlane(out, V3{1, 2, 3}, V3{0, 0, 2});  // normal need not be unit length
    ExpectVec(out, 1, 2, 0);
    Vec_ProjectOnPlane(out, V3{1, 1, 0}, V3{1, 1, 0});
    ExpectVec(out, 0, 0, 0);

    Vec_Perpendicular(out, V3{0, 0, 1});
    ExpectVec(out, 1, 0, 0);
    // A vector has many perpendiculars, so only the right angle and the unit length are checked
    // here, not the direction chosen. The 0.577 vector is itself only close to unit length.
    for (const auto &v : {V3{1, 0, 0}, V3{0.6f, 0.8f, 0}, V3{0.577f, 0.577f, 0.577f}, V3{0, -1, 0}}) {
        Vec_Perpendicular(out, v);
        EXPECT_NEAR(Vec_Dot(out, v), 0.0f, 1e-4f);
        EXPECT_NEAR(Vec_Length(out), 1.0f, 1e-4f);
    }

    vec3_t right, up;
    // With forward along +x, right is -y and up is +z, so +y means left throughout these tests.
    Vec_MakeNormals(V3{1, 0, 0}, right, up);
    ExpectVec(right, 0, -1, 0);
    ExpectVec(up, 0, 0, 1);
    vec3_t f = {0.6f, 0, 0.8f};
    Vec_MakeNormals(f, right, up);
    EXPECT_NEAR(Vec_Dot(right, f), 0, 1e-5f);
    EXPECT_NEAR(Vec_Dot(up, f), 0, 1e-5f);
    EXPECT_NEAR(Vec_Length(right), 1, 1e-5f);
}

TEST(Math, RotationsOfVectors) {
    vec3_t out;
    // A positive angle turns by the right-hand rule: about +z, x goes to y.
    Vec_RotateAroundAxis(out, V3{0, 0, 1}, V3{1, 0, 0}, 90.0f);
    ExpectVec(out, 0, 1, 0);
    Vec_RotateAroundAxis(out, V3{1, 0, 0}, V3{0, 2, 0}, 180.0f);
    ExpectVec(out, 0, -2, 0);

    // The rows are no real rotation. All nine numbers differ, so mixing up rows and columns
    // changes the result; for a true rotation the two functions below undo each other.
    const axis_t axis = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    Vec_RotateByAxis(V3{1, 0, -1}, axis, out);  // dot with each row
    ExpectVec(out, 1 - 3, 4 - 6, 7 - 9);
    Vec_TransformByAxis(V3{1, 0, -1}, axis, out);  // row 0 minus row 2
    ExpectVec(out, 1 - 7, 2 - 8, 3 - 9);

    const struct {
        vec3_t v;
        int axis;
    } units[] = {{{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}, {{0, 0, -1}, 3}, {{0.7f, 0.7f, 0}, 3}};
    // 0, 1 and 2 name the positive axes. 3 stands for all other directions, including a negative
    // axis.
    for (const auto &u : units) EXPECT_EQ(Vec_UnitAxis(u.v), u.axis);
}

// [SECTION] bounds and planes

TEST(Math, BoundsBasics) {
    vec3_t mins, maxs;
    // Cleared bounds are inside out, with mins above maxs, so the first point added sets both
    // sides. Bounds must be cleared before points are gathered.
    Bounds_Clear(mins, maxs);
    ExpectVec(mins, 99999, 99999, 99999);
    ExpectVec(maxs, -99999, -99999, -99999);
    Bounds_AddPoint(V3{1, 2, 3}, mins, maxs);
    ExpectVec(mins, 1, 2, 3);
    ExpectVec(maxs, 1, 2, 3);
    Bounds_AddPoint(V3{-1, 5, 0}, mins, maxs);
    ExpectVec(mins, -1, 2, 0);
    ExpectVec(maxs, 1, 5, 3);

    // The radius uses the larger distance from the origin on each axis, here 3, 4 and 0, which
    // gives 5.
    EXPECT_FLOAT_EQ(Bounds_Radius(V3{-3, -1, 0}, V3{1, 4, 0}), 5.0f);

    vec3_t bmins = {0, -1, -2}, bmaxs = {4, 1, 2};
    axis_t yaw90;
    Angles_ToAxis(V3{0, 90, 0}, yaw90);
    // The box is replaced in place by the axis-aligned box around its turned self. Yaw 90 sends
    // (x, y) to (-y, x), so x 0..4 becomes y 0..4 and y -1..1 becomes x -1..1.
    Bounds_Rotate(yaw90, bmins, bmaxs);
    ExpectVec(bmins, -1, 0, -2, 1e-4f);
    ExpectVec(bmaxs, 1, 4, 2, 1e-4f);
}

// The side of a box from its eight corners, the reference for every sign-bit routine.
int PlaneSideByCorners(const vec3_t mins, const vec3_t maxs, const Plane &p) {
    float hi = -1e30f, lo = 1e30f;
    for (int i = 0; i < 8; i++) {
        // Each bit of i picks maxs or mins on one axis, so 0 to 7 visits every corner once.
        vec3_t c = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1], (i & 4) ? maxs[2] : mins[2]};
        float d = Vec_Dot(c, p.normal);
        hi = std::max(hi, d);
        lo = std::min(lo, d);
    }
    // 1 means some corner is in front, 2 that some corner is behind, and 3 that the plane cuts the
    // box. A corner exactly on the plane counts as in front.
    return (hi >= p.distance ? 1 : 0) | (lo < p.distance ? 2 : 0);
}

TEST(Math, BoundsPlaneSideForEverySignPattern) {
    const vec3_t mins = {-1, -2, -3}, maxs = {1, 2, 3};
    uint32_t seed = 12345;
    for (int bits = 0; bits < 8; bits++) {
        Plane p{};
        // Bit i makes component i negative. The sizes 0.2, 0.5 and 0.8 differ, so picking a corner
        // by the wrong axis changes the result.
        for (int i = 0; i < 3; i++) p.normal[i] = (bits & (1 << i)) ? -(0.2f + i * 0.3f) : (0.2f + i * 0.3f);
        Vec_Normalize(p.normal);
        // The sign bits are derived from the normal, so they must be set again whenever a sign in
        // it changes, before the side test is called.
        Plane_SetSignBits(&p);
        ASSERT_EQ(p.signBits, bits);
        const struct {
            float distance;
            int side;
        } cases[] = {{100, 2}, {-100, 1}, {0, 3}};
        for (const auto &c : cases) {
            p.distance = c.distance;
            EXPECT_EQ(Bounds_PlaneSide(mins, maxs, &p), c.side) << "bits " << bits << " dist " << c.distance;
        }
        for (int k = 0; k < 50; k++) {
            // The corners reach about 3.73 along each of these normals, and distances from -5 to 5
            // therefore cover front, back and crossing. The fixed seed repeats the same distances
            // in every run.
            p.distance = (Rand_NextUnit(&seed) - 0.5f) * 10.0f;
            EXPECT_EQ(Bounds_PlaneSide(mins, maxs, &p), PlaneSideByCorners(mins, maxs, p));
        }
    }
}

TEST(Math, PlaneFromPoints) {
    Plane p{};
    ASSERT_TRUE(Plane_FromPoints(&p, V3{0, 0, 5}, V3{0, 1, 5}, V3{1, 0, 5}));
    ExpectVec(p.normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(p.distance, 5.0f);
    // Three points on one line give a zero cross product, so there is no plane and the call
    // reports failure.
    EXPECT_FALSE(Plane_FromPoints(&p, V3{0, 0, 0}, V3{1, 1, 1}, V3{2, 2, 2}));
}

// [SECTION] axes, angles, quaternions

TEST(Math, AxesAndAngles) {
    axis_t id, a, out;
    Axis_SetIdentity(id);
    Angles_ToAxis(V3{10, 20, 30}, a);
    Axis_Multiply(a, id, out);
    ExpectAxisNear(out, a);
    Axis_Multiply(id, a, out);
    ExpectAxisNear(out, a);
    const axis_t m = {{1, 2, 0}, {0, 1, 0}, {0, 0, 2}}, n = {{1, 0, 0}, {3, 1, 0}, {0, 1, 1}};
    // Row 0 is 1 * (1, 0, 0) + 2 * (3, 1, 0) = (7, 2, 0). In the other order it would be (1, 2,
    // 0), so this fixes the order of the factors.
    Axis_Multiply(m, n, out);
    const axis_t mn = {{7, 2, 0}, {3, 1, 0}, {0, 2, 2}};
    ExpectAxisNear(out, mn);
    Axis_Duplicate(mn, out);
    ExpectAxisNear(out, mn);

    Angles_ToAxis(V3{0, 90, 0}, a);
    ExpectVec(a[0], 0, 1, 0);   // forward
    ExpectVec(a[1], -1, 0, 0);  // left
    ExpectVec(a[2], 0, 0, 1);   // up
    Angles_ToAxis(V3{90, 0, 0}, a);
    ExpectVec(a[0], 0, 0, -1);  // pitching down looks down

    vec3_t forward, right, up;
    // Angles_ToVectors gives right, whereas row 1 of the matrix from Angles_ToAxis is left, its
    // opposite.
    Angles_ToVectors(V3{0, 0, 90}, forward, right, up);
    ExpectVec(forward, 1, 0, 0);
    ExpectVec(right, 0, 0, -1);  // rolled right: right points down, up points right
    ExpectVec(up, 0, -1, 0);
    Angles_ToVectors(V3{0, 45, 0}, nullptr, right, nullptr);  // outputs may be left out
    ExpectVec(right, 0.70710678f, -0.70710678f, 0);
}

TEST(Math, QuaternionsAndAxes) {
    quat_t q;
    Quat_FromAngles(V3{0, 0, 0}, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);

    const float h = std::sqrt(0.5f);
    // The parts are stored x, y, z, w, and h is both the sine and the cosine of half of 90
    // degrees.
    const quat_t z90 = {0, 0, h, h};
    axis_t a;
    Quat_ToAxis(z90, a);
    // These rows are the transpose of what Angles_ToAxis gives for yaw 90. Quat_FromAngles allows
    // for that, as the last check of this test shows.
    const axis_t expected = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    ExpectAxisNear(a, expected);

    // Back and forth through every branch: positive trace and each largest diagonal element.
    const quat_t qs[] = {{0, 0, h, h}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.7f, 0.1f, -0.1f, 0.7f}};
    for (const auto &src : qs) {
        quat_t unit = {src[0], src[1], src[2], src[3]};
        float len = std::sqrt(unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2] + unit[3] * unit[3]);
        for (float &c : unit) c /= len;
        axis_t m, back;
        Quat_ToAxis(unit, m);
        quat_t r;
        Quat_FromAxis(m, r);
        Quat_ToAxis(r, back);
        // The matrices are compared, not the quaternions, because q and -q stand for the same
        // rotation and Quat_FromAxis may return either.
        ExpectAxisNear(back, m);
    }

    // Quat_FromAngles agrees with Angles_ToAxis.
    axis_t fromAngles, fromQuat;
    Angles_ToAxis(V3{30, 60, -20}, fromAngles);
    Quat_FromAngles(V3{30, 60, -20}, q);
    Quat_ToAxis(q, fromQuat);
    ExpectAxisNear(fromQuat, fromAngles);
}

TEST(Math, SlerpTakesTheShorterArc) {
    const quat_t id = {0, 0, 0, 1};
    const float s = std::sin(0.5f * 90.0f * 3.14159265f / 180.0f), c = std::cos(0.5f * 90.0f * 3.14159265f / 180.0f);
    const quat_t z90 = {0, 0, s, c};
    const quat_t z90neg = {0, 0, -s, -c};  // the same rotation, the other sign
    quat_t out;

    Quat_Slerp(id, z90, 0.0f, out);
    EXPECT_NEAR(out[3], 1.0f, EPS);
    Quat_Slerp(id, z90, 1.0f, out);
    EXPECT_NEAR(out[2], s, EPS);
    EXPECT_NEAR(out[3], c, EPS);

    const float s45 = std::sin(22.5f * 3.14159265f / 180.0f), c45 = std::cos(22.5f * 3.14159265f / 180.0f);
    // Both targets must give the same 45 degree turn. Without the flip of sign, z90neg would lead
    // the long way round, to about -0.92 in z instead of 0.38.
    for (const auto *to : {&z90, &z90neg}) {
        Quat_Slerp(id, *to, 0.5f, out);
        EXPECT_NEAR(out[0], 0, EPS);
        EXPECT_NEAR(out[2], s45, EPS);
        EXPECT_NEAR(out[3], c45, EPS);
    }

    Quat_Slerp(z90, z90, 0.3f, out);  // equal quaternions give `to`
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], z90[i]);

    // The dot product with id is exactly 1, so the angle and its sine are 0 and the usual slerp
    // weights would be 0 / 0.
    const quat_t near = {0, 0, 1e-4f, 1};  // almost equal: straight blend, never NaN
    Quat_Slerp(id, near, 0.5f, out);
    EXPECT_NEAR(out[2], 0.5e-4f, 1e-7f);
    EXPECT_NEAR(out[3], 1.0f, EPS);
}

}  // namespace
