// TIKI binary writers: headers, offsets and counts of SKL, SKAN and TAN files read back with
// the files' own tables, the decoded values, and the writers' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tools/fixtures.h"
#include "tools/tiki_writer.h"
#include "tools/tool_error.h"

namespace {

namespace fx = tools::fixtures;

// Builds small models and animations from the fixtures, runs them through the binary writers and
// reads the returned bytes back at fixed positions, so a moved field or a wrong stride shows up as
// a failed check. The readers copy with memcpy because a position need not be aligned; past the
// end of the data I32 records a failure and gives 0, while F32 and I16 just give 0. Layout tests
// take section offsets from the file itself and step through the records from there. Broken inputs
// sit in one table whose rows drive a single parameterised test that compares the whole error
// text. The last tests cover agreement between the files of one set and the highest accepted bone
// count.
int32_t I32(const std::vector<uint8_t> &b, size_t at) {
    EXPECT_LE(at + 4, b.size());
    int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
    return v;
}
// An out-of-range read gives 0 without a failure of its own, so a short file is noticed here only
// through the value or size checks around the call.
float F32(const std::vector<uint8_t> &b, size_t at) {
    float v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
    return v;
}
int16_t I16(const std::vector<uint8_t> &b, size_t at) {
    int16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, &b[at], 2);
    return v;
}
// The length is capped at 64, the width of a name field, so a field filled without an end zero
// yields 64 characters and fails the comparison instead of running on into the next field.
std::string Name(const std::vector<uint8_t> &b, size_t at) { return std::string(reinterpret_cast<const char *>(&b[at]), strnlen(reinterpret_cast<const char *>(&b[at]), 64)); }

TEST(SklWriter, HeaderBonesAndSurfaceChainFollowTheLayout) {
    tools::SklModel model = fx::ChainSkeleton(3);
    std::vector<uint8_t> f = tools::WriteSkl(model);
    EXPECT_EQ(I32(f, 0), 0x204C4B53);
    // I32 reads in the host's byte order; comparing the raw bytes as well fixes the order in which
    // they lie in the file.
    EXPECT_EQ(std::memcmp(f.data(), "SKL ", 4), 0);
    EXPECT_EQ(I32(f, 4), 3);
    EXPECT_EQ(Name(f, 8), "chain");
    EXPECT_EQ(I32(f, 72), 1);  // surfaces
    EXPECT_EQ(I32(f, 76), 3);  // bones
    const int ofsBones = I32(f, 80), ofsSurfaces = I32(f, 84), ofsEnd = I32(f, 88);
    EXPECT_EQ(ofsBones, 92);
    EXPECT_EQ(ofsEnd, static_cast<int>(f.size()));
    // Bone records are 72 bytes apart. In the chain each bone hangs from the one before it, so
    // bone 0 must store -1 as its parent, bone 1 stores 0 and bone 2 stores 1.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(I32(f, ofsBones + 72 * b), b - 1);
        EXPECT_EQ(Name(f, ofsBones + 72 * b + 8), "bone" + std::to_string(b));
    }
    // Walk the surfaces by their end offsets; the chain ends at the file's end.
    size_t s = ofsSurfaces;
    for (int i = 0; i < I32(f, 72); ++i) {
        EXPECT_EQ(Name(f, s + 4), "body");
        const int tris = I32(f, s + 68), verts = I32(f, s + 72), minLod = I32(f, s + 76);
        EXPECT_EQ(tris, 2);
        EXPECT_EQ(verts, 4);
        EXPECT_GE(minLod, 1);
        EXPECT_LE(minLod, verts);
        // Offsets inside a surface count from the surface's own start, unlike those in the header,
        // which count from the start of the file.
        const size_t ofsTris = s + I32(f, s + 80), ofsVerts = s + I32(f, s + 84), ofsCollapse = s + I32(f, s + 88);
        // The cast to unsigned turns a negative index into a huge one, so a single comparison
        // rejects both ends of the range.
        for (int t = 0; t < 3 * tris; ++t) EXPECT_LT(static_cast<unsigned>(I32(f, ofsTris + 4 * t)), static_cast<unsigned>(verts));
        size_t v = ofsVerts;
        for (int k = 0; k < verts; ++k) {
            const int weights = I32(f, v + 20);
            EXPECT_EQ(weights, 2);
            for (int w = 0; w < weights; ++w) EXPECT_LT(static_cast<unsigned>(I32(f, v + 24 + 20 * w)), 3u);
            // Vertex records vary in length: 24 bytes plus 20 for each weight, so two weights make
            // 64. The next vertex can only be found by reading this one's weight count, and a
            // wrong count would throw off every later read.
            v += 24 + 20 * weights;
        }
        EXPECT_EQ(v, ofsCollapse) << "vertex records end where the collapse map starts";
        for (int k = 0; k < verts; ++k) {
            int c = I32(f, ofsCollapse + 4 * k);
            // Vertex 0 collapses to itself and each other vertex to a lower one, so following the
            // map from anywhere ends at 0.
            EXPECT_TRUE(k == 0 ? c == 0 : c < k);
        }
        // The collapse map is the surface's last block: its end must meet the offset that leads to
        // the next surface.
        EXPECT_EQ(ofsCollapse + 4 * verts, s + I32(f, s + 92));
        s += I32(f, s + 92);
    }
    EXPECT_EQ(s, f.size());
}

