// Definitions: the demo models, shared animation files and their reference counts, the .cik
// cache and its staleness rule, the .tik grammar with its defaults, limits and messages.
#include "tiki/tiki_local.h"

#include "tiki/tiki_testing.h"
#include "tiki_assets.h"
#include "tiki_fixture.h"
#include "tests/support/full_disk.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace tiki_test {
namespace {

namespace fx = tools::fixtures;

// Tests write .tik text and model files into the scratch game folder, register them and check the
// definition's records, the reference counts and the printed messages. Whether a definition comes
// from its .cik cache or from the text depends on the file times, the developer setting and the
// cache's contents, so many tests give text and cache different scales and read off which one was
// used. Definitions are freed between registrations, since a name still registered would just give
// back its handle.
class TikiDefTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        ResetTiki();
        // The demo models lie under models/test. The three files added below go to models/t, the
        // folder where Define writes its definitions, so those can name them without a path.
        for (const tools::PakMember &m : fx::TikiModelFiles()) WriteGameFile(m.name, m.data);
        WriteGameFile("models/t/ten.tan", tools::WriteTan(fx::TaggedQuad(10)));
        WriteGameFile("models/t/quad.tan", tools::WriteTan(fx::TaggedQuad(4)));
        WriteGameFile("models/t/parts.tan", tools::WriteTan(ThreeSurfaces()));
    }
    void TearDown() override {
        ResetTiki();
        TikiTest::TearDown();
    }
    // One quad surface copied under three names. Tests rely on the order (arm_l is 0, ARM_r is 1,
    // body is 2) and on the mixed case of the two arms.
    static tools::TanModel ThreeSurfaces() {
        tools::TanModel m = fx::TaggedQuad(2);
        // A copy, not a reference: the clear on the next line destroys the original.
        tools::TanSurface s = m.surfaces[0];
        m.surfaces.clear();
        for (const char *name : {"arm_l", "ARM_r", "body"}) {
            s.name = name;
            m.surfaces.push_back(s);
        }
        return m;
    }
    // Registers a .tik text written at models/t/<name>.tik; the handle or -1.
    TikiHandle Define(const std::string &name, const std::string &text) {
        std::string path = "models/t/" + name + ".tik";
        WriteGameFile(path, text);
        return TIKI_RegisterTiki(path.c_str());
    }
    // Wraps setup lines and animation lines into a whole definition. Both strings must end with a
    // newline or be empty, because the closing brace follows them directly.
    static std::string Quad(const std::string &setup, const std::string &anims = "idle quad.tan\n") {
        return "TIKI\nsetup\n{\n" + setup + "}\nanimations\n{\n" + anims + "}\n";
    }
};

TEST_F(TikiDefTest, SkeletalAndVertexDemoModelsRegister) {
    TikiHandle chain = TIKI_RegisterTiki("models/test/chain.tik");
    TikiHandle quad = TIKI_RegisterTiki("models/test/quad.tik");
    ASSERT_GE(chain, 0);
    ASSERT_GE(quad, 0);
    EXPECT_NE(chain, quad);
    // Names match without case, so this gives back the handle already in use.
    EXPECT_EQ(TIKI_RegisterTiki("Models/Test/CHAIN.tik"), chain);
    EXPECT_TRUE(TIKI_IsTikiNamed(chain, "MODELS/test/chain.tik"));
    EXPECT_FALSE(TIKI_IsTikiNamed(quad, "models/test/chain.tik"));

    const tikidef_t *c = TIKI_GetTiki(chain);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "models/test/chain.tik");
    EXPECT_EQ(c->numAnims, 2);
    EXPECT_EQ(c->numTags, 3);
    EXPECT_EQ(c->numSurfaces, 1);
    EXPECT_GE(c->skelHandle, 0);
    EXPECT_STREQ(c->skelFileName, "models/test/chain.skl");
    EXPECT_STREQ(TIKI_DefAnim(c, 0)->alias, "idle");
    EXPECT_STREQ(TIKI_DefAnim(c, 1)->fileName, "models/test/chain_walk.skan");
    EXPECT_EQ(TIKI_DefAnim(c, 1)->flags, TIKI_ANIM_DELTADRIVEN);
    EXPECT_EQ(TIKI_DefAnim(c, 0)->crossblendTime, 200);
    EXPECT_STREQ(TIKI_DefSurface(c, 0)->shaders[0], "textures/test/wall");

    const tikidef_t *q = TIKI_GetTiki(quad);
    ASSERT_NE(q, nullptr);
    // A vertex model has no skeleton, which the handle -1 marks.
    EXPECT_EQ(q->skelHandle, -1);
    EXPECT_EQ(q->numTags, 1);
    EXPECT_STREQ(TIKI_DefSurface(q, 0)->name, "quad");

    // 7 + 100 + 4 = 111 characters, over the limit of 95: the name is refused, not cut, since a
    // cut name could stand for another file.
    std::string longName = "models/" + std::string(100, 'x') + ".tik";
    EXPECT_EQ(TIKI_RegisterTiki(longName.c_str()), -1);
    EXPECT_NE(Take().find("is longer than 95 characters"), std::string::npos);

    TIKI_FreeTiki(quad);
    EXPECT_EQ(TIKI_GetTiki(quad), nullptr);
    // The message for the freed handle still names the model that was there; a handle outside the
    // table, such as 300 below, is reported by number.
    EXPECT_NE(Take().find("TIKI_GetTiki: NULL pointer for models/test/quad.tik\n"), std::string::npos);
    EXPECT_EQ(TIKI_GetTiki(300), nullptr);
    EXPECT_NE(Take().find("TIKI_GetTiki: handle 300 out of range\n"), std::string::npos);
}

