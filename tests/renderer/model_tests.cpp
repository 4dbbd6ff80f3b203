// The model registry on the recording driver with an in-memory game directory: one handle per
// name and the MD3 level search with r_lodbias, the model list, unknown files and a full table,
// bad MD3 and MD4 files refused (and surfaces over the limits), surface names, tags, bounds and
// radii, the shader an MD3 surface is queued with, and the back end skipping a surface that
// cannot fit a batch.
#include "renderer/renderer_testing.h"
#include "tests/renderer/shader_test_files.h"

#include "renderer/tr_model.h"
#include "renderer/tr_model_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_shade.h"
#include "tiki/tiki_public.h"
#include "tools/md3_writer.h"
#include "tools/md4_writer.h"
#include "tools/model_formats.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

using namespace shader_test;
using test_support::PrintCapture;

namespace {

// Two frames, a tag that turns a quarter about z and moves, one square surface.
tools::Md3ModelDesc TaggedModel(const std::string &surfaceName = "body", int verts = 4) {
    tools::Md3ModelDesc model;
    model.name = "tagged";
    model.numFrames = 2;
    // The two tags differ in both position and turn. A lookup that picks the wrong frame, or
    // blends only one of the two, gives a visibly different result.
    tools::Md3TagDesc still{"tag_weapon", {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    tools::Md3TagDesc turned{"tag_weapon", {10, 20, 30}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    model.tags = {{still}, {turned}};
    tools::Md3SurfaceDesc surface;
    surface.name = surfaceName;
    // Three shaders let the skin number tests tell a remainder from a clamp: number 4 must choose
    // the second and -1 the third.
    surface.shaders = {"textures/a", "textures/b", "textures/c"};
    for (int v = 0; v < verts; v++)
        surface.st.push_back({0, 0});
    // The triangles use vertices 0 to 3, so verts must be at least 4. Further vertices are stored
    // but belong to no triangle.
    surface.triangles = {{0, 1, 2}, {0, 2, 3}};
    // The four corners repeat every four vertices, so the bounds do not depend on verts. Frame 0
    // has x at -4 or 4, y at -3 or 3 and z at 2; frame 1 is shifted by 1 along x.
    surface.positions.resize(2);
    for (int f = 0; f < 2; f++)
        for (int v = 0; v < verts; v++)
            surface.positions[f].push_back({static_cast<float>(v % 2) * 8 - 4 + f, static_cast<float>((v / 2) % 2) * 6 - 3, 2});
    model.surfaces = {surface};
    return model;
}

// The smallest model that still exercises the format: one frame, two bones, one level and one
// triangle. The bad-file cases rely on these counts: 2 is the first invalid bone index and 3 the
// first invalid vertex index. Each vertex has two weights of one half.
tools::Md4ModelDesc SkinnedModel() {
    tools::Md4ModelDesc model;
    model.name = "skinned";
    model.numBones = 2;
    model.frames = {{tools::BoneTranslation(0, 0, 0), tools::BoneTranslation(0, 0, 8)}};
    tools::Md4SurfaceDesc surface;
    surface.name = "body";
    surface.shader = "textures/a";
    for (int v = 0; v < 3; v++) {
        tools::Md4VertexDesc vertex;
        vertex.weights = {{0, 0.5f, {static_cast<float>(v), 0, 0}}, {1, 0.5f, {0, static_cast<float>(v), 0}}};
        surface.verts.push_back(vertex);
    }
    surface.triangles = {{0, 1, 2}};
    model.lods = {{surface}};
    return model;
}

// Reads a value at a byte offset. The copy through memcpy avoids an unaligned or wrongly typed
// pointer into the byte vector. The caller must keep at + sizeof(T) within the vector.
template <typename T> T Get(const std::vector<uint8_t> &bytes, size_t at) {
    T value;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}
// The counterpart of Get. Callers name T as int32_t, which fixes the width of the write at four
// bytes whatever the type of the value passed.
template <typename T> void Set(std::vector<uint8_t> &bytes, size_t at, T value) {
    std::memcpy(&bytes[at], &value, sizeof value);
}

// The model files read, in order (the shaders' pictures left out).
std::vector<std::string> ModelReads() {
    // The prefix test is case-sensitive, so reads under "Models/" are left out as well.
    std::vector<std::string> out;
    for (const std::string &name : readNames)
        if (name.rfind("models/", 0) == 0)
            out.push_back(name);
    return out;
}

class ModelTest : public ShaderTest {
protected:
    int Register(const char *name) { return re->RegisterModel(name); }
    const ModelRecord *Record(int handle) { return R_GetModelByHandle(handle); }
};

TEST_F(ModelTest, OneHandlePerNameLevelsByLodBiasAndTheModelList) {
    std::vector<uint8_t> file = tools::WriteMd3(TaggedModel());
    files["models/a.md3"] = file;
    files["models/a_1.md3"] = file;
    files["Models/A.md3"] = file;
    readNames.clear();
    int handle = Register("models/a.md3");
    ASSERT_GT(handle, 0);
    // The search goes from the coarsest level down to level 0. The missing level 2 is tried and
    // passed over, which leaves two levels.
    EXPECT_EQ(ModelReads(), (std::vector<std::string>{"models/a_2.md3", "models/a_1.md3", "models/a.md3"}));
    EXPECT_EQ(Register("models/a.md3"), handle);
    // Names are compared with their case, so this is a second model with its own handle. It has no
    // level 1 file and ends up with a single level.
    int other = Register("Models/A.md3");
    EXPECT_GT(other, 0);
    EXPECT_NE(other, handle);
    EXPECT_EQ(Record(handle)->numLods, 2);
    EXPECT_EQ(Record(other)->numLods, 1);

    // With r_lodbias 1 the search stops at level 1; level 0 repeats it.
    files["models/b.md3"] = file;
    files["models/b_1.md3"] = file;
    files["models/b_2.md3"] = file;
    // The bias is set back straight after the registration it is meant for, before any assertion
    // can leave the test.
    renderer_test::Set("r_lodbias", "1");
    readNames.clear();
    int biased = Register("models/b.md3");
    renderer_test::Set("r_lodbias", "0");
    ASSERT_GT(biased, 0);
    EXPECT_EQ(ModelReads(), (std::vector<std::string>{"models/b_2.md3", "models/b_1.md3"}));
    // Two files were read, yet the model has three levels: level 0 points to the same data as
    // level 1, so code that asks for the finest level still finds one.
    EXPECT_EQ(Record(biased)->numLods, 3);
    EXPECT_EQ(Record(biased)->md3[0], Record(biased)->md3[1]);

    PrintCapture capture;
    R_ModelListCommand();
    std::string list = capture.Take();
    char row[128];
    // The list counts loaded data, not levels. The biased model therefore shows (2) and twice the
    // file size although numLods is 3, and the total is 2 + 1 + 2 = 5 file sizes.
    std::snprintf(row, sizeof row, "%8i : (2) models/a.md3\n", static_cast<int>(2 * file.size()));
    EXPECT_NE(list.find(row), std::string::npos) << list;
    std::snprintf(row, sizeof row, "%8i : (1) Models/A.md3\n", static_cast<int>(file.size()));
    EXPECT_NE(list.find(row), std::string::npos) << list;
    std::snprintf(row, sizeof row, "%8i : (2) models/b.md3\n", static_cast<int>(2 * file.size()));
    EXPECT_NE(list.find(row), std::string::npos) << list;
    std::snprintf(row, sizeof row, "%8i : Total models\n", static_cast<int>(5 * file.size()));
    EXPECT_NE(list.find(row), std::string::npos) << list;
}

TEST_F(ModelTest, UnknownFilesStayBadAndAFullTableRefuses) {
    files["models/odd.md3"] = {'X', 'X', 'X', 'X', 0, 0, 0, 0};
    PrintCapture capture;
    EXPECT_EQ(Register("models/odd.md3"), 0);
    EXPECT_NE(capture.Take().find("RE_RegisterModel: unknown fileid for models/odd.md3\n"), std::string::npos);
    // A failed name is remembered. The second attempt must return 0 without touching the file
    // system, which the empty read list shows.
    readNames.clear();
    EXPECT_EQ(Register("models/odd.md3"), 0);
    EXPECT_TRUE(readNames.empty());
    EXPECT_EQ(Register(""), 0);
    EXPECT_NE(capture.Take().find("RE_RegisterModel: NULL name\n"), std::string::npos);

    // Missing names keep their (bad) slots until the table of 700 is full.
    while (R_ModelCount() < MAX_MOD_KNOWN)
        Register(("models/missing" + std::to_string(R_ModelCount())).c_str());
    capture.Take();
    // The file itself is valid, so the refusal that follows can come only from the full table.
    files["models/late.md3"] = tools::WriteMd3(TaggedModel());
    EXPECT_EQ(Register("models/late.md3"), 0);
    EXPECT_NE(capture.Take().find("RE_RegisterModel: R_AllocModel() failed for 'models/late.md3'\n"),
              std::string::npos);
    // A registration start frees every slot: the next name takes the first.
    re->StartRegistration(&config);
    // The first usable slot is 1, because handle 0 is the value returned for a failure.
    EXPECT_EQ(Register("models/late.md3"), 1);
}

// One way to damage a good file, with the message it must cause. For MD3 the message is the part
// after the file name; for MD4 it is a whole format string with %s for the name.
struct Mutation {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
    const char *message;
};

// Reads the offset from the header rather than assuming one, so the cases do not depend on how the
// writer arranges its records.
size_t Md3Surface0(const std::vector<uint8_t> &b) {
    return static_cast<size_t>(Get<int32_t>(b, offsetof(tools::md::Md3Header, ofsSurfaces)));
}

TEST_F(ModelTest, BadMd3FilesAreRefusedWithAWarning) {
    using H = tools::md::Md3Header;
    using S = tools::md::Md3Surface;
    // Each case damages one thing in a file that is otherwise valid, and the expected text names
    // the check that must catch it. The huge tag count is 0x10000000: at 112 bytes per tag the
    // product is 0 in 32 bits, so a narrow multiplication would let it pass. A surface size of
    // zero would stop a walk over the surfaces from advancing.
    const Mutation cases[] = {
        {"version", [](auto &b) { Set<int32_t>(b, offsetof(H, version), 14); }, "has wrong version (14 should be 15)"},
        {"no frames", [](auto &b) { Set<int32_t>(b, offsetof(H, numFrames), 0); }, "has no frames"},
        {"negative frames", [](auto &b) { Set<int32_t>(b, offsetof(H, numFrames), -3); }, "has no frames"},
        {"end past the file", [](auto &b) { Set<int32_t>(b, offsetof(H, ofsEnd), static_cast<int32_t>(b.size() + 4)); }, "has a bad size"},
        {"truncated", [](auto &b) { b.resize(60); }, "has a bad header"},
        {"frames past the end", [](auto &b) { Set<int32_t>(b, offsetof(H, ofsFrames), static_cast<int32_t>(b.size())); }, "has a bad frame list"},
        {"misaligned frames", [](auto &b) { Set<int32_t>(b, offsetof(H, ofsFrames), 110); }, "has a bad frame list"},
        {"huge tag count", [](auto &b) { Set<int32_t>(b, offsetof(H, numTags), 0x10000000); }, "has a bad tag list"},
        {"negative surfaces", [](auto &b) { Set<int32_t>(b, offsetof(H, numSurfaces), -1); }, "has a bad count"},
        {"surfaces past the end", [](auto &b) { Set<int32_t>(b, offsetof(H, numSurfaces), 2); }, "has a bad surface offset"},
        {"surface size zero", [](auto &b) { Set<int32_t>(b, Md3Surface0(b) + offsetof(S, ofsEnd), 0); }, "has a bad surface size"},
        {"surface frame count", [](auto &b) { Set<int32_t>(b, Md3Surface0(b) + offsetof(S, numFrames), 1); }, "has a bad surface frame count"},
        {"huge shader count", [](auto &b) { Set<int32_t>(b, Md3Surface0(b) + offsetof(S, numShaders), 0x3fffffff); }, "has a bad surface offset"},
        {"negative vertex count", [](auto &b) { Set<int32_t>(b, Md3Surface0(b) + offsetof(S, numVerts), -4); }, "has a bad surface count"},
        {"triangle index past the vertices", [](auto &b) {
             // The surface has four vertices, so 4 is the first index past the end. It goes into
             // the second index of the first triangle, hence the extra 4 bytes.
             size_t s = Md3Surface0(b);
             Set<int32_t>(b, s + static_cast<size_t>(Get<int32_t>(b, s + offsetof(S, ofsTriangles))) + 4, 4);
         }, "has a bad triangle index"},
        {"negative triangle index", [](auto &b) {
             // A signed comparison against the vertex count alone would accept -1, so the lower
             // bound needs a case of its own.
             size_t s = Md3Surface0(b);
             Set<int32_t>(b, s + static_cast<size_t>(Get<int32_t>(b, s + offsetof(S, ofsTriangles))), -1);
         }, "has a bad triangle index"},
        // Tag names are terminated while loading: over a surface header they would rewrite it.
        {"tags over a surface", [](auto &b) {
             // The offset is aligned and the two tag records, one for each frame, still lie inside
             // the file. The range check passes and the overlap has to be found separately.
             Set<int32_t>(b, offsetof(H, ofsTags), static_cast<int32_t>(Md3Surface0(b)));
             Set<int32_t>(b, offsetof(H, numTags), 1);
         }, "has a bad layout (overlapping records)"},
    };
    std::vector<uint8_t> good = tools::WriteMd3(TaggedModel());
    int n = 0;
    for (const Mutation &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        // Every case needs its own name: a refused name stays bad and would not be read again, so
        // its second file would never be looked at.
        std::string name = "models/bad" + std::to_string(n++) + ".md3";
        files[name] = bytes;
        PrintCapture capture;
        EXPECT_EQ(Register(name.c_str()), 0) << c.what;
        std::string expected = "R_LoadMD3: " + name + " " + c.message;
        EXPECT_NE(capture.Take().find(expected), std::string::npos) << c.what;
    }
}

// Offsets in this format are nested: ofsLODs counts from the start of the file, while ofsSurfaces
// counts from the start of its level.
size_t Md4Surface0(const std::vector<uint8_t> &b) {
    size_t lod = static_cast<size_t>(Get<int32_t>(b, offsetof(tools::md::Md4Header, ofsLODs)));
    return lod + static_cast<size_t>(Get<int32_t>(b, lod + offsetof(tools::md::Md4Lod, ofsSurfaces)));
}
// ofsVerts counts from the surface's own start. The first vertex's weights follow right after its
// fixed part, which is why a case can reach the first bone index at sizeof(V).
size_t Md4Vertex0(const std::vector<uint8_t> &b) {
    size_t s = Md4Surface0(b);
    return s + static_cast<size_t>(Get<int32_t>(b, s + offsetof(tools::md::Md4Surface, ofsVerts)));
}

TEST_F(ModelTest, BadMd4FilesAreRefusedWithAWarning) {
    using H = tools::md::Md4Header;
    using S = tools::md::Md4Surface;
    using V = tools::md::Md4Vertex;
    const Mutation cases[] = {
        {"version", [](auto &b) { Set<int32_t>(b, offsetof(H, version), 2); }, "R_LoadMD4: %s has wrong version (2 should be 1)"},
        {"no frames", [](auto &b) { Set<int32_t>(b, offsetof(H, numFrames), 0); }, "R_LoadMD4: %s has no frames"},
        {"negative bones", [](auto &b) { Set<int32_t>(b, offsetof(H, numBones), -1); }, "R_LoadMD4: %s has a bad count"},
        {"frames past the end", [](auto &b) { Set<int32_t>(b, offsetof(H, numFrames), 1000); }, "R_LoadMD4: %s has a bad frame list"},
        {"frame list size overflowing", [](auto &b) {
             // Both counts are positive and pass a sign check. Multiplied together and by 48 bytes
             // for a 3 by 4 float matrix they exceed even 64 bits, so a size computed by plain
             // multiplication could wrap round to something small.
             Set<int32_t>(b, offsetof(H, numFrames), 1852793695);
             Set<int32_t>(b, offsetof(H, numBones), 1819243124);
         }, "R_LoadMD4: %s has a bad frame list"},
        {"level past the end", [](auto &b) { Set<int32_t>(b, offsetof(H, numLODs), 2); }, "R_LoadMD4: %s has a bad level offset"},
        {"weights past the surface", [](auto &b) { Set<int32_t>(b, Md4Vertex0(b) + offsetof(V, numWeights), 1000); }, "R_LoadMD4: %s has a bad vertex weight count"},
        {"negative weights", [](auto &b) { Set<int32_t>(b, Md4Vertex0(b) + offsetof(V, numWeights), -1); }, "R_LoadMD4: %s has a bad vertex weight count"},
        {"bone past the skeleton", [](auto &b) { Set<int32_t>(b, Md4Vertex0(b) + sizeof(V), 2); }, "R_LoadMD4: %s has a bad bone index"},
        {"vertices past the surface", [](auto &b) { Set<int32_t>(b, Md4Surface0(b) + offsetof(S, numVerts), 40); }, "R_LoadMD4: %s has a bad vertex"},
        {"triangle index", [](auto &b) {
             // The third index of the first triangle, at 8 bytes, becomes 3, one past the
             // surface's three vertices.
             size_t s = Md4Surface0(b);
             Set<int32_t>(b, s + static_cast<size_t>(Get<int32_t>(b, s + offsetof(S, ofsTriangles))) + 8, 3);
         }, "R_LoadMD4: %s has a bad triangle index"},
        {"bone references over the surface header", [](auto &b) {
             // Offset 0 from the surface is the surface header itself, so the bone references
             // would share its bytes.
             Set<int32_t>(b, Md4Surface0(b) + offsetof(S, ofsBoneReferences), 0);
         }, "R_LoadMD4: %s has a bad layout (overlapping records)"},
    };
    std::vector<uint8_t> good = tools::WriteMd4(SkinnedModel());
    files["models/good.md4"] = good;
    // The undamaged file has to load first. Otherwise the refusals below could be due to the base
    // file and not to the damage.
    EXPECT_GT(Register("models/good.md4"), 0);
    int n = 0;
    for (const Mutation &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.apply(bytes);
        // These files hold MD4 data under an .md3 name, and the R_LoadMD4 messages show that the
        // contents choose the loader, not the extension.
        std::string name = "models/bad" + std::to_string(n++) + ".md3";
        files[name] = bytes;
        PrintCapture capture;
        EXPECT_EQ(Register(name.c_str()), 0) << c.what;
        char expected[256];
        std::snprintf(expected, sizeof expected, c.message, name.c_str());
        EXPECT_NE(capture.Take().find(expected), std::string::npos) << c.what;
    }
}

// Unlike the damaged files, a surface over a limit ends the registration with an exception. The
// limits themselves, 1000 vertices and 2000 triangles, are still allowed; the cases use one more.
TEST_F(ModelTest, SurfacesOverTheLimitsAreDropErrorsAndTheNameStaysBad) {
    struct Case {
        const char *ext;
        size_t field;
        int32_t value;
        const char *message;
    } cases[] = {
        {"md3", offsetof(tools::md::Md3Surface, numVerts), 1001, "has more than 1000 verts on a surface (1001)"},
        {"md3", offsetof(tools::md::Md3Surface, numTriangles), 2001, "has more than 2000 triangles on a surface (2001)"},
        {"md4", offsetof(tools::md::Md4Surface, numVerts), 1001, "has more than 1000 verts on a surface (1001)"},
        {"md4", offsetof(tools::md::Md4Surface, numTriangles), 2001, "has more than 2000 triangles on a surface (2001)"},
    };
    int n = 0;
    for (const Case &c : cases) {
        bool md3 = std::string(c.ext) == "md3";
        std::vector<uint8_t> bytes = md3 ? tools::WriteMd3(TaggedModel()) : tools::WriteMd4(SkinnedModel());
        // Just the count is raised; the file holds no such records. The expected message therefore
        // also shows that the limit is tested before the check that the records fit.
        Set<int32_t>(bytes, (md3 ? Md3Surface0(bytes) : Md4Surface0(bytes)) + c.field, c.value);
        std::string stem = "models/big" + std::to_string(n++);
        std::string name = stem + ".md3";
        files[name] = bytes;
        // A coarser level loaded before the refusal is not kept either.
        files[stem + "_2.md3"] = tools::WriteMd3(TaggedModel());
        // Reaching ADD_FAILURE means that nothing was thrown. The expected text starts with
        // R_LoadMD3 for the MD4 cases too.
        try {
            Register(name.c_str());
            ADD_FAILURE() << c.message;
        } catch (const RendererError &error) {
            EXPECT_EQ(error.message, "R_LoadMD3: " + name + " " + c.message);
        }
        EXPECT_EQ(Register(name.c_str()), 0) << c.message;
        // Register returns 0 for a bad name, so the slot has to be found by name. It still exists,
        // marked bad, and the level loaded before the exception is gone from it.
        const ModelRecord *record = Record(R_FindModelByName(name.c_str()));
        EXPECT_EQ(record->type, MODEL_BAD) << c.message;
        EXPECT_EQ(record->md3[2], nullptr) << c.message;
    }
}

TEST_F(ModelTest, SurfaceNamesAreLowerCasedAndLoseATrailingLevelSuffix) {
    // A suffix counts when the last character but one is an underscore. "torso_1" loses two
    // characters and "_1" becomes empty, while "x_" stays because its underscore comes last. The
    // names "a" and "" are too short to have a suffix.
    struct Case {
        const char *name, *kept;
    } cases[] = {{"torso_1", "torso"}, {"Head", "head"}, {"a", "a"}, {"_1", ""}, {"x_", "x_"}, {"", ""}};
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "models/named" + std::to_string(n++) + ".md3";
        files[name] = tools::WriteMd3(TaggedModel(c.name));
        int handle = Register(name.c_str());
        ASSERT_GT(handle, 0) << c.name;
        const auto *md3 = static_cast<const Md3Header *>(Record(handle)->md3[0]);
        const auto *surface = ModelAt<Md3Surface>(md3, md3->ofsSurfaces);
        EXPECT_STREQ(surface->name, c.kept) << c.name;
        // The loader replaces the identifier stored in the file with the surface type that the
        // renderer uses.
        EXPECT_EQ(surface->ident, SF_MD3);
    }
}

TEST_F(ModelTest, TagsBlendAndAreTheIdentityWhenMissing) {
    files["models/t.md3"] = tools::WriteMd3(TaggedModel());
    PutPicture("sprites/dot.tga");
    int handle = Register("models/t.md3");
    int sprite = Register("sprites/dot.spr");
    ASSERT_GT(handle, 0);
    ASSERT_GT(sprite, 0);
    // Halfway between (1, 0, 0) and (0, 1, 0) the blend is (0.5, 0.5, 0), which has to be
    // normalised: both components become the square root of 0.5, about 0.707. The origin is simply
    // averaged to (5, 10, 15).
    const float h = std::sqrt(0.5f);
    // Frame 7 is held to the last frame, 1, and fraction 0 then takes the start frame alone. With
    // fraction 1 the end frame decides, so the start of -2 does not show in the result.
    struct Case {
        int model, start, end;
        float fraction;
        const char *tag;
        float origin[3];
        float forward[3], left[3];
    } cases[] = {
        {handle, 0, 1, 0.5f, "tag_weapon", {5, 10, 15}, {h, h, 0}, {-h, h, 0}},
        {handle, 0, 1, 0, "tag_weapon", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {handle, 7, 0, 0, "tag_weapon", {10, 20, 30}, {0, 1, 0}, {-1, 0, 0}},  // past the last frame
        {handle, -2, 1, 1, "tag_weapon", {10, 20, 30}, {0, 1, 0}, {-1, 0, 0}},
        {handle, 0, 1, 0.5f, "TAG_WEAPON", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},   // names compare case-sensitively
        {handle, 0, 1, 0.5f, "tag_none", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {sprite, 0, 1, 0.5f, "tag_weapon", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {999, 0, 1, 0.5f, "tag_weapon", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        TagOrientation tag;
        // Every float starts as a huge number, so a field that LerpModelTag leaves unwritten fails
        // the comparison, also in the cases that expect the identity.
        std::memset(&tag, 0x7f, sizeof tag);
        re->LerpModelTag(&tag, c.model, c.start, c.end, c.fraction, c.tag);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(tag.origin[k], c.origin[k], 1e-4) << c.tag << " " << c.start << " " << k;
            EXPECT_NEAR(tag.axis[0][k], c.forward[k], 1e-4) << c.tag << " " << c.start << " " << k;
            EXPECT_NEAR(tag.axis[1][k], c.left[k], 1e-4) << c.tag << " " << c.start << " " << k;
            EXPECT_NEAR(tag.axis[2][k], k == 2 ? 1 : 0, 1e-4) << c.tag << " " << c.start << " " << k;
        }
    }
}

TEST_F(ModelTest, BoundsRadiusAndTikiHandleByModelKind) {
    files["models/t.md3"] = tools::WriteMd3(TaggedModel());
    PutPicture("sprites/dot.tga", {1, 2, 3, 255}, 8);
    PutText("scripts/sprites.shader", "sprites/big { spritescale 2 { map sprites/dot.tga } }");
    // The script has to be loaded before the sprites are registered, and the model handles are
    // taken after the reload.
    Reload();
    int md3 = Register("models/t.md3");
    int sprite = Register("sprites/dot.spr");
    int scaled = Register("sprites/big.spr");
    PrintCapture capture;
    EXPECT_EQ(Register("sprites/nothing.spr"), 0);
    ASSERT_GT(md3, 0);
    ASSERT_GT(sprite, 0);
    ASSERT_GT(scaled, 0);
    // The sprites' half width is half the picture's 8 pixels times the scale: 4, and 8 with
    // spritescale 2. Their radius is that half width and not the distance to a corner, while the
    // MD3 radius does reach its farthest corner.
    struct Case {
        int model;
        float mins[3], maxs[3], radius;
    } cases[] = {
        // Frame 0 spans x -4..4, y -3..3, z 2: the farthest corner is (4, 3, 2).
        {md3, {-4, -3, 2}, {4, 3, 2}, std::sqrt(29.0f)},
        {sprite, {-4, -4, 0}, {4, 4, 0}, 4},
        {scaled, {-8, -8, 0}, {8, 8, 0}, 8},
        {0, {0, 0, 0}, {0, 0, 0}, 0},
        {5000, {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        float mins[3], maxs[3];
        re->ModelBoundingBox(c.model, mins, maxs);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(mins[k], c.mins[k]) << c.model;
            EXPECT_FLOAT_EQ(maxs[k], c.maxs[k]) << c.model;
        }
        EXPECT_NEAR(re->ModelBoundingRadius(c.model), c.radius, 1e-4) << c.model;
        // None of these handles, valid or not, belongs to a TIKI model, so -1 is expected
        // throughout.
        EXPECT_EQ(re->GetModelTiki(c.model), -1) << c.model;
    }
}

// The shader each surface is queued with, in queue order.
std::vector<RenderShader *> QueuedShaders(SceneEntity &entity, ModelRecord *model) {
    // The queue may already hold surfaces. Remembering its length lets the function report what
    // this call added and then take it off again, so the cases do not build on each other.
    int first = tr.numDrawSurfs;
    R_AddMD3Surfaces(&entity, model);
    std::vector<RenderShader *> out;
    for (int i = first; i < tr.numDrawSurfs; i++) {
        // The upper 10 bits of the sort key hold the shader's place in sortedShaders plus 1. A key
        // of 0 therefore names no shader and becomes nullptr, which no expected list contains.
        uint32_t key = backEndData[tr.smpFrame]->drawSurfs[i].sort >> 22;
        out.push_back(key > 0 ? trShaders.sortedShaders[key - 1] : nullptr);
    }
    tr.numDrawSurfs = first;
    return out;
}

TEST_F(ModelTest, SurfaceShaderBySkinNumberCustomSkinCustomShaderAndShadowPasses) {
    files["models/t.md3"] = tools::WriteMd3(TaggedModel());
    PutText("skins/tagsonly.skin", "tag_weapon,\n");
    PutText("skins/body.skin", "body,textures/d\n");
    int handle = Register("models/t.md3");
    ASSERT_GT(handle, 0);
    int emptySkin = re->RegisterSkin("skins/tagsonly.skin");
    int bodySkin = re->RegisterSkin("skins/body.skin");
    ASSERT_GT(bodySkin, 0);
    // The shaders are compared by address, so the test must acquire the very ones that the surface
    // and the skin resolve to.
    RenderShader *a = R_AcquireShader("textures/a", -1, 1, 1, 1), *b = R_AcquireShader("textures/b", -1, 1, 1, 1),
                 *c = R_AcquireShader("textures/c", -1, 1, 1, 1), *d = R_AcquireShader("textures/d", -1, 1, 1, 1);
    // No view has been set up for these entities, so culling is turned off to keep it from
    // deciding what is queued.
    renderer_test::Set("r_nocull", "1");
    RenderShader *stencil = trShaders.stencilShadowShader, *projected = trShaders.projectionShadowShader;
    ASSERT_NE(stencil, nullptr);
    ASSERT_NE(projected, nullptr);
    const int caster = RFX_SHADOW_CASTER;
    // The surface has three shaders and the skin number is reduced to 0..2: 4 gives 1, -1 gives 2,
    // and -4 leaves -1 in C++, which is raised to 2. The stencil pass needs cg_shadows 2 and the
    // projected pass 3, each with its own flag and the caster flag.
    struct Case {
        int skinNum, customSkin, customShader, renderfx;
        std::vector<RenderShader *> queued;
        const char *shadows = "1";
    } cases[] = {
        {0, 0, 0, 0, {a}},
        {4, 0, 0, 0, {b}},
        {-1, 0, 0, 0, {c}},               // a non-negative remainder
        {-4, emptySkin, 0, 0, {c}},       // a skin without surfaces is no skin
        {0, bodySkin, 0, 0, {d}},
        {0, bodySkin, c->index, 0, {c}},  // the custom shader first
        {0, 0, 0, RFX_MIRROR_ONLY, {}},   // the viewer's own model outside a mirror
        {0, 0, 0, RFX_STENCIL_SHADOW | caster, {stencil, a}, "2"},
        {0, 0, 0, RFX_STENCIL_SHADOW | caster | RFX_DEPTH_HACK, {a}, "2"},
        {0, 0, 0, RFX_STENCIL_SHADOW, {a}, "2"},
        {0, 0, 0, RFX_STENCIL_SHADOW | caster | RFX_MIRROR_ONLY, {}, "2"},
        {0, 0, 0, RFX_PROJECTED_SHADOW | caster, {projected, a}, "3"},
        {0, 0, 0, RFX_PROJECTED_SHADOW | caster | RFX_MIRROR_ONLY, {projected}, "3"},  // only its shadow
        {0, 0, 0, RFX_STENCIL_SHADOW | caster, {a}, "3"},
    };
    for (const Case &k : cases) {
        SceneEntity entity{};
        RefEntity e{};
        e.hModel = handle;
        e.skinNum = k.skinNum;
        e.customSkin = k.customSkin;
        e.customShader = k.customShader;
        e.renderfx = k.renderfx;
        for (int i = 0; i < 3; i++)
            e.axis[i][i] = 1;
        // The scene entity holds the RefEntity as raw bytes, so it is filled by a copy after all
        // the fields have been set.
        std::memcpy(entity.refEntity, &e, sizeof e);
        renderer_test::Set("cg_shadows", k.shadows);
        EXPECT_EQ(QueuedShaders(entity, R_GetModelByHandle(handle)), k.queued) << k.skinNum << " " << k.customSkin;
        // Shaders made from a picture alone are lit by the entity's light: it is computed.
        EXPECT_EQ(entity.lightingCalculated, 1) << k.skinNum << " " << k.customSkin;
    }
    renderer_test::Set("r_nocull", "0");
    renderer_test::Set("cg_shadows", "1");
}

TEST_F(ModelTest, TheBackEndSkipsASurfaceThatFillsAWholeBatch) {
    // 1000 vertices pass registration but no batch holds them.
    tools::Md3ModelDesc model = TaggedModel("big", 1000);
    files["models/full.md3"] = tools::WriteMd3(model);
    int handle = Register("models/full.md3");
    ASSERT_GT(handle, 0);
    const auto *md3 = static_cast<const Md3Header *>(Record(handle)->md3[0]);
    SceneEntity entity{};
    backEnd.currentEntity = &entity;
    RB_BeginBatch(trShaders.defaultShader, 0);
    PrintCapture capture;
    EXPECT_NO_THROW(RB_TessMD3(ModelAt<Md3Surface>(md3, md3->ofsSurfaces)));
    // A refused surface must leave nothing behind, neither some of its vertices nor a raised
    // count, as the batch goes on to be used for others.
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_NE(capture.Take().find("RB_TessMD3: surface 'big' does not fit a batch, skipped\n"), std::string::npos);
    // entity ends with this test, so the global must stop pointing at it first.
    backEnd.currentEntity = &worldEntity;
}

// Skinning vertices of mixed weight counts in one run: each position is the weighted sum of its
// bones' transforms of the offsets, each normal the weighted sum of the rotated normal, and the
// walk ends just past the last vertex's weights.
TEST(Md4Skinning, MixedWeightCountsMatchTheWeightedSums) {
    // The three matrices differ in every row, so mixing up bones, rows or columns changes the
    // result. Bone 1, row 2, for example, is (0.5, 0.5, 1.5, 30.5). They are not pure rotations,
    // which does not matter for a weighted sum.
    float bones[3][3][4];
    for (int b = 0; b < 3; b++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                bones[b][r][c] = (r == c ? 1.0f + 0.5f * static_cast<float>(b) : 0.25f * static_cast<float>(b + 1)) +
                                 (c == 3 ? 10.0f * static_cast<float>(b + r) : 0.0f);
    // The order mixes the counts on purpose: a shortcut for single weights must still apply a
    // weight of 0.5, must cope with a vertex without weights, which lands on zero, and must work
    // again after longer vertices.
    struct Case {
        const char *what;
        std::vector<Md4Weight> weights;
    } cases[] = {
        {"one whole weight", {{1, 1.0f, {1, 2, 3}}}},
        {"one half weight", {{2, 0.5f, {-4, 0, 2}}}},
        {"no weights", {}},
        {"two weights", {{0, 0.25f, {1, 1, 1}}, {2, 0.75f, {0, -3, 5}}}},
        {"four weights", {{0, 0.1f, {1, 0, 0}}, {1, 0.2f, {0, 1, 0}}, {2, 0.3f, {0, 0, 1}}, {1, 0.4f, {2, 2, 2}}}},
        {"one whole weight after several", {{0, 1.0f, {7, -1, 0.5f}}}},
    };
    // Builds the packed layout that the skinning code walks: each vertex is followed directly by
    // its own weights, so the distance to the next vertex depends on numWeights and indexing by
    // sizeof(Md4Vertex) would not work.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < std::size(cases); i++) {
        Md4Vertex vertex{};
        vertex.normal[0] = 0.6f;
        vertex.normal[2] = 0.8f;
        vertex.st[0] = static_cast<float>(i);
        vertex.st[1] = -static_cast<float>(i);
        vertex.numWeights = static_cast<int>(cases[i].weights.size());
        const auto *p = reinterpret_cast<const uint8_t *>(&vertex);
        bytes.insert(bytes.end(), p, p + sizeof vertex);
        for (const Md4Weight &w : cases[i].weights) {
            const auto *q = reinterpret_cast<const uint8_t *>(&w);
            bytes.insert(bytes.end(), q, q + sizeof w);
        }
    }
    const int count = static_cast<int>(std::size(cases));
    // Four floats per vertex match the output strides, including the two pairs of st. The starting
    // value of -1 makes a vertex that was skipped stand out.
    std::vector<float> xyz(4 * count, -1), normal(4 * count, -1), st(4 * count, -1);
    const Md4Vertex *end = R_SkinMD4Vertices(reinterpret_cast<const Md4Vertex *>(bytes.data()), count, bones,
                                             reinterpret_cast<float (*)[4]>(xyz.data()),
                                             reinterpret_cast<float (*)[4]>(normal.data()),
                                             reinterpret_cast<float (*)[2][2]>(st.data()));
    // The walk must use each vertex's own weight count to get here. A wrong step anywhere would
    // end at another address.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(end), bytes.data() + bytes.size());
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].what);
        const float n[3] = {0.6f, 0, 0.8f};
        for (int r = 0; r < 3; r++) {
            // The reference repeats the sum in double precision. The bone's translation, m[3],
            // enters the position but not the normal, and the blended normal is not brought back
            // to unit length.
            double position = 0, turned = 0;
            for (const Md4Weight &w : cases[i].weights) {
                const float *m = bones[w.boneIndex][r];
                position += w.weight * (m[0] * w.offset[0] + m[1] * w.offset[1] + m[2] * w.offset[2] + m[3]);
                turned += w.weight * (m[0] * n[0] + m[1] * n[1] + m[2] * n[2]);
            }
            EXPECT_NEAR(xyz[4 * i + r], position, 1e-4) << r;
            EXPECT_NEAR(normal[4 * i + r], turned, 1e-5) << r;
        }
        // The texture coordinates carry the vertex number, so a shifted or swapped vertex shows
        // up. The first of the two pairs is the one checked.
        EXPECT_EQ(st[4 * i], static_cast<float>(i));
        EXPECT_EQ(st[4 * i + 1], -static_cast<float>(i));
    }
}

}  // namespace