TEST(SkanWriter, FramesHaveTheirStrideAndDecodeBack) {
    tools::SkanAnimation anim = fx::ChainAnimation(4, 3);
    std::vector<uint8_t> f = tools::WriteSkan(anim);
    EXPECT_EQ(I32(f, 0), 0x4E414B53);
    EXPECT_EQ(I32(f, 4), 3);
    EXPECT_EQ(I32(f, 76), 3);
    EXPECT_EQ(I32(f, 80), 4);
    EXPECT_FLOAT_EQ(F32(f, 88), 0.1f);
    EXPECT_FLOAT_EQ(F32(f, 84), 0.3f);
    EXPECT_FLOAT_EQ(F32(f, 92), 6.0f);  // total delta x: 3 frames of 2
    const int ofsFrames = I32(f, 104);
    EXPECT_EQ(ofsFrames, 108);
    // A frame is 40 bytes of its own data followed by 16 bytes for each of the 4 bones, which
    // makes 104. Three frames after the 108-byte header give a file of 420 bytes.
    const size_t stride = 40 + 16 * 4;
    EXPECT_EQ(f.size(), ofsFrames + 3 * stride);
    const size_t frame2 = ofsFrames + 2 * stride;
    for (int b = 0; b < 4; ++b) {
        const size_t bone = frame2 + 40 + 16 * b;
        // Rotations are stored as 16-bit integers scaled by 32767. One step is about 0.00003, well
        // inside the tolerance.
        EXPECT_NEAR(I16(f, bone + 4) / 32767.0, anim.frames[2].bones[b].quat[2], 1e-4);
        EXPECT_NEAR(I16(f, bone + 6) / 32767.0, anim.frames[2].bones[b].quat[3], 1e-4);
        // Offsets are scaled by 63, so rounding to the nearest step errs by at most 1/126, about
        // 0.008. The tolerance of 0.01 leaves little room beyond that.
        EXPECT_NEAR(I16(f, bone + 12) / 63.0, anim.frames[2].bones[b].offset[2], 1e-2);
    }
}

