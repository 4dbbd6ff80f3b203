// Binary model and animation files: registration by name, handles, reference counts, the
// loaders' limits and messages, and the checks that keep damaged files out of the caches.
#include "tiki/tiki_local.h"

#include "tiki_assets.h"
#include "tiki_fixture.h"

namespace tiki_test {
namespace {

namespace fx = tools::fixtures;

// The skeleton and animation caches outlive a single test, so they are reset on both sides of each
// one. The exact handles and counts expected below, such as handle 0 or one loaded file, depend on
// starting with empty caches.
class TikiFilesTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        ResetTiki();
    }
    // Undoes SetUp in reverse: the caches are emptied while the base fixture is still in place.
    void TearDown() override {
        ResetTiki();
        TikiTest::TearDown();
    }
};

TEST_F(TikiFilesTest, NamesInAnotherCaseShareOneSlot) {
    WriteGameFile("models/x/body.skl", tools::WriteSkl(fx::ChainSkeleton(3)));
    int a = TIKI_RegisterSkel("models/x/body.skl");
    // The file was written under the lower-case name; this call must find the slot already taken
    // by the first one, so the handle matches and the load count stays at 1.
    int b = TIKI_RegisterSkel("MODELS/X/Body.SKL");
    ASSERT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(tikiSkelCache.numLoaded, 1);
    ASSERT_NE(TIKI_GetSkel(a), nullptr);
    EXPECT_EQ(TIKI_GetSkel(a)->numBones, 3);
}

TEST_F(TikiFilesTest, OversizedSurfacesLoadWithAWarning) {
    Bytes skl = tools::WriteSkl(fx::ChainSkeleton(3));
    // The header holds the offset of the first surface at byte 84. Offsets inside a surface count
    // from the start of that surface, not of the file, which is why surf is subtracted from each
    // position below.
    const int surf = GetI32(skl, 84);
    // 2001 triangles of vertex 0, then 1001 vertices without weights and their collapse map,
    // appended after the surface and pointed to from it.
    const int tris = int(skl.size()) - surf;
    // A triangle is three 32-bit indices, 12 bytes. The added bytes are zero, so each index names
    // vertex 0 and passes the range check.
    skl.resize(skl.size() + 2001 * 12);
    const int verts = int(skl.size()) - surf;
    // A vertex takes 24 bytes before its weights, and its weight count sits at byte 20. Zero there
    // means that no weights follow, so the vertices can be packed at 24 bytes each.
    skl.resize(skl.size() + 1001 * 24);
    const int collapse = int(skl.size()) - surf;
    skl.resize(skl.size() + 1001 * 4);
    // Both counts are one past their limits of 2000 triangles and 1000 vertices. Unlike the bone
    // limit, these limits print a warning and the file still gets a valid handle.
    PutI32(skl, surf + 68, 2001);
    PutI32(skl, surf + 72, 1001);
    PutI32(skl, surf + 80, tris);
    PutI32(skl, surf + 84, verts);
    PutI32(skl, surf + 88, collapse);
    WriteGameFile("big.skl", skl);
    EXPECT_GE(TIKI_RegisterSkel("big.skl"), 0);
    const std::string printed = Take();
    EXPECT_NE(printed.find("TIKI_LoadSkel: big.skl has more than 1000 verts on a surface (1001)"), std::string::npos);
    EXPECT_NE(printed.find("TIKI_LoadSkel: big.skl has more than 2000 triangles on a surface (2001)"), std::string::npos);
}