// Both definitions use chain.skl and chain_idle.skan, so each file is loaded once and counted
// twice. Freeing the first definition leaves the data in place with a count of 1; freeing the
// second releases it.
TEST_F(TikiDefTest, TwoDefinitionsShareOneAnimationFile) {
    WriteGameFile("models/test/other.tik",
                  std::string("TIKI\nsetup\n{\nskelmodel chain.skl\n}\nanimations\n{\nstand chain_idle.skan\n}\n"));
    TikiHandle a = TIKI_RegisterTiki("models/test/chain.tik");
    TikiHandle b = TIKI_RegisterTiki("models/test/other.tik");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The handles are read out now because the definitions they come from are freed before the
    // last checks.
    int idle = TIKI_DefAnim(TIKI_GetTiki(b), 0)->animHandle;
    EXPECT_EQ(TIKI_DefAnim(TIKI_GetTiki(a), 0)->animHandle, idle);
    EXPECT_EQ(TIKI_AnimSlot(idle)->refCount, 2);
    int skel = TIKI_GetTiki(a)->skelHandle;
    EXPECT_EQ(TIKI_SkelSlot(skel)->refCount, 2);
    TIKI_FreeTiki(a);
    EXPECT_NE(TIKI_AnimSlot(idle)->data, nullptr);
    EXPECT_EQ(TIKI_AnimSlot(idle)->refCount, 1);
    TIKI_FreeTiki(b);
    EXPECT_EQ(TIKI_AnimSlot(idle)->data, nullptr);
    EXPECT_EQ(TIKI_SkelSlot(skel)->data, nullptr);
    EXPECT_EQ(tikiAnimCache.numLoaded, 0);
}

// The extension starts at the last '.' of the file name. A '.' in a folder (a.b/c.tik) or earlier
// in the name (v.2.tik) is left alone.
TEST_F(TikiDefTest, CachePathReplacesTheFileNamesExtension) {
    const struct {
        const char *tik, *cik;
    } cases[] = {
        {"models/a.b/c.tik", "models/a.b/c.cik"},
        {"models/test/chain.tik", "models/test/chain.cik"},
        {"models/w/v.2.tik", "models/w/v.2.cik"},
        {"chain.tik", "chain.cik"},
    };
    for (const auto &c : cases) {
        char out[256];
        TIKI_CachePath(c.tik, out, sizeof out);
        EXPECT_STREQ(out, c.cik);
    }
}

// Cut at the first '.', both models would share models/w.cik and one could be given the other's
// definition. Different scales and surface counts tell a and b apart.
TEST_F(TikiDefTest, ModelsOfADottedFolderKeepTheirOwnCaches) {
    WriteGameFile("models/w.v/quad.tan", tools::WriteTan(fx::TaggedQuad(4)));
    WriteGameFile("models/w.v/parts.tan", tools::WriteTan(ThreeSurfaces()));
    WriteGameFile("models/w.v/a.tik", Quad("scale 1\n", "idle quad.tan\n"));
    WriteGameFile("models/w.v/b.tik", Quad("scale 2\n", "idle parts.tan\n"));
    // With developer set the first round leaves both caches behind; the second registers the same
    // models again with developer 0 while those caches exist.
    for (int developer : {1, 0}) {
        SCOPED_TRACE(developer);
        SetDeveloper(developer);
        TikiHandle a = TIKI_RegisterTiki("models/w.v/a.tik");
        TikiHandle b = TIKI_RegisterTiki("models/w.v/b.tik");
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_STREQ(TIKI_GetTiki(b)->name, "models/w.v/b.tik");
        EXPECT_FLOAT_EQ(TIKI_GetTiki(b)->scale, 2.0f);
        EXPECT_EQ(TIKI_GetTiki(b)->numSurfaces, 3);
        EXPECT_FLOAT_EQ(TIKI_GetTiki(a)->scale, 1.0f);
        TIKI_FreeAll();
    }
    EXPECT_TRUE(GameFileExists("models/w.v/a.cik"));
    EXPECT_TRUE(GameFileExists("models/w.v/b.cik"));
    EXPECT_FALSE(GameFileExists("models/w.cik"));

    // A cache an older build wrote at the first '.' serves the model it was written for, and no other.
    std::string aCache = ReadGameFile("models/w.v/a.cik");
    // Without their own caches, the file placed at models/w.cik is the one cache left for either
    // model.
    std::filesystem::remove(GameDir() + "/models/w.v/a.cik");
    std::filesystem::remove(GameDir() + "/models/w.v/b.cik");
    WriteGameFile("models/w.cik", Bytes(aCache.begin(), aCache.end()));
    WriteGameFile("models/w.v/a.tik", Quad("scale 3\n", "idle quad.tan\n"));  // the old cache wins
    TouchGameFile("models/w.v/a.tik", -10);
    TouchGameFile("models/w.v/b.tik", -10);
    TikiHandle a = TIKI_RegisterTiki("models/w.v/a.tik");
    TikiHandle b = TIKI_RegisterTiki("models/w.v/b.tik");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Scale 1 comes from the old cache, as the text now says 3. For b the same file holds another
    // model's name, so its own text is used and gives 2.
    EXPECT_FLOAT_EQ(TIKI_GetTiki(a)->scale, 1.0f);
    EXPECT_STREQ(TIKI_GetTiki(b)->name, "models/w.v/b.tik");
    EXPECT_FLOAT_EQ(TIKI_GetTiki(b)->scale, 2.0f);
}

