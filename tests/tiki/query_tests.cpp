// Queries by handle: frame and init command lists, the weighted animation pick, timing,
// movement, bounds, surfaces, tags, their failure values and messages, and the ModelInfo dump.
#include "tiki/tiki_local.h"

#include "tiki_assets.h"
#include "tiki_fixture.h"

#include <cstdlib>
#include <map>

namespace tiki_test {
namespace {

namespace fx = tools::fixtures;

// Checks the handle-based queries against two models registered afresh for each test: quad, a
// vertex-animation definition whose text SetUp composes, and chain, a skeletal one from the shared
// model files. A test calls queries, compares the results, then searches the printed text from
// Take(). Take() also empties the capture, so a message check covers just the calls made since the
// previous Take(). SetUp resets the TIKI state once the base fixture is running, and TearDown
// resets it again before the base shuts down.
class TikiQueryTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        ResetTiki();
        for (const tools::PakMember &m : fx::TikiModelFiles()) WriteGameFile(m.name, m.data);
        WriteGameFile("models/q/ten.tan", tools::WriteTan(fx::TaggedQuad(10)));
        // Only act carries frame commands. Frame 5 is written ahead of frame 2 so that file order
        // and frame order differ.
        std::string anims = "act ten.tan\n{\nclient\n{\nevery tick\n5 five\nexit bye\n2 two\nentry hello\n}\n}\n";
        // The padding keeps file order and alphabetical order the same. With act at index 0, run00
        // to run19 take 1 to 20 and run_back takes 21.
        for (int i = 0; i < 20; ++i) anims += "run" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " ten.tan\n";
        // As the twenty-first name starting with run, this lies beyond the sixteen candidates of a
        // pick; its weight of 100 would dominate the counts if it were let in.
        anims += "run_back ten.tan weight 100\n";
        std::string init;
        // One command more than the 128 a list holds, to reach the overflow path.
        for (int i = 0; i < 129; ++i) init += "cmd" + std::to_string(i) + " x\n";
        WriteGameFile("models/q/q.tik", "TIKI\nsetup\n{\nscale 2\n}\ninit\n{\nserver\n{\n" + init + "}\n}\nanimations\n{\n" +
                                            anims + "}\n");
        quad = TIKI_RegisterTiki("models/q/q.tik");
        chain = TIKI_RegisterTiki("models/test/chain.tik");
        ASSERT_GE(quad, 0);
        ASSERT_GE(chain, 0);
        // Drops what registration printed, so that each test sees only its own messages.
        Take();
    }
    void TearDown() override {
        ResetTiki();
        TikiTest::TearDown();
    }
    // Copies the first word of each command, so the result stays valid when the same list is
    // filled by the next query.
    std::vector<std::string> FirstArgs(const tikicmdlist_t &list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; ++i) out.push_back(list.cmds[i].args[0]);
        return out;
    }
    TikiHandle quad = -1, chain = -1;
};

using Words = std::vector<std::string>;