// A name the slot could not keep whole is refused instead of taking a new slot at every call.
TEST_F(TikiFilesTest, NamesLongerThanTheSlotAreRefused) {
    // 7 + 90 + 5 gives 102 characters, past the 95 a slot can hold. The file itself is valid, so
    // the name is the sole ground for refusal.
    std::string name = "models/" + std::string(90, 'n') + ".skan";
    WriteGameFile(name, tools::WriteSkan(fx::ChainAnimation(2, 2)));
    EXPECT_EQ(TIKI_RegisterAnim(name.c_str()), -1);
    // Repeating the call shows that the first attempt left nothing behind: highest is still -1
    // afterwards, meaning no slot was handed out.
    EXPECT_EQ(TIKI_RegisterAnim(name.c_str()), -1);
    EXPECT_NE(Take().find("TIKI_RegisterAnim: name " + name + " is longer than 95 characters\n"), std::string::npos);
    EXPECT_EQ(tikiAnimCache.numLoaded, 0);
    EXPECT_EQ(tikiAnimCache.highest, -1);
}

TEST_F(TikiFilesTest, HandlesAboveTheHighestSlotAreOutOfRange) {
    WriteGameFile("a.skan", tools::WriteSkan(fx::ChainAnimation(2, 2)));
    int h = TIKI_RegisterAnim("a.skan");
    ASSERT_EQ(h, 0);
    Take();
    EXPECT_EQ(TIKI_GetAnim(1), nullptr);  // below the cache size, above the highest handed out
    EXPECT_NE(Take().find("TIKI_GetAnim: handle 1 out of range\n"), std::string::npos);
    EXPECT_EQ(TIKI_GetSkel(-1), nullptr);
    EXPECT_NE(Take().find("TIKI_GetSkel: handle -1 out of range\n"), std::string::npos);
    // This drops the single reference, so the data goes, but the slot keeps its name and highest
    // does not shrink. That is why the handle now gives the NULL pointer message with the file
    // name, not the out of range one.
    TIKI_FreeAnim(h);
    EXPECT_EQ(TIKI_GetAnim(h), nullptr);
    EXPECT_NE(Take().find("TIKI_GetAnim: NULL pointer for a.skan\n"), std::string::npos);
    TIKI_FreeAnim(h);
    EXPECT_NE(Take().find("TIKI_FreeAnim: NULL pointer for a.skan\n"), std::string::npos);
}

TEST_F(TikiFilesTest, AHundredBonesLoadAndAHundredAndOneFail) {
    Bytes skl = tools::WriteSkl(fx::ChainSkeleton(100));
    WriteGameFile("b100.skl", skl);
    EXPECT_GE(TIKI_RegisterSkel("b100.skl"), 0);
    // Byte 76 of a skeleton is its bone count. No bone is added to the data, and the message
    // expected is the limit's, not one about damage.
    PutI32(skl, 76, 101);
    WriteGameFile("b101.skl", skl);
    Take();
    EXPECT_EQ(TIKI_RegisterSkel("b101.skl"), -1);
    EXPECT_NE(Take().find("TIKI_LoadSkel: b101.skl has more than 100 bones (101)\n"), std::string::npos);
    // The 100-bone skeleton stays loaded; the refused file neither adds to the count nor disturbs
    // it.
    EXPECT_EQ(tikiSkelCache.numLoaded, 1);
}