TEST_F(TikiDefTest, ACacheWhoseFilesLostASurfaceIsNotTrusted) {
    // Written with two surfaces, read back (developer 0, the .tik unchanged) after the model file
    // was cut to one: the definition comes from the text, and the dump walks one surface.
    tools::SklModel twoSurfaces = fx::ChainSkeleton(3);
    // The second surface repeats the first under another name, so the two files of this case
    // differ in their surface count.
    twoSurfaces.surfaces.push_back(twoSurfaces.surfaces[0]);
    twoSurfaces.surfaces[1].name = "arm";
    tools::TanModel twoTanSurfaces = ThreeSurfaces();
    twoTanSurfaces.surfaces.pop_back();
    const struct {
        const char *what, *tik, *cik, *file;
        std::vector<uint8_t> two, one;
    } cases[] = {
        {"skeletal", "models/test/chain.tik", "models/test/chain.cik", "models/test/chain.skl",
         tools::WriteSkl(twoSurfaces), tools::WriteSkl(fx::ChainSkeleton(3))},
        {"vertex", "models/test/quad.tik", "models/test/quad.cik", "models/test/quad.tan",
         tools::WriteTan(twoTanSurfaces), tools::WriteTan(fx::TaggedQuad(4))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetDeveloper(1);
        WriteGameFile(c.file, c.two);
        TikiHandle h = TIKI_RegisterTiki(c.tik);
        ASSERT_GE(h, 0);
        // Makes sure that the cache written here really describes two surfaces; otherwise the
        // check for one surface further down would prove nothing.
        ASSERT_EQ(TIKI_GetTiki(h)->numSurfaces, 2);
        ASSERT_TRUE(GameFileExists(c.cik));
        TIKI_FreeAll();
        WriteGameFile(c.file, c.one);
        // The .tik is made older than the cache, so the cache is not stale by time. What rules it
        // out is its disagreement with the model file.
        TouchGameFile(c.tik, -10);
        SetDeveloper(0);
        h = TIKI_RegisterTiki(c.tik);
        ASSERT_GE(h, 0);
        EXPECT_EQ(TIKI_GetTiki(h)->numSurfaces, 1);
        // Drops what registering printed, so that the text searched next comes from ModelInfo
        // alone.
        Take();
        ModelInfo(h);
        EXPECT_NE(Take().find("Surfaces:  1\n"), std::string::npos);
        TIKI_FreeAll();
    }
}

// The order is the point: a first cache with scale 1, then newer text with scale 2, read with
// developer 0 (the old cache serves) and with developer 1 (the text is parsed and the cache
// rewritten).
TEST_F(TikiDefTest, StaleCacheIsRewrittenOnlyWithDeveloperSet) {
    const std::string tik = "models/t/c.tik", cik = "models/t/c.cik";
    ASSERT_GE(Define("c", Quad("scale 1\n")), 0);
    ASSERT_TRUE(GameFileExists(cik));
    const std::string first = ReadGameFile(cik);
    // The cache file is a 32-bit version, 1, followed by the definition's block as it is, hence 4
    // bytes more than the block's size.
    EXPECT_EQ(GetI32(Bytes(first.begin(), first.end()), 0), 1);
    EXPECT_EQ(first.size(), size_t(4 + TIKI_DefSlot(0)->size));
    TIKI_FreeAll();

    // Edited after the cache was written.
    WriteGameFile(tik, Quad("scale 2\n"));
    // The cache goes 100 back and the text 10, which leaves the text the newer of the two.
    TouchGameFile(cik, -100);
    TouchGameFile(tik, -10);
    SetDeveloper(0);
    TikiHandle h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 1.0f);  // the old cache
    TIKI_FreeTiki(h);

    SetDeveloper(1);
    h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 2.0f);
    EXPECT_NE(ReadGameFile(cik), first);
    TIKI_FreeTiki(h);

    // A fresh cache is read without parsing: a definition that would now fail still loads.
    TouchGameFile(cik, 0);
    TouchGameFile(tik, -10);
    h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 2.0f);
    // Registering a file already loaded gives back its handle and adds no reference: the count
    // checked next is still the definition's own 1.
    EXPECT_EQ(TIKI_DefAnim(TIKI_GetTiki(h), 0)->animHandle, TIKI_RegisterAnim("models/t/quad.tan"));
    EXPECT_EQ(TIKI_AnimSlot(TIKI_DefAnim(TIKI_GetTiki(h), 0)->animHandle)->refCount, 1);
}

