// Tag orientation: skeletal chains composed by hand for z turns at frame blends 0, 0.5 and 1,
// with a bone controller and with two channels split by the bone flag, the render entity's
// form with its crossblend, and vertex-animation tag lerps.
#include "tiki/tiki_local.h"

#include "tiki_assets.h"
#include "tiki_fixture.h"

#include <cmath>

namespace tiki_test {
namespace {

namespace fx = tools::fixtures;

constexpr float kPi = 3.14159265358979f;

struct Expected {
    float origin[3];
    float axis[3][3];
};

// The rotation rows of a turn about z by degrees, as the engine's quaternion-to-axis rule gives.
void TurnRows(float degrees, float rows[3][3]) {
    float c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(rows, r, sizeof r);
}

// v times the rows (v.x row 0 + v.y row 1 + v.z row 2).
void Times(const float *v, float rows[3][3], float *out) {
    for (int j = 0; j < 3; ++j) out[j] = v[0] * rows[0][j] + v[1] * rows[1][j] + v[2] * rows[2][j];
}

// The tag at the end of a chain of turns: each bone's offset is carried by the turns of the
// bones above it, and the axis is the sum of all the turns.
Expected Chain(const std::vector<float> &turns, const std::vector<std::array<float, 3>> &offsets, float scale) {
    Expected e{};
    float rows[3][3];
    float sum = turns[0];
    for (int i = 0; i < 3; ++i) e.origin[i] = offsets[0][i];
    for (size_t b = 1; b < turns.size(); ++b) {
        TurnRows(sum, rows);
        float moved[3];
        Times(offsets[b].data(), rows, moved);
        for (int i = 0; i < 3; ++i) e.origin[i] += moved[i];
        sum += turns[b];
    }
    for (float &v : e.origin) v *= scale;
    TurnRows(sum, e.axis);
    return e;
}

void ExpectNear(const TagOrientation &got, const Expected &want, const char *what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.origin[i], want.origin[i], 2e-3) << what << " origin " << i;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.axis[r][c], want.axis[r][c], 2e-3) << what << " axis " << r << c;
}

class TikiTagTest : public TikiTest {
protected:
    // Offsets of the chain bones 0..2 (bone 3 hangs from the root, off the tag's chain).
    const std::vector<std::array<float, 3>> offsets = {{{1, 2, 3}}, {{10, 0, 0}}, {{0, 5, 0}}};

    void SetUp() override {
        TikiTest::SetUp();
        ResetTiki();
        tools::SklModel skel = fx::ChainSkeleton(3);
        skel.bones.push_back({"side", 0, 0});
        skel.bones[0].flags = 1;  // the legs channel drives the root when two channels blend
        WriteGameFile("models/c/chain.skl", tools::WriteSkl(skel));
        std::vector<tools::Vec3> off = {{1, 2, 3}, {10, 0, 0}, {0, 5, 0}, {0, 0, 4}};
        WriteGameFile("models/c/a.skan", tools::WriteSkan(TurnAnimation({{0, 0, 0, 0}, {60, 40, 20, 0}}, off)));
        WriteGameFile("models/c/b.skan", tools::WriteSkan(TurnAnimation({{-30, 10, 50, 0}}, off)));
        WriteGameFile("models/c/chain.tik", std::string("TIKI\nsetup\n{\nscale 2\nskelmodel chain.skl\n}\n"
                                                        "animations\n{\na a.skan\nb b.skan\n}\n"));
        WriteGameFile("models/c/quad.tan", tools::WriteTan(fx::TaggedQuad(4)));
        WriteGameFile("models/c/quad.tik",
                      std::string("TIKI\nsetup\n{\norigin 0 0 2\n}\nanimations\n{\nidle quad.tan\nrun quad.tan\n}\n"));
        handle = TIKI_RegisterTiki("models/c/chain.tik");
        ASSERT_GE(handle, 0);
    }
    void TearDown() override {
        ResetTiki();
        TikiTest::TearDown();
    }
    TagOrientation Blend(float fraction) {
        return TIKI_Tag_OrientationEx(handle, 0, 1, 2, 1.0f, nullptr, nullptr, 0, 0, fraction, true, false, 0, 0, 0, 0,
                                      -1);
    }
    TikiHandle handle = -1;
};

