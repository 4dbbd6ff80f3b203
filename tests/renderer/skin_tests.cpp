// Skins: the ".skin" reader (pairs, tag lines, comments, quotes, letter case), one-shader skins,
// refusals and limits, the table across registration sequences, lookups and the skin list.
#include "tests/renderer/shader_test_files.h"

#include "core/text/text_parse.h"
#include "tools/material_files.h"

#include <algorithm>

using namespace shader_test;
using test_support::PrintCapture;

namespace {

// Registers skins from files written by the tests or from plain shader names, then checks the
// handles, the records behind them and the printed text. Handle 0 is the default skin, and it is
// also what a lookup returns for a handle without a usable skin. Reads shows whether a
// registration opened its file again or was answered from the table.
class SkinTest : public ShaderTest {
protected:
    // Counts how often the name occurs in the fixture's list of reads, so a count of 1 after two
    // registrations means the second opened nothing.
    int Reads(const std::string &name) { return static_cast<int>(std::count(readNames.begin(), readNames.end(), name)); }
};

TEST_F(SkinTest, TokensSplitOnBlanksAndCommasAndSkipComments) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"head,models/h\n torso , \"a b,c\"", {"head", "models/h", "torso", "", "a b,c"}},
        {"// line\n/* block\n */ x /*y*/ z/*w", {"x", "z/*w"}},
        {"\"open", {"open"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        char token[TEXT_TOKEN_SIZE];
        std::vector<std::string> got;
        // The guard ends the loop even if the reader stops moving the cursor.
        for (int guard = 0; guard < 20 && *cursor; guard++) {
            R_SkinToken(&cursor, token);
            // The reader stops on a comma without consuming it, so the caller has to step over it.
            if (*cursor == ',')
                cursor++;
            // An empty token at the end of the text is just trailing blanks or a comment, not an
            // entry.
            if (!token[0] && !*cursor)
                break;
            got.emplace_back(token);
        }
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    // With its terminator this word is one character too long for the buffer; the result is an
    // empty token, not a shortened one.
    std::string huge(TEXT_TOKEN_SIZE, 'q');
    const char *cursor = huge.c_str();
    char token[TEXT_TOKEN_SIZE];
    R_SkinToken(&cursor, token);
    EXPECT_STREQ(token, "");
    const char *none = nullptr;
    R_SkinToken(&none, token);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(token, "");
}

TEST_F(SkinTest, ASkinFileMapsLowerCasedSurfacesToShaders) {
    PutText("models/p/p.skin", "Head,textures/a\ntorso, \"textures/b\"\n// comment\n"
                               "/* block */ tag_weapon,\nTAG_Upper,textures/c\n");
    int handle = RE_RegisterSkin("models/p/p.skin");
    ASSERT_GT(handle, 0);
    SkinRecord *skin = R_SkinForHandle(handle);
    // The file has four entries, but the tag_weapon line makes no surface.
    ASSERT_EQ(skin->numSurfaces, 3);
    EXPECT_STREQ(skin->surfaces[0]->name, "head");
    EXPECT_STREQ(skin->surfaces[0]->shader->name, "textures/a");
    EXPECT_STREQ(skin->surfaces[1]->name, "torso");
    EXPECT_STREQ(skin->surfaces[1]->shader->name, "textures/b");
    // The tag test is case-sensitive: an upper-case tag line takes the next token as its shader.
    EXPECT_STREQ(skin->surfaces[2]->name, "tag_upper");
    EXPECT_STREQ(skin->surfaces[2]->shader->name, "textures/c");

    EXPECT_EQ(RE_RegisterSkin("models/p/p.skin"), handle);
    EXPECT_EQ(Reads("models/p/p.skin"), 1);
}

TEST_F(SkinTest, SkinsWithoutSurfacesGiveZeroAndAreNotReadAgain) {
    PutText("models/t.skin", "tag_head,\ntag_weapon,\n");
    // Both kinds of failure are remembered: a file with only tag lines and a file that does not
    // exist.
    for (const char *name : {"models/t.skin", "models/missing.skin"}) {
        EXPECT_EQ(RE_RegisterSkin(name), 0) << name;
        EXPECT_EQ(RE_RegisterSkin(name), 0) << name;
        EXPECT_EQ(Reads(name), 1) << name;
    }
    // Their records stay, but a lookup of one is no skin.
    EXPECT_STREQ(R_SkinForHandle(1)->name, "<default skin>");
}

TEST_F(SkinTest, AnyOtherNameIsOneShaderForEverySurface) {
    int handle = RE_RegisterSkin("textures/a");
    ASSERT_GT(handle, 0);
    SkinRecord *skin = R_SkinForHandle(handle);
    ASSERT_EQ(skin->numSurfaces, 1);
    // The surface name stays empty because the one shader is not tied to a particular surface.
    EXPECT_STREQ(skin->surfaces[0]->name, "");
    EXPECT_STREQ(skin->surfaces[0]->shader->name, "textures/a");
    // Names compare exactly.
    EXPECT_NE(RE_RegisterSkin("textures/A"), handle);
}

TEST_F(SkinTest, RefusalsAndLookupsOutOfRange) {
    PrintCapture capture;
    EXPECT_EQ(RE_RegisterSkin(""), 0);
    EXPECT_EQ(RE_RegisterSkin(nullptr), 0);
    EXPECT_EQ(RE_RegisterSkin(std::string(64, 's').c_str()), 0);
    EXPECT_EQ(capture.Take(), "Empty name passed to RE_RegisterSkin\nEmpty name passed to RE_RegisterSkin\n"
                              "Skin name exceeds MAX_KPATH\n");
    // In turn: the default skin, a negative handle, a slot nothing has filled because the refusals
    // above took none, and a handle past the table.
    for (int handle : {0, -4, 1, 5000}) {
        SkinRecord *skin = R_SkinForHandle(handle);
        EXPECT_STREQ(skin->name, "<default skin>");
        ASSERT_EQ(skin->numSurfaces, 1);
        EXPECT_EQ(skin->surfaces[0]->shader, trShaders.defaultShader);
    }
}

TEST_F(SkinTest, SurfacesPastTheRecordAreIgnoredWithAWarning) {
    std::string text;
    for (int i = 0; i < MAX_SKIN_SURFACES + 3; i++)
        text += "s" + std::to_string(i) + ",textures/a\n";
    PutText("big.skin", text);
    PrintCapture capture;
    int handle = RE_RegisterSkin("big.skin");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(R_SkinForHandle(handle)->numSurfaces, MAX_SKIN_SURFACES);
    // Surfaces s0 to s31 fill the record, so s32 is the first one dropped. Searching for its line
    // leaves open what is printed for s33 and s34.
    EXPECT_NE(capture.Take().find("WARNING: skin 'big.skin' has more than 32 surfaces, 's32' ignored\n"),
              std::string::npos);
}

TEST_F(SkinTest, TheTableIsFullAtMaxSkins) {
    PrintCapture capture;
    // Slot 0 belongs to the default skin, so new skins get handles 1 to MAX_SKINS - 1.
    for (int i = 1; i < MAX_SKINS; i++)
        ASSERT_EQ(RE_RegisterSkin(("textures/a" + std::to_string(i)).c_str()), i);
    // Drops whatever the loop printed, so that the comparison below sees only the last call's
    // warning.
    capture.Take();
    EXPECT_EQ(RE_RegisterSkin("textures/last"), 0);
    EXPECT_EQ(capture.Take(), "WARNING: RE_RegisterSkin( 'textures/last' ) MAX_SKINS hit\n");
}

TEST_F(SkinTest, SkinsKeepValidShadersAcrossRegistrationSequences) {
    tools::SkinFile file;
    file.pairs = {{"head", "textures/a"}, {"body", "textures/b"}};
    file.tags = {"tag_weapon"};
    // Quoted shader names and a tag line make the reader handle more of what the writer can
    // produce.
    file.quoteShaders = true;
    PutText("p.skin", tools::WriteSkin(file));
    int handle = RE_RegisterSkin("p.skin");
    ASSERT_GT(handle, 0);
    re->StartRegistration(&config);
    // Looked up again by handle after the new sequence has started, since the handle is what has
    // to stay valid.
    SkinRecord *skin = R_SkinForHandle(handle);
    ASSERT_EQ(skin->numSurfaces, 2);
    // The pointers are compared, so the record must hold the very shader that the new sequence
    // returns for this name.
    EXPECT_EQ(skin->surfaces[0]->shader, R_AcquireShader("textures/a", LIGHTMAP_NONE, 1, 1, 1));
    EXPECT_EQ(skin->surfaces[1]->shader, R_AcquireShader("textures/b", LIGHTMAP_NONE, 1, 1, 1));
    EXPECT_EQ(R_SkinForHandle(0)->surfaces[0]->shader, trShaders.defaultShader);
    EXPECT_EQ(RE_RegisterSkin("p.skin"), handle);
}

TEST_F(SkinTest, SkinListShowsEverySkinAndSurface) {
    PutText("p.skin", "head,textures/a\n");
    RE_RegisterSkin("p.skin");
    PrintCapture capture;
    R_SkinListCommand();
    // Surface lines are seven blanks, the surface name, then the shader; the default skin's empty
    // name leaves only blanks before the equals sign.
    EXPECT_EQ(capture.Take(), "------------------\n  0:<default skin>\n        = <default>\n  1:p.skin\n"
                              "       head = textures/a\n------------------\n");
}

}  // namespace