// A cache write that fails (here the disk is full when the close flushes it) leaves the old cache
// whole: the temporary file is never renamed over it, and the failure is printed. A temporary
// that is no regular file (a link to a device) is not written through at all.
TEST_F(TikiDefTest, AFailedCacheWriteKeepsTheOldCache) {
    const std::string tik = "models/t/c.tik", cik = "models/t/c.cik";
    ASSERT_GE(Define("c", Quad("scale 1\n")), 0);
    const std::string good = ReadGameFile(cik);
    ASSERT_FALSE(good.empty());
    TIKI_FreeAll();

    WriteGameFile(tik, Quad("scale 2\n"));
    TouchGameFile(cik, -100);
    TouchGameFile(tik, -10);
    Take();
    // Declared outside the block so that the handle outlives the full disk, which lasts just for
    // the one registration; the files are read back under normal conditions.
    TikiHandle h;
    {
        test_support::FullDisk full(16);
        h = TIKI_RegisterTiki(tik.c_str());
    }
    ASSERT_GE(h, 0);
    // Losing the cache write does not fail the registration: the definition parsed from the new
    // text is in use.
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 2.0f);
    EXPECT_EQ(ReadGameFile(cik), good);
    EXPECT_FALSE(GameFileExists(cik + ".tmp"));
    EXPECT_NE(Take().find("Couldn't write models/t/c.cik.\n"), std::string::npos);
    TIKI_FreeAll();

    const std::string tmp = GameDir() + "/" + cik + ".tmp";
    // The link takes the temporary file's name in advance. /dev/full is the Linux device on which
    // each write fails for lack of space.
    ASSERT_EQ(symlink("/dev/full", tmp.c_str()), 0);
    // Makes the cache older than the text again, so this registration also parses the text and
    // tries to write a cache.
    TouchGameFile(cik, -100);
    h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    // Renamed over the cache, the temporary link would make the cache the full device.
    ASSERT_FALSE(std::filesystem::is_symlink(GameDir() + "/" + cik));
    EXPECT_EQ(ReadGameFile(cik), good);
    EXPECT_NE(Take().find("is not a regular file, skipped"), std::string::npos);
    TIKI_FreeTiki(h);
}

TEST_F(TikiDefTest, DamagedOrOldCachesFallBackToTheText) {
    const std::string tik = "models/t/c.tik", cik = "models/t/c.cik";
    ASSERT_GE(Define("c", Quad("scale 3\n")), 0);
    const std::string good = ReadGameFile(cik);
    TIKI_FreeAll();

    // One 32-bit field of a good cache is overwritten in each case. Offsets are written as 4 + the
    // place in the block, the 4 being the version; the values point far outside the block, before
    // it, or claim more records than it can hold.
    struct Case {
        const char *what;
        size_t at;  // in the file, after the version
        int32_t value;
        const char *message;
    } cases[] = {
        {"version 2", 0, 2, "TIKI_LoadCachedTIKI models/t/c.cik is too old, skipping\n"},
        {"animation offset outside", 4 + 360, 1 << 30, "models/t/c.cik is damaged"},
        {"surface offset outside", 4 + 160, -348, "models/t/c.cik is damaged"},
        {"animation count beyond the block", 4 + 136, 1 << 20, "models/t/c.cik is damaged"},
        {"init commands outside", 4 + 148, 1 << 24, "models/t/c.cik is damaged"},
    };
    for (const Case &c : cases) {
        // Starts from the good bytes each time, so that a case carries its own damage and no
        // other.
        Bytes bad(good.begin(), good.end());
        PutI32(bad, c.at, c.value);
        // Parsing the text must be what gives this scale.
        WriteGameFile(tik, Quad("scale 4\n"));
        WriteGameFile(cik, bad);
        TouchGameFile(tik, -10);  // the cache is not stale: it is read first
        Take();
        TikiHandle h = TIKI_RegisterTiki(tik.c_str());
        ASSERT_GE(h, 0) << c.what;
        // The cache holds scale 3 and the text 4, so 4 shows that the text was parsed.
        EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 4.0f) << c.what;
        EXPECT_NE(Take().find(c.message), std::string::npos) << c.what;
        TIKI_FreeTiki(h);
    }
    // A name without its terminator inside the block.
    Bytes unterminated(good.begin(), good.end());
    // Past the 4 bytes of the version, 128 bytes of 'x' leave the name without a zero to end it.
    std::memset(unterminated.data() + 4, 'x', 128);
    WriteGameFile(cik, unterminated);
    TouchGameFile(tik, -10);
    TikiHandle h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 4.0f);
    TIKI_FreeTiki(h);
    // A block cut short.
    WriteGameFile(cik, Bytes(good.begin(), good.begin() + 200));
    // The cut cache has the version and 196 bytes of the block, so it ends before the field at 4 +
    // 360 patched above. The older .tik makes sure that it is tried first.
    TouchGameFile(tik, -10);
    h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_FLOAT_EQ(TIKI_GetTiki(h)->scale, 4.0f);
}