TEST_F(TikiQueryTest, FrameCommandsListEveryFrameCommandsInFileOrder) {
    tikicmdlist_t list;
    // Frame 5 matches both "every" and "5", while "2 two" is left out; frame 3 below matches
    // "every" alone.
    EXPECT_TRUE(TIKI_Frame_Commands_Client(quad, 0, 5, &list));
    EXPECT_EQ(FirstArgs(list), (Words{"tick", "five"}));
    EXPECT_TRUE(TIKI_Frame_Commands_Client(quad, 0, 3, &list));
    EXPECT_EQ(FirstArgs(list), Words{"tick"});
    // The exit and entry pseudo-frames select only their own commands; "every" does not apply to
    // them.
    EXPECT_TRUE(TIKI_Frame_Commands_Client(quad, 0, TIKI_FRAME_EXIT, &list));
    EXPECT_EQ(FirstArgs(list), Words{"bye"});
    EXPECT_TRUE(TIKI_Frame_Commands_Client(quad, 0, TIKI_FRAME_ENTRY, &list));
    EXPECT_EQ(FirstArgs(list), Words{"hello"});
    EXPECT_TRUE(TIKI_Frame_Commands_Client(quad, 0, 50, &list));  // the frame is not checked
    // The list still holds tick from the call above, so the count of 0 shows that a failing query
    // empties it.
    EXPECT_FALSE(TIKI_Frame_Commands_Server(quad, 0, 5, &list));
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(TIKI_Anim_HasClientCommands(quad, 0));
    EXPECT_FALSE(TIKI_Anim_HasServerCommands(quad, 0));
    EXPECT_FALSE(TIKI_Frame_Commands_Client(quad, 99, 0, &list));
    EXPECT_NE(Take().find("TIKI_Frame_Commands_Client: Anim 99 out of range for models/q/q.tik.\n"), std::string::npos);

    // Overflow returns 0, yet the list keeps the first 128 commands, cmd0 to cmd127; only cmd128
    // is lost.
    EXPECT_EQ(TIKI_InitCommands_Server(quad, &list), 0);
    EXPECT_EQ(list.count, 128);
    EXPECT_STREQ(list.cmds[127].args[0], "cmd127");
    EXPECT_NE(Take().find("TIKI_InitCommands_Server: Too many cmds for models/q/q.tik\n"), std::string::npos);
    // Having no client init commands counts as success with an empty list, unlike the frame
    // queries, which return false when nothing matches.
    EXPECT_EQ(TIKI_InitCommands_Client(quad, &list), 1);
    EXPECT_EQ(list.count, 0);
}

TEST_F(TikiQueryTest, WeightedPickTakesTheFirstSixteenCandidates) {
    std::srand(99);
    std::map<int, int> seen;
    // The name works as a case-insensitive prefix, so RUN matches 21 animations, of which sixteen
    // may be picked.
    for (int i = 0; i < 3200; ++i) seen[TIKI_Anim_PickWeighted(quad, "RUN")]++;
    EXPECT_EQ(seen.size(), 16u);
    // The map is ordered by index, so sixteen distinct keys running from run00 to run15 leave no
    // room for any other animation.
    EXPECT_EQ(seen.begin()->first, TIKI_Anim_IndexOfName(quad, "run00"));
    EXPECT_EQ(seen.rbegin()->first, TIKI_Anim_IndexOfName(quad, "run15"));
    // 3200 picks over sixteen equal weights average 200 each; the margin of 70 leaves room for
    // random spread.
    for (const auto &[anim, count] : seen) EXPECT_NEAR(count, 200, 70) << anim;
    // An empty name is refused, although as a prefix it would match everything.
    EXPECT_EQ(TIKI_Anim_PickWeighted(quad, ""), -1);
    EXPECT_EQ(TIKI_Anim_PickWeighted(quad, "zzz"), -1);
    // The limit counts matches, not indices: run_b matches run_back alone, so index 21 can be
    // picked here.
    EXPECT_EQ(TIKI_Anim_PickWeighted(quad, "run_b"), TIKI_Anim_IndexOfName(quad, "run_back"));
    EXPECT_EQ(TIKI_Anim_IndexOfName(quad, "RUN_BACK"), 21);
    EXPECT_EQ(TIKI_Anim_IndexOfName(quad, "nothing"), -1);
}