TEST(TanWriter, TagsSurfacesAndPositionsFollowTheLayout) {
    tools::TanModel model = fx::TaggedQuad(3);
    std::vector<uint8_t> f = tools::WriteTan(model);
    EXPECT_EQ(I32(f, 0), 0x204E4154);
    EXPECT_EQ(I32(f, 4), 2);
    EXPECT_EQ(I32(f, 72), 3);  // frames
    EXPECT_EQ(I32(f, 76), 1);  // tags
    EXPECT_EQ(I32(f, 80), 1);  // surfaces
    const int ofsFrames = I32(f, 100), ofsSurfaces = I32(f, 104), ofsTag = I32(f, 108);
    EXPECT_EQ(ofsFrames, 176);
    // The header holds 16 tag offsets from byte 108 to 171. The model has one tag, so the slots
    // after the first must be 0, and the file's end offset follows at 172.
    for (int t = 1; t < 16; ++t) EXPECT_EQ(I32(f, 108 + 4 * t), 0);
    EXPECT_EQ(I32(f, 172), static_cast<int>(f.size()));
    EXPECT_EQ(Name(f, ofsTag), "tag_top");
    // A tag is a 64-byte name followed by 48 bytes a frame: three floats of origin, then nine of
    // axes. Frame 2 therefore starts 64 + 96 bytes in, and its z lies 8 bytes further.
    EXPECT_FLOAT_EQ(F32(f, ofsTag + 64 + 48 * 2 + 8), 24.0f);  // frame 2 origin z
    EXPECT_FLOAT_EQ(F32(f, ofsTag + 64 + 12), 1.0f);           // frame 0 axis[0][0]
    const size_t s = ofsSurfaces;
    EXPECT_EQ(Name(f, s + 4), "quad");
    EXPECT_EQ(I32(f, s + 68), 3);
    const int verts = I32(f, s + 72);
    EXPECT_EQ(verts, 4);
    EXPECT_EQ(I32(f, s + 80), 2);
    const size_t xyz = s + I32(f, s + 96);
    EXPECT_EQ(s + I32(f, s + 100), f.size());
    // Vertex 2 of frame 2: stored coordinate times the frame's scale plus its offset.
    for (int a = 0; a < 3; ++a) {
        const size_t frame = ofsFrames + 68 * 2;
        float scale = F32(f, frame + 24 + 4 * a), offset = F32(f, frame + 36 + 4 * a);
        // Positions lie frame after frame, 8 bytes a vertex. With 4 vertices, vertex 2 of frame 2
        // is entry 2 * 4 + 2 = 10, so its x is 80 bytes into the block.
        float pos = I16(f, xyz + 8 * (2 * verts + 2) + 2 * a) * scale + offset;
        EXPECT_NEAR(pos, model.surfaces[0].positions[2][2][a], 0.01f);
    }
    EXPECT_FLOAT_EQ(F32(f, ofsFrames + 64), 0.1f);  // frame time
}

// A full turn is 256 steps, so 90 degrees is 64 and 180 degrees is 128. For +y both angles are a
// quarter turn, giving 64 in each byte. At the two poles the azimuth has no meaning, and the
// expected values fix it at 0.
TEST(TanWriter, NormalsUseAzimuthHighAndPolarAngleLow) {
    EXPECT_EQ(tools::EncodeNormal({0, 0, 1}), 0);
    EXPECT_EQ(tools::EncodeNormal({1, 0, 0}), 64);  // a quarter turn from +z
    EXPECT_EQ(tools::EncodeNormal({0, 1, 0}), 64 << 8 | 64);
    EXPECT_EQ(tools::EncodeNormal({0, 0, -1}), 128);
}