// A cache built against files that have changed since (another bone count) is not used.
TEST_F(TikiDefTest, CachesOfChangedFilesFallBackToTheText) {
    const std::string tik = "models/test/chain.tik", cik = "models/test/chain.cik";
    ASSERT_GE(TIKI_RegisterTiki(tik.c_str()), 0);
    ASSERT_TRUE(GameFileExists(cik));
    TIKI_FreeAll();
    // Skeleton and animations change together, from three bones to four, so the new files fit one
    // another and disagree with the cache alone.
    WriteGameFile("models/test/chain.skl", tools::WriteSkl(fx::ChainSkeleton(4)));
    WriteGameFile("models/test/chain_idle.skan", tools::WriteSkan(fx::ChainAnimation(4, 4)));
    WriteGameFile("models/test/chain_walk.skan", tools::WriteSkan(fx::ChainAnimation(4, 8)));
    TouchGameFile(tik, -10);
    SetDeveloper(0);
    TikiHandle h = TIKI_RegisterTiki(tik.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(TIKI_GetTiki(h)->numTags, 4);
    // The attempt with the cache must give back what it had taken: a reference left over would
    // show as 2 here and keep numLoaded above 0 after the free.
    EXPECT_EQ(TIKI_SkelSlot(TIKI_GetTiki(h)->skelHandle)->refCount, 1);
    TIKI_FreeTiki(h);
    EXPECT_EQ(tikiSkelCache.numLoaded, 0);
    EXPECT_EQ(tikiAnimCache.numLoaded, 0);
}

// Each text fails for a different reason and must give -1 together with its message. The cases
// share the name f, so everything is freed after each one.
TEST_F(TikiDefTest, DefinitionFailures) {
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"tiki\nanimations\n{\nidle quad.tan\n}\n",
         "TIKI_LoadTIKIfile: def file models/t/f.tik has wrong header (tiki should be TIKI)\n"},
        {"TIKI\nanimations\n{\nidle missing.tan\nrun missing2.tan\n}\n",
         "TIKI_LoadTIKIfile: No valid animations found in models/t/f.tik.\n"},
        {"TIKI\nsetup\n{\nskelmodel nothing.skl\n}\nanimations\n{\nidle quad.tan\n}\n",
         "TIKI_LoadSkel: Could not load models/t/nothing.skl\n"},
        {"TIKI\nsetup\n{\npath models/test\nskelmodel chain.skl\n}\nanimations\n{\nidle chain_idle.skan\nq "
         "quad.tan\n}\n",
         "TIKI_FillTIKIStructureSkel: tried to load non-skeletal animation 'quad' for skeletal model 'chain'.\n"},
        {"TIKI\nanimations\n{\nidle quad.tan\nparts parts.tan\n}\n",
         "TIKI_FillTIKIStructure: tikianim quad has different number of surfaces in models/t/f.tik, skipping.\n"},
    };
    // The fourth case sets its path to models/test, and its quad.tan is looked up there.
    WriteGameFile("models/test/quad.tan", tools::WriteTan(fx::TaggedQuad(4)));
    for (const Case &c : cases) {
        Take();
        EXPECT_EQ(Define("f", c.text), -1) << c.text;
        TIKI_FreeAll();
        EXPECT_NE(Take().find(c.message), std::string::npos) << c.text;
    }
    // Several of the failed definitions had already loaded quad.tan; a count of 0 shows that they
    // returned their references. Registering it here adds none.
    EXPECT_EQ(tikiAnimCache.slots[TIKI_RegisterAnim("models/t/quad.tan")].refCount, 0);

    char dir[256];
    TIKI_PathDirectory("lonely.tik", dir, sizeof dir);
    EXPECT_STREQ(dir, "?model?");
    // Either slash ends the directory, and the last one is kept in the result. A name with no
    // slash gives "?model?", as above.
    TIKI_PathDirectory("models/x\\y.tik", dir, sizeof dir);
    EXPECT_STREQ(dir, "models/x\\");
}