TEST_F(TikiQueryTest, TimingMovementAndBounds) {
    EXPECT_EQ(TIKI_AnimCount(chain), 2);
    EXPECT_EQ(TIKI_TagCount(chain), 3);
    EXPECT_EQ(TIKI_SurfaceCount(chain), 1);
    EXPECT_EQ(TIKI_Anim_NumFrames(chain, 1), 8);
    EXPECT_FLOAT_EQ(TIKI_Frame_Time(chain, 0, 500), 0.1f);  // skeletal: the file's frame time, unchecked
    EXPECT_FLOAT_EQ(TIKI_Frame_Time(quad, 0, 3), 0.1f);
    // The file has frames 0 to 9, so 10 is the first bad one; unlike the skeletal query above, the
    // vertex one checks it.
    EXPECT_EQ(TIKI_Frame_Time(quad, 0, 10), 0);
    EXPECT_NE(Take().find("TIKI_Frame_Time: Frame 10 out of range models/q/q.tik.\n"), std::string::npos);
    float d[3];
    TIKI_Frame_Delta(chain, 0, 1, d);
    EXPECT_FLOAT_EQ(d[0], 2);
    TIKI_Anim_AbsoluteDelta(chain, 1, d);
    EXPECT_FLOAT_EQ(d[0], 16);  // eight frames of 2
    TIKI_Anim_Delta(quad, 0, d);
    float raw[3];
    // Reads the unscaled delta straight from the loaded file, to compare it with the scaled one
    // the query returned.
    const auto *tan = static_cast<const tanfile_t *>(TIKI_GetAnim(TIKI_DefAnim(TIKI_GetTiki(quad), 0)->animHandle));
    std::memcpy(raw, tan->totalDelta, sizeof raw);
    EXPECT_FLOAT_EQ(d[2], raw[2] * 2);  // the definition's scale 2
    TIKI_Frame_Delta(chain, 0, 4, d);
    EXPECT_NE(Take().find("TIKI_Frame_Delta: Frame 4 out of range for models/test/chain.tik.\n"), std::string::npos);
    EXPECT_FLOAT_EQ(TIKI_Frame_Radius(chain, 0, 0), 24);
    // The 7s are markers: the first call must overwrite them, and the failing call further down
    // must not.
    float mins[3] = {7, 7, 7}, maxs[3];
    TIKI_Frame_Bounds(chain, 0, 0, 0.5f, mins, maxs);
    EXPECT_FLOAT_EQ(mins[0], -8);
    EXPECT_FLOAT_EQ(maxs[2], 12);
    mins[0] = 7;
    TIKI_Frame_Bounds(chain, 0, 9, 1, mins, maxs);
    EXPECT_FLOAT_EQ(mins[0], 7);  // left untouched
    EXPECT_EQ(TIKI_Anim_CrossblendTime(chain, 0), 200);
    EXPECT_EQ(TIKI_Anim_Flags(chain, 1), TIKI_ANIM_DELTADRIVEN);
    EXPECT_GT(TIKI_ModelRadius(chain), 0);
}