TEST_F(TikiFilesTest, AnimationLimitsAndHeaders) {
    Bytes skan = tools::WriteSkan(fx::ChainAnimation(100, 1));
    Bytes many = skan;
    // In this format byte 76 holds the frame count and byte 80 the bone count. Each bone takes 16
    // bytes in a frame, so the 20 extra bones need 20 * 16 more bytes.
    PutI32(many, 80, 120);
    many.resize(many.size() + 20 * 16);  // the frame of 120 bones still lies inside the file
    WriteGameFile("many.skan", many);
    EXPECT_EQ(TIKI_RegisterAnim("many.skan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnimSkel: many.skan has more than 100 bones (120)"), std::string::npos);
    // Counts whose frame size times frame count passes the 64-bit range once slipped through the
    // bounds check and were walked out of bounds; they are refused by the bone limit first, and
    // the frame check no longer multiplies the two out.
    Bytes huge = skan;
    // At 16 bytes a bone, one frame is about 20.1 billion bytes; times 917 million frames that is
    // about 1.84e19, twice what a signed 64-bit integer can hold.
    PutI32(huge, 80, 1257538764);
    PutI32(huge, 76, 916807923);
    WriteGameFile("huge.skan", huge);
    EXPECT_EQ(TIKI_RegisterAnim("huge.skan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnimSkel: huge.skan has more than 100 bones (1257538764)"), std::string::npos);
    Bytes longRun = skan;
    // The bone count stays at a legal 100, so this file gets past the bone limit and the frame
    // check itself has to refuse it.
    PutI32(longRun, 76, 0x7fffffff);
    WriteGameFile("long.skan", longRun);
    EXPECT_EQ(TIKI_RegisterAnim("long.skan"), -1);
    EXPECT_NE(Take().find("long.skan is damaged (frames outside the file)"), std::string::npos);

    Bytes none = skan;
    PutI32(none, 76, 0);
    WriteGameFile("none.skan", none);
    EXPECT_EQ(TIKI_RegisterAnim("none.skan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnimSkel: anim none.skan has no frames\n"), std::string::npos);

    Bytes tan = tools::WriteTan(fx::TaggedQuad(2));
    // The frame count is at byte 72 here, not 76 as in the other animation format; byte 76 holds
    // the tag count.
    PutI32(tan, 72, 0);
    WriteGameFile("none.tan", tan);
    EXPECT_EQ(TIKI_RegisterAnim("none.tan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnimTan: anim none.tan has no frames\n"), std::string::npos);

    Bytes other = skan;
    // The first four bytes select the loader. Read as a little-endian integer, "MD3X" is
    // 0x5833444D, the 1479754829 in the message.
    std::memcpy(other.data(), "MD3X", 4);
    WriteGameFile("other.skan", other);
    EXPECT_EQ(TIKI_RegisterAnim("other.skan"), -1);
    EXPECT_NE(Take().find("has wrong header (1479754829 should be 541999444 or 1312901971)\n"), std::string::npos);

    Bytes version = skan;
    PutI32(version, 4, 2);
    WriteGameFile("v2.skan", version);
    EXPECT_EQ(TIKI_RegisterAnim("v2.skan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnimSkel: v2.skan has wrong version (2 should be 3)\n"), std::string::npos);

    EXPECT_EQ(TIKI_RegisterAnim("absent.skan"), -1);
    EXPECT_NE(Take().find("TIKI_LoadAnim: Could not load absent.skan\n"), std::string::npos);
    EXPECT_EQ(TIKI_RegisterSkel("absent.skl"), -1);
    EXPECT_NE(Take().find("TIKI_LoadSkel: Could not load absent.skl\n"), std::string::npos);
    EXPECT_EQ(tikiAnimCache.numLoaded, 0);
}

TEST_F(TikiFilesTest, ErrorsShowAMessageBoxAtDeveloperTwo) {
    std::string boxed;
    // The lambda captures nothing, so it reaches the local string through a static pointer.
    static std::string *sink = nullptr;
    sink = &boxed;
    tikiSeam.ErrorBox = [](const char *text) { *sink += text; };
    SetDeveloper(2);
    EXPECT_EQ(TIKI_RegisterSkel("absent.skl"), -1);
    EXPECT_EQ(boxed, "TIKI_LoadSkel: Could not load absent.skl\n");
    // At level 1 the error is still printed but no box appears, so boxed keeps just the earlier
    // text.
    SetDeveloper(1);
    TIKI_Error("plain %d\n", 5);
    EXPECT_EQ(boxed, "TIKI_LoadSkel: Could not load absent.skl\n");
    EXPECT_NE(Take().find("plain 5\n"), std::string::npos);
}