TEST_F(TikiTagTest, FrameBlendsFollowTheHandComposedChain) {
    // Scale 2 of the definition times the caller's 1.
    ExpectNear(Blend(0), Chain({0, 0, 0}, offsets, 2), "fraction 0");
    ExpectNear(Blend(0.5f), Chain({30, 20, 10}, offsets, 2), "fraction 0.5");
    ExpectNear(Blend(1), Chain({60, 40, 20}, offsets, 2), "fraction 1");
    ExpectNear(Blend(-1), Chain({60, 40, 20}, offsets, 2), "no blend");
    ExpectNear(TIKI_Tag_Orientation(handle, 0, 1, 2, 0.5f, nullptr, nullptr), Chain({60, 40, 20}, offsets, 1),
               "one frame");
    ExpectNear(TIKI_Tag_OrientationForName(handle, 1, 0, 1, "bone2", nullptr, nullptr), Chain({-30, 10, 50}, offsets, 2),
               "by name");
    // The root as the tag: its offset and turn.
    ExpectNear(TIKI_Tag_Orientation(handle, 0, 1, 0, 1, nullptr, nullptr), Chain({60}, offsets, 2), "root");
}

TEST_F(TikiTagTest, ControllersTurnTheirBoneOnly) {
    int bones[5] = {1, -1, -1, -1, 3};
    float quats[5][4] = {{0, 0, std::sin(15 * kPi / 180), std::cos(15 * kPi / 180)}, {0, 0, 0, 1}, {0, 0, 0, 1},
                         {0, 0, 0, 1}, {0, 0, 1, 0}};
    ExpectNear(TIKI_Tag_Orientation(handle, 0, 1, 2, 1, bones, quats), Chain({60, 70, 20}, offsets, 2), "controller");
    // A controller on a bone off the chain changes nothing.
    int side[5] = {3, -1, -1, -1, -1};
    ExpectNear(TIKI_Tag_Orientation(handle, 0, 1, 2, 1, side, quats), Chain({60, 40, 20}, offsets, 2), "off chain");
}

TEST_F(TikiTagTest, TwoChannelsSplitByTheBoneFlag) {
    // The flagged root follows channel 1 (a, frame 1), the rest channel 2 (b, frame 0).
    TagOrientation both = TIKI_Tag_OrientationEx(handle, 0, 1, 2, 1, nullptr, nullptr, 0, 0, -1, true, true, 1, 0, 1, 0,
                                                 -1);
    ExpectNear(both, Chain({60, 10, 50}, offsets, 2), "two channels");
    TagOrientation second = TIKI_Tag_OrientationEx(handle, 0, 1, 2, 1, nullptr, nullptr, 0, 0, -1, false, true, 1, 0, 1,
                                                   0, -1);
    ExpectNear(second, Chain({-30, 10, 50}, offsets, 2), "channel 2 alone");
}

TEST_F(TikiTagTest, RenderEntityStateBlendsAndCrossblends) {
    TikiEntityAnimState e{};
    e.hasLegsAnim = 1;
    e.anim = 0;
    e.frame = 1;
    e.oldAnim = 0;
    e.oldFrame = 0;
    e.backlerp = 0.25f;
    e.crossblendLerp = -1;
    e.scale = 0.5f;
    for (int &b : e.boneControllerBones) b = -1;
    ExpectNear(TIKI_Tag_LerpOrientation(handle, &e, 2), Chain({45, 30, 15}, offsets, 1), "backlerp");
    e.backlerp = 0;
    e.crossblendLerp = 0.5f;
    e.crossblendAnim = 1;
    e.crossblendFrame = 0;
    ExpectNear(TIKI_Tag_LerpOrientation(handle, &e, 2), Chain({15, 25, 35}, offsets, 1), "crossblend");
    // Legs and torso split by the flag, the torso from b.
    e.crossblendLerp = -1;
    e.hasTorsoAnim = 1;
    e.torsoAnim = 1;
    e.torsoFrame = 0;
    e.torsoCrossblendLerp = -1;
    ExpectNear(TIKI_Tag_LerpOrientation(handle, &e, 2), Chain({60, 10, 50}, offsets, 1), "legs and torso");
    // An invalid legs frame gives the identity.
    e.frame = 7;
    TagOrientation id = TIKI_Tag_LerpOrientation(handle, &e, 2);
    EXPECT_EQ(id.axis[0][0], 1);
    EXPECT_EQ(id.axis[1][1], 1);
    EXPECT_EQ(id.origin[0], 0);
}