TEST_F(TikiQueryTest, FailureValuesAndRangeMessages) {
    // The failing calls run while this array is being initialised, so their messages are all
    // printed before the loop starts. A new case needs only a row with its failure test and its
    // message.
    struct Case {
        bool failed;
        const char *message;
    } cases[] = {
        {TIKI_Anim_NameForNum(chain, 2) == nullptr, "TIKI_Anim_NameForNum: Anim 2 out of range for models/test/chain.tik.\n"},
        {TIKI_Anim_NumFrames(chain, -1) == 0, "TIKI_Anim_NumFrames: Anim -1 out of range for models/test/chain.tik.\n"},
        {TIKI_Anim_Time(chain, 5) == 0, "TIKI_Anim_Time: Anim 5 out of range for models/test/chain.tik.\n"},
        {TIKI_Anim_Flags(chain, 5) == 0, "TIKI_Anim_Flags: Anim 5 out of range for models/test/chain.tik.\n"},
        {TIKI_Surface_NumToName(chain, 1) == nullptr,
         "TIKI_Surface_NumToName: Surface 1 out of range for models/test/chain.tik.\n"},
        {TIKI_Surface_NumSkins(chain, -1) == 0, "TIKI_Surface_NumSkins: Surface -1 out of range for models/test/chain.tik.\n"},
        {TIKI_Tag_NumToName(chain, 3) == nullptr, "TIKI_Tag_NumToName: Tag 3 out of range for models/test/chain.tik.\n"},
        {TIKI_AnimCount(77) == 0, "TIKI_GetTiki: handle 77 out of range\n"},
        {TIKI_ValidateSkelFrame(TIKI_GetTiki(chain), 0, 4) == nullptr,
         "TIKI_ValidateSkelFrame: no such frame 4 in anim 0 for 'models/test/chain.tik'\n"},
        {TIKI_ValidateSkelFrame(TIKI_GetTiki(chain), 3, 0) == nullptr,
         "TIKI_ValidateSkelFrame: no such anim 3 for 'models/test/chain.tik'\n"},
        {TIKI_ValidateSkelFrame(TIKI_GetTiki(quad), 0, 0) == nullptr,
         "TIKI_ValidateSkelFrame: couldn't get anim 0 in 'models/q/q.tik'\n"},
    };
    // Taken once for all cases, because a second Take() would find the text already gone.
    const std::string printed = Take();
    for (const Case &c : cases) {
        EXPECT_TRUE(c.failed) << c.message;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.message;
    }
    EXPECT_STREQ(TIKI_Tag_NumToName(chain, 2), "bone2");
    EXPECT_EQ(TIKI_Tag_NameToNum(chain, "BONE1"), 1);
    EXPECT_STREQ(TIKI_Tag_NumToName(quad, 0), "tag_top");
    EXPECT_EQ(TIKI_Tag_NameToNum(quad, "Tag_Top"), 0);
    EXPECT_EQ(TIKI_Tag_NameToNum(quad, "none"), -1);
    EXPECT_EQ(TIKI_Surface_IndexOfName(chain, "BODY"), 0);
    EXPECT_STREQ(TIKI_Surface_NumToName(chain, 0), "body");
    EXPECT_EQ(TIKI_Surface_NumSkins(chain, 0), 1);
    // Left unset on purpose: the zeros below must come from the call, which clears the bounds on
    // failure where TIKI_Frame_Bounds leaves them alone.
    float mins[3], maxs[3];
    TIKI_ScaledBounds(-5, 1, mins, maxs);
    EXPECT_EQ(mins[0], 0);
    EXPECT_EQ(maxs[2], 0);
}

TEST_F(TikiQueryTest, ModelInfoDumpsAnimationsSurfacesAndBones) {
    ModelInfo(chain);
    std::string text = Take();
    EXPECT_NE(text.find("MODEL: models/test/chain.tik\nTotal Anims: 2\n"), std::string::npos);
    EXPECT_NE(text.find("   idle -> chain_anim : Frames 4 Time "), std::string::npos);
    EXPECT_NE(text.find("Surfaces:  1\n  Surface body Triangles 2 skins textures/test/wall\n"), std::string::npos);
    // Each bone line gives index, name and parent index, with -1 for the root.
    EXPECT_NE(text.find("Bones:  3\n  0 : bone0 -> -1\n  1 : bone1 -> 0\n"), std::string::npos);
    EXPECT_NE(text.find("Total Triangles:  2\n\nTotal Anims Size: "), std::string::npos);
    // The sum over both animations: 4 frames and 8 frames.
    EXPECT_NE(text.find("Total Number of Frames: 12\n"), std::string::npos);
    // A vertex model takes the other form of the dump, with a vertex count for the surface and
    // tags in place of bones.
    ModelInfo(TIKI_RegisterTiki("models/test/quad.tik"));
    text = Take();
    EXPECT_NE(text.find("  Surface quad Vertices 4 Triangles 2 skins textures/test/wall\nTags:  1\n  tag_top\n"),
              std::string::npos);
    ModelInfo(-1);
    EXPECT_NE(Take().find("ModelInfo: model not found.\n"), std::string::npos);
}

}  // namespace
}  // namespace tiki_test