struct TikiRefusal {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // builds its own model, so no row can affect another.
    std::vector<uint8_t> (*write)();
    const char *message;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name;
// without it a failure would show the struct as raw bytes.
void PrintTo(const TikiRefusal &r, std::ostream *os) { *os << r.name; }

const TikiRefusal kTikiRefusals[] = {
    {"TooManyBones", [] { return tools::WriteSkl(fx::ChainSkeleton(101)); }, "skeletal model \"chain\" has 101 bones, more than 100"},
    {"ParentAfterChild",
     [] {
         tools::SklModel m = fx::ChainSkeleton(3);
         m.bones[1].parent = 2;
         return tools::WriteSkl(m);
     },
     "bone 1 (\"bone1\") of \"chain\" has parent 2; a parent must come before its child"},
    {"WeightOnMissingBone",
     [] {
         tools::SklModel m = fx::ChainSkeleton(2);
         m.surfaces[0].verts[0].weights[0].bone = 5;
         return tools::WriteSkl(m);
     },
     "surface \"body\": weight on bone 5 of 2"},
    {"TriangleOutOfRange",
     [] {
         tools::SklModel m = fx::ChainSkeleton(2);
         // The fixture's surface has 4 vertices, so 4 is the first index out of range.
         m.surfaces[0].triangles[0][1] = 4;
         return tools::WriteSkl(m);
     },
     "surface \"body\": triangle index 4 is outside its 4 vertices"},
    {"TooManyVerts",
     [] {
         tools::SklModel m = fx::ChainSkeleton(2);
         m.surfaces[0].verts.resize(1001, m.surfaces[0].verts[0]);
         return tools::WriteSkl(m);
     },
     "surface \"body\" has 1001 vertices, more than 1000"},
    {"BadCollapse",
     [] {
         tools::SklModel m = fx::ChainSkeleton(2);
         // Entries 0 and 1 are valid, since vertex 0 may map to itself. Vertex 2 mapping to itself
         // is the first break of the rule, and the valid entry 3 after it shows that the message
         // names the right vertex.
         m.surfaces[0].collapse = {0, 0, 2, 1};
         return tools::WriteSkl(m);
     },
     "surface \"body\": vertex 2 collapses to 2, not to a lower vertex"},
    {"LongName",
     [] {
         tools::SklModel m = fx::ChainSkeleton(1);
         // 64 characters would fill the name field and leave no room for the end zero, so this is
         // the shortest name that must be refused.
         m.name = std::string(64, 'n');
         return tools::WriteSkl(m);
     },
     "skeletal model name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" is too long (at most 63 characters)"},
    {"AnimationWithoutFrames", [] { return tools::WriteSkan(fx::ChainAnimation(2, 0)); }, "animation \"chain_anim\" has no frames"},
    {"PosesForOtherBoneCount",
     [] {
         tools::SkanAnimation a = fx::ChainAnimation(2, 2);
         a.numBones = 3;
         return tools::WriteSkan(a);
     },
     "frame 0 of \"chain_anim\" has 2 bone poses for 3 bones"},
    {"OffsetBeyond16Bits",
     [] {
         tools::SkanAnimation a = fx::ChainAnimation(2, 1);
         // 600 * 63 is 37800, above the 16-bit limit of 32767; the largest offset that fits is
         // about 520.
         a.frames[0].bones[1].offset[0] = 600;
         return tools::WriteSkan(a);
     },
     "a bone offset of \"chain_anim\" (600) does not fit 16 bits"},
    {"SeventeenTags",
     [] {
         tools::TanModel m = fx::TaggedQuad(2);
         m.tags.resize(17, m.tags[0]);
         return tools::WriteTan(m);
     },
     "vertex animation \"quad\" has 17 tags, more than 16"},
    {"TagFramesShort",
     [] {
         tools::TanModel m = fx::TaggedQuad(2);
         m.tags[0].frames.pop_back();
         return tools::WriteTan(m);
     },
     "tag \"tag_top\" of \"quad\" has 1 frames for 2"},
    {"VertexCountChanges",
     [] {
         tools::TanModel m = fx::TaggedQuad(2);
         m.surfaces[0].positions[1].pop_back();
         return tools::WriteTan(m);
     },
     "surface \"quad\" changes its vertex count between frames"},
};

class TikiRefusals : public ::testing::TestWithParam<TikiRefusal> {};

// The message is compared whole, so rewording an error in a writer means changing its row too. An
// exception of another type is not caught here and fails the test through GoogleTest.
TEST_P(TikiRefusals, RefuseWithAMessage) {
    try {
        GetParam().write();
        FAIL() << "wrote a file that breaks its format";
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Writers, TikiRefusals, ::testing::ValuesIn(kTikiRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TikiSets, FilesOfOneDefinitionMustAgree) {
    tools::SklModel skeleton = fx::ChainSkeleton(3);
    tools::SkanAnimation good = fx::ChainAnimation(3, 2), bad = fx::ChainAnimation(4, 2);
    EXPECT_NO_THROW(tools::CheckSkeletalSet(skeleton, {&good}));
    try {
        tools::CheckSkeletalSet(skeleton, {&good, &bad});
        // ADD_FAILURE lets the test go on, so the vertex animation checks below still run if this
        // one fails.
        ADD_FAILURE();
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), "animation \"chain_anim\" moves 4 bones; skeleton \"chain\" has 3");
    }
    tools::TanModel a = fx::TaggedQuad(2), b = fx::TaggedQuad(3), c = fx::TaggedQuad(2);
    // These two differ in frame count, 2 against 3, which a set allows; surfaces and tags are what
    // must match.
    EXPECT_NO_THROW(tools::CheckVertexSet({&a, &b}));
    c.tags.clear();
    try {
        tools::CheckVertexSet({&a, &c});
        ADD_FAILURE();
    } catch (const tools::ToolError &e) {
        EXPECT_STREQ(e.what(), "vertex animation \"quad\" has 1 surfaces and 0 tags; \"quad\" has 1 and 1");
    }
}

// The limit is inclusive: this test and the 101-bone refusal hold it from both sides.
TEST(SklWriter, ExactlyOneHundredBonesIsAccepted) {
    std::vector<uint8_t> f = tools::WriteSkl(fx::ChainSkeleton(100));
    EXPECT_EQ(I32(f, 76), 100);
}

}  // namespace