// The stored LOD scale is a fifth of the value in the text: 5 gives 1 and 1 gives 0.2, while
// leaving it out gives 1. A scale of zero or below is refused and stays 1. Keywords match without
// case.
TEST_F(TikiDefTest, SetupValuesAndDefaults) {
    struct Case {
        const char *setup;
        float scale, lodScale, lodBias;
    } cases[] = {
        {"", 1, 1, 0},
        {"lod_scale 5\nlod_bias 2\n", 1, 1, 2},
        {"scale 0\n", 1, 1, 0},
        {"scale -2\n", 1, 1, 0},
        {"SCALE 2.5\nLod_Scale 1\n", 2.5f, 0.2f, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets a name of its own, s0 to s4, so none is answered with the definition or
        // the cache of an earlier one.
        TikiHandle h = Define("s" + std::to_string(n++), Quad(c.setup));
        ASSERT_GE(h, 0) << c.setup;
        const tikidef_t *def = TIKI_GetTiki(h);
        EXPECT_FLOAT_EQ(def->scale, c.scale) << c.setup;
        EXPECT_FLOAT_EQ(def->lodScale, c.lodScale) << c.setup;
        EXPECT_FLOAT_EQ(def->lodBias, c.lodBias) << c.setup;
    }
    TikiHandle h = Define("o", Quad("origin 1 2 3\nlightoffset 4 5 6\nradius 77\n"));
    ASSERT_GE(h, 0);
    const tikidef_t *def = TIKI_GetTiki(h);
    EXPECT_FLOAT_EQ(def->origin[2], 3);
    EXPECT_FLOAT_EQ(def->lightOffset[0], 4);
    EXPECT_FLOAT_EQ(def->radius, 77);
}

// Surface lines apply in order and add to each other. ARM_r takes shader a and nodraw from "all",
// then the second skin, the skin3 flag and the damage from "arm*", which matches without case.
TEST_F(TikiDefTest, SurfacesResolveExactAllAndPrefixNames) {
    TikiHandle h = Define("p", Quad("surface all shader a flags nodraw\n"
                                    "surface arm* shader skin.tga flags skin3 damage 2\n"
                                    "surface BODY shader b shader c shader d shader e\n"
                                    "surface missing shader x\n"
                                    "surface body flags bogus\n",
                                    "idle parts.tan\n"));
    ASSERT_GE(h, 0);
    const std::string printed = Take();
    const tikidef_t *def = TIKI_GetTiki(h);
    ASSERT_EQ(def->numSurfaces, 3);
    const tikidefsurface_t *arm = TIKI_DefSurface(def, 1), *body = TIKI_DefSurface(def, 2);
    EXPECT_STREQ(arm->name, "ARM_r");
    EXPECT_EQ(arm->numSkins, 2);
    EXPECT_STREQ(arm->shaders[0], "a");
    // A shader with a file extension gets the definition's folder in front; the plain name "a"
    // stays as written.
    EXPECT_STREQ(arm->shaders[1], "models/t/skin.tga");
    EXPECT_EQ(arm->flags, TIKI_SURF_NODRAW | 3);
    EXPECT_EQ(TIKI_Surface_DamageMultiplier(h, 1), 2);
    // "all" gave body its first skin and b, c and d fill the four places, so e is dropped with a
    // message.
    EXPECT_EQ(body->numSkins, 4);
    EXPECT_STREQ(body->shaders[0], "a");
    EXPECT_STREQ(body->shaders[3], "d");
    // The unknown flag is reported and leaves the flags as they were.
    EXPECT_EQ(body->flags, TIKI_SURF_NODRAW);
    EXPECT_NE(printed.find("TIKI_SetupIndividualSurface: Too many skins defined for surface body in models/t/p.tik.\n"),
              std::string::npos);
    EXPECT_NE(printed.find("TIKI_CopySurfaces: could not find surface missing in models/t/p.tik.\n"), std::string::npos);
    EXPECT_NE(printed.find("Unknown surface flag bogus\n"), std::string::npos);

    Define("q", Quad("surface quad shader 1 shader 2 shader 3 shader 4 shader 5\nwhat 1\n"));
    const std::string more = Take();
    EXPECT_NE(more.find("TIKI_ParseSetup: Too many skins defined for surface quad in models/t/q.tik.\n"),
              std::string::npos);
    EXPECT_NE(more.find("TIKI_ParseSetup: unknown setup command what in models/t/q.tik on line 5, skipping line.\n"),
              std::string::npos);
}

// Frame keys become numbers: every is -1, exit -2, entry -3, first 0, and end the last frame, 9 of
// the ten in ten.tan. Frame 10 is therefore refused and its command left out. The unknown section
// is skipped up to its matching brace, nested braces included.
TEST_F(TikiDefTest, FrameKeysGroupsAndInitCommands) {
    TikiHandle h = Define("k", "TIKI\n"
                               "init\n{\nserver\n{\nclassname Thing\nhealth 100\n}\nclient\n{\ncache a.wav\n}\n}\n"
                               "weird\n{\nnested { braces }\n}\n"
                               "animations\n{\n"
                               "idle ten.tan weight 2 crossblend 50 notimecheck default_angles\n{\n"
                               "server\n{\nend at_end\n10 too_late\nevery tick\nexit bye\nentry hi\nfirst one two\n"
                               "( grouped 1\n3 inside\n)\nsome word\n}\n}\n"
                               "walk ten.tan\n}\n");
    ASSERT_GE(h, 0);
    const std::string printed = Take();
    EXPECT_NE(printed.find("TIKI_LoadTIKIfile: unknown section weird in models/t/k.tik, skipping section.\n"),
              std::string::npos);
    EXPECT_NE(printed.find("TIKI_ParseFrameCommands: illegal frame number 10 on line 25 in models/t/k.tik\n"),
              std::string::npos);
    const tikidef_t *def = TIKI_GetTiki(h);
    ASSERT_EQ(def->numAnims, 2);
    const tikidefanim_t *idle = TIKI_DefAnim(def, 0);
    EXPECT_FLOAT_EQ(idle->weight, 2);
    EXPECT_EQ(idle->crossblendTime, 50);
    EXPECT_EQ(idle->flags, TIKI_ANIM_NOTIMECHECK | TIKI_ANIM_DEFAULT_ANGLES);
    // The expected commands in the order of the text. Inside the parentheses a leading number is
    // an argument, not a frame: "3 inside" runs at frame 0 with "3" first. An unknown key such as
    // "some" also gives frame 0 and is not kept as an argument.
    struct Expect {
        int frame;
        const char *firstArg;
    } expected[] = {{9, "at_end"}, {-1, "tick"}, {-2, "bye"}, {-3, "hi"}, {0, "one"},
                    {0, "("},      {0, "3"},     {0, ")"},    {0, "word"}};
    ASSERT_EQ(idle->numServerCmds, int(std::size(expected)));
    for (int i = 0; i < idle->numServerCmds; ++i) {
        // Command records lie 136 bytes apart, and their offset counts from the animation's own
        // record, not from the definition.
        const auto *cmd = TIKI_At<tikidefcmd_t>(idle, idle->ofsServerCmds + 136 * i);
        EXPECT_EQ(cmd->frame, expected[i].frame) << i;
        EXPECT_STREQ(TIKI_CmdArg(cmd, 0), expected[i].firstArg) << i;
    }
    tikicmdlist_t list;
    ASSERT_EQ(TIKI_InitCommands_Server(h, &list), 1);
    ASSERT_EQ(list.count, 2);
    // For init commands the command word itself is argument 0, so "health 100" has two arguments.
    EXPECT_EQ(list.cmds[1].numArgs, 2);
    EXPECT_STREQ(list.cmds[1].args[0], "health");
    EXPECT_STREQ(list.cmds[1].args[1], "100");
    ASSERT_EQ(TIKI_InitCommands_Client(h, &list), 1);
    EXPECT_EQ(list.count, 1);
    EXPECT_STREQ(list.cmds[0].args[1], "a.wav");
}

// Compared with case, "Idle" would come first; without it the order is attack, bow, Idle, walk.
// The animation whose file is missing is dropped along with its command block, and bow after it is
// still read.
TEST_F(TikiDefTest, AnimationsAreSortedByAliasWithoutCase) {
    TikiHandle h = Define("o", Quad("", "walk quad.tan\nIdle quad.tan\nattack quad.tan\nbad missing.tan\n{\nserver\n{\n"
                                        "start x\n}\n}\nbow quad.tan\n"));
    ASSERT_GE(h, 0);
    ASSERT_EQ(TIKI_AnimCount(h), 4);
    EXPECT_STREQ(TIKI_Anim_NameForNum(h, 0), "attack");
    EXPECT_STREQ(TIKI_Anim_NameForNum(h, 1), "bow");
    EXPECT_STREQ(TIKI_Anim_NameForNum(h, 2), "Idle");
    EXPECT_STREQ(TIKI_Anim_NameForNum(h, 3), "walk");
    // The four animations name the same file and hold one reference each; registering it here adds
    // none.
    EXPECT_EQ(TIKI_AnimSlot(TIKI_RegisterAnim("models/t/quad.tan"))->refCount, 4);
}

TEST_F(TikiDefTest, BoundsAndRadius) {
    TikiHandle h = Define("r", Quad("scale 2\norigin 0 0 10\n"));
    ASSERT_GE(h, 0);
    const tikidef_t *def = TIKI_GetTiki(h);
    EXPECT_FLOAT_EQ(def->mins[2], 10.0f);  // origin + the lowest frame minimum
    float far = 0;
    // The three bits of c choose a corner: 5 takes maxs for x and z and mins for y. Taking off the
    // origin, 0 0 10, measures the corner from the model's own centre.
    for (int c = 0; c < 8; ++c) {
        float x = (c & 1 ? def->maxs[0] : def->mins[0]) - 0, y = (c & 2 ? def->maxs[1] : def->mins[1]),
              z = (c & 4 ? def->maxs[2] : def->mins[2]) - 10;
        far = std::max(far, std::sqrt(x * x + y * y + z * z));
    }
    // The radius is the distance to the farthest corner times the scale of 2; the bounds
    // themselves are kept unscaled.
    EXPECT_NEAR(def->radius, 2 * far, 1e-3);

    Bytes huge = tools::WriteTan(fx::TaggedQuad(2));
    // The offset stored at byte 100 leads to frame 0, and 12 bytes further is the value to patch.
    PutF32(huge, GetI32(huge, 100) + 12, 200000.0f);  // frame 0 maxs.x
    WriteGameFile("models/t/huge.tan", huge);
    h = Define("h", Quad("", "idle huge.tan\n"));
    ASSERT_GE(h, 0);
    def = TIKI_GetTiki(h);
    for (int i = 0; i < 3; ++i) {
        // Bounds this large are not used: a box from -4 to 4 on each axis takes their place.
        EXPECT_FLOAT_EQ(def->mins[i], -4);
        EXPECT_FLOAT_EQ(def->maxs[i], 4);
    }
    float mins[3], maxs[3];
    TIKI_ScaledBounds(h, 0.5f, mins, maxs);
    // 4 times the scale of 0.5 passed in.
    EXPECT_FLOAT_EQ(maxs[0], 2);
}

// Text longer than its record field is cut with a warning, never written past the field.
TEST_F(TikiDefTest, OverlongNamesAreCutAndOverfullSectionsRefused) {
    std::string alias(60, 'a');
    std::string skin(70, 's');
    std::string surfaces;
    // Together with quad this makes 26 surface entries, more than a definition takes, so the last
    // one, s24, must be refused.
    for (int i = 0; i < 25; ++i) surfaces += "surface s" + std::to_string(i) + " shader x\n";
    TikiHandle h = Define("l", Quad("surface quad shader " + skin + "\n" + surfaces, alias + " quad.tan\n"));
    ASSERT_GE(h, 0);
    const std::string printed = Take();
    const tikidef_t *def = TIKI_GetTiki(h);
    // 47 of the 60 letters are kept, while the message quotes the alias in full.
    EXPECT_EQ(std::string(TIKI_DefAnim(def, 0)->alias), std::string(47, 'a'));
    EXPECT_NE(printed.find("TIKI_ParseAnimations: Anim alias name " + alias + " is too long in models/t/l.tik.\n"),
              std::string::npos);
    EXPECT_NE(printed.find("TIKI_ParseSetup: too many surfaces in models/t/l.tik, skipping surface s24"),
              std::string::npos);
    EXPECT_NE(printed.find("is longer than 63 characters, cut"), std::string::npos);

    std::string anims;
    // Of these 513 animations 511 are kept. Too many is no failure: the definition still registers
    // and a message is printed.
    for (int i = 0; i < 513; ++i) anims += "a" + std::to_string(i) + " quad.tan\n";
    h = Define("m", Quad("", anims));
    ASSERT_GE(h, 0);
    EXPECT_EQ(TIKI_AnimCount(h), 511);
    EXPECT_NE(Take().find("TIKI_ParseAnimations: Too many animations.\n"), std::string::npos);
}

TEST_F(TikiDefTest, ListingAndCachingEverything) {
    TikiHandle h = TIKI_RegisterTiki("models/test/quad.tik");
    ASSERT_GE(h, 0);
    Take();
    TIKI_ListResident();
    const std::string list = Take();
    EXPECT_NE(list.find("= Animations =\n"), std::string::npos);
    EXPECT_NE(list.find(" : models/test/quad.tan\n"), std::string::npos);
    EXPECT_NE(list.find(" : models/test/quad.tik\n"), std::string::npos);
    EXPECT_NE(list.find("Num Anims: 1\nNum Tikis: 1\n"), std::string::npos);

    WriteGameFile("models/top.tik", std::string("TIKI\nanimations\n{\nidle t/quad.tan\n}\n"));
    int redraws = 0;
    static int *counter = nullptr;
    counter = &redraws;
    // The lambda captures nothing and reaches the count through the static pointer. That pointer
    // leads to a local variable, so the hook may run only while this test does.
    tikiSeam.UpdateScreen = [] { ++*counter; };
    // chain.tik has not been cached either, but it lies in models/test; the single file counted
    // here shows that just the models folder itself is listed.
    TIKI_CacheAll();
    EXPECT_NE(Take().find("1 tiki files need to be cached\n...cacheing models/top.tik    0 of    1\n"),
              std::string::npos);
    EXPECT_TRUE(GameFileExists("models/top.cik"));
    EXPECT_EQ(redraws, 1);
    // With top.tik gone nothing is found, although models/test still holds definitions.
    std::filesystem::remove(GameDir() + "/models/top.tik");
    TIKI_CacheAll();
    EXPECT_NE(Take().find("WARNING: no tiki files found\n"), std::string::npos);
}

}  // namespace
}  // namespace tiki_test