TEST_F(TikiTagTest, RangeErrorsGiveZeroOrIdentity) {
    Take();
    TagOrientation z = TIKI_Tag_Orientation(handle, 0, 0, 4, 1, nullptr, nullptr);
    EXPECT_EQ(z.axis[0][0], 0);
    EXPECT_NE(Take().find("TIKI_Tag_Orientation: Tag 4 out of range for models/c/chain.tik.\n"), std::string::npos);
    TIKI_Tag_Orientation(handle, 2, 0, 1, 1, nullptr, nullptr);
    EXPECT_NE(Take().find("TIKI_Tag_Orientation: anim 2 out of range for models/c/chain.tik.\n"), std::string::npos);
    z = TIKI_Tag_Orientation(handle, 0, 2, 1, 1, nullptr, nullptr);
    EXPECT_EQ(z.axis[2][2], 0);
    EXPECT_NE(Take().find("TIKI_Tag_Orientation: frame 2 out of range for anim 0 in models/c/chain.tik.\n"),
              std::string::npos);
    TikiEntityAnimState e{};
    TagOrientation id = TIKI_Tag_LerpOrientation(handle, &e, 9);
    EXPECT_EQ(id.axis[2][2], 1);
    EXPECT_NE(Take().find("TIKI_Tag_LerpOrientation: Tag 9 out of range for models/c/chain.tik.\n"), std::string::npos);

    int chain[TIKI_MAX_BONES];
    const sklfile_t *skel = TIKI_GetSkel(TIKI_GetTiki(handle)->skelHandle);
    ASSERT_EQ(TIKI_BoneChain(skel, 2, chain), 3);
    EXPECT_EQ(chain[0], 2);
    EXPECT_EQ(chain[2], 0);
    EXPECT_EQ(TIKI_BoneChain(skel, 3, chain), 2);
}

TEST_F(TikiTagTest, VertexTagsLerpAndNormalise) {
    TikiHandle quad = TIKI_RegisterTiki("models/c/quad.tik");
    ASSERT_GE(quad, 0);
    // The tag stands at height 16 + 4 f in frame f; the model origin is 2 up.
    TagOrientation one = TIKI_Tag_Orientation(quad, 0, 3, 0, 2, nullptr, nullptr);
    EXPECT_NEAR(one.origin[2], (28 + 2) * 2, 1e-4);
    EXPECT_FLOAT_EQ(one.axis[0][0], 1);
    TagOrientation ex = TIKI_Tag_OrientationEx(quad, 1, 1, 0, 1, nullptr, nullptr, 0, 0, 0.5f, true, true, 0, 0, 0, 0, 0);
    EXPECT_NEAR(ex.origin[2], 20 + 2, 1e-4);  // blending is ignored for vertex animations

    TikiEntityAnimState e{};
    e.anim = 0;
    e.frame = 2;
    e.oldAnim = 1;
    e.oldFrame = 0;
    e.backlerp = 0.25f;
    e.scale = 3;
    TagOrientation lerp = TIKI_Tag_LerpOrientation(quad, &e, 0);
    EXPECT_NEAR(lerp.origin[2], 3 * (0.75f * 24 + 0.25f * 16 + 2), 1e-3);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(lerp.axis[r][0] * lerp.axis[r][0] + lerp.axis[r][1] * lerp.axis[r][1] +
                              lerp.axis[r][2] * lerp.axis[r][2]),
                    1, 1e-5);
    e.oldFrame = 4;
    Take();
    TagOrientation id = TIKI_Tag_LerpOrientation(quad, &e, 0);
    EXPECT_EQ(id.origin[2], 0);
    EXPECT_NE(Take().find("TIKI_Tag_LerpOrientation: oldframe 4 out of range for anim 1 in models/c/quad.tik.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tiki_test