// Damaged files are refused before a slot takes them: every offset, count and index is checked
// against the file, bone parents must come first and vertex animations carry at most 16 tags.
TEST_F(TikiFilesTest, DamagedFilesAreRefusedAndLeaveTheSlotFree) {
    const Bytes skl = tools::WriteSkl(fx::ChainSkeleton(3));
    const int surf = GetI32(skl, 84);
    const Bytes tan = tools::WriteTan(fx::TaggedQuad(2));
    const int tanSurf = GetI32(tan, 104);
    const Bytes skan = tools::WriteSkan(fx::ChainAnimation(3, 2));
    struct Case {
        const char *what;
        Bytes data;
        bool anim;
    };
    std::vector<Case> cases;
    // The bytes are taken by value, so each case damages its own copy and the valid originals stay
    // intact.
    auto patched = [](Bytes b, size_t at, int32_t v) {
        PutI32(b, at, v);
        return b;
    };
    cases.push_back({"bones outside the file", patched(skl, 80, int32_t(skl.size())), false});
    // Byte 72 of a bone is its parent. Bone 0 is given parent 2, which comes after it.
    cases.push_back({"bone parent not before its bone", patched(skl, GetI32(skl, 80) + 72, 2), false});
    cases.push_back({"surface outside the file", patched(skl, 84, 1 << 30), false});
    cases.push_back({"triangle index out of range", patched(skl, surf + GetI32(skl, surf + 80), 4), false});
    // 2^28 triangles of 12 bytes come to 3221225472 bytes, more than a signed 32-bit size can
    // hold, so the check must not wrap.
    cases.push_back({"triangles outside the file", patched(skl, surf + 68, 1 << 28), false});
    cases.push_back({"collapse index out of range", patched(skl, surf + GetI32(skl, surf + 88) + 4, 9), false});
    // Three bones have indices 0 to 2, making 3 the first invalid one.
    cases.push_back({"weight bone out of range", patched(skl, surf + GetI32(skl, surf + 84) + 24, 3), false});
    cases.push_back({"weights outside the file", patched(skl, surf + GetI32(skl, surf + 84) + 20, 1 << 29), false});
    cases.push_back({"more than 16 tags", patched(tan, 76, 17), true});
    // The tag starts 8 bytes before the end of the file, so its start is inside and its end is
    // not.
    cases.push_back({"tag outside the file", patched(tan, 108, int32_t(tan.size()) - 8), true});
    cases.push_back({"frames outside the file", patched(tan, 100, -4), true});
    cases.push_back({"vertices outside the file", patched(tan, tanSurf + 96, int32_t(tan.size())), true});
    // The third index of the first triangle becomes -1, covering the lower bound as well as the
    // upper.
    cases.push_back({"triangle index out of range", patched(tan, tanSurf + GetI32(tan, tanSurf + 84) + 8, -1), true});
    Bytes truncated = skan;
    truncated.resize(truncated.size() - 4);
    cases.push_back({"frames outside the file", truncated, true});
    // Forty bytes end before the count fields, so the header's size has to be checked before they
    // are read.
    cases.push_back({"header outside the file", Bytes(skan.begin(), skan.begin() + 40), true});

    for (size_t i = 0; i < cases.size(); ++i) {
        // The index keeps names distinct where two cases share a description. Both animation
        // formats use one extension, as the header decides between them.
        std::string name = "bad" + std::to_string(i) + (cases[i].anim ? ".anim" : ".skl");
        WriteGameFile(name, cases[i].data);
        Take();
        int h = cases[i].anim ? TIKI_RegisterAnim(name.c_str()) : TIKI_RegisterSkel(name.c_str());
        EXPECT_EQ(h, -1) << cases[i].what;
        EXPECT_NE(Take().find(std::string(name) + " is damaged (" + cases[i].what + ")"), std::string::npos)
            << cases[i].what;
    }
    EXPECT_EQ(tikiSkelCache.numLoaded, 0);
    EXPECT_EQ(tikiAnimCache.numLoaded, 0);
    // The slot that was tried stays free for the next file.
    WriteGameFile("good.skl", skl);
    // Handle 0 after eight refused skeletons shows that none of them used up a slot.
    EXPECT_EQ(TIKI_RegisterSkel("good.skl"), 0);
}

}  // namespace
}  // namespace tiki_test
