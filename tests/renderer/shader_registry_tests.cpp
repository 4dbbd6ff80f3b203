// Shader registration: the script index (duplicates, extensions, letter case), implicit shaders
// by lightmap index, the built-in shaders and the preload list, failed names, the export slots
// with their refusals, refreshing a picture, lookups by handle and the shader list.
#include "tests/renderer/shader_test_files.h"

#include "core/console/cmd.h"
#include "core/files/pack.h"
#include "demo/demo_assets.h"

using namespace shader_test;
using test_support::PrintCapture;

namespace {

class ShaderRegistryTest : public ShaderTest {};

// Keeps the last three arguments at 1 throughout, so that the tests vary only what a shader is
// looked up by: its name and its lightmap index.
RenderShader *Acquire(const char *name, int lightmapIndex = LIGHTMAP_NONE) {
    return R_AcquireShader(name, lightmapIndex, 1, 1, 1);
}

// Shaders are compared by pointer, which shows that the second call returned the existing one and
// did not build an equal copy.
TEST_F(ShaderRegistryTest, ExtensionAndLetterCaseFindTheSameShader) {
    Script("textures/Wall { { map textures/a.tga } }");
    RenderShader *first = Acquire("textures/wall.tga");
    EXPECT_FALSE(first->defaulted);
    EXPECT_EQ(first->explicitlyDefined, 1);
    EXPECT_EQ(Acquire("TEXTURES/WALL"), first);
    // The lightmap index is part of the identity: the same script asked for as vertex lit becomes
    // a second shader, and that one is again found under other spellings of the name.
    RenderShader *vertexLit = Acquire("textures/wall", LIGHTMAP_BY_VERTEX);
    EXPECT_NE(vertexLit, first);
    EXPECT_EQ(Acquire("textures/Wall.jpg", LIGHTMAP_BY_VERTEX), vertexLit);
}

// Checks that the two ways to a script entry agree, by way of the copied base name and straight
// from the given name. If their keys differed, a script would be found on one way and missed on
// the other.
TEST_F(ShaderRegistryTest, BaseNamesDropTheLastElementsExtensionAndKeepTheSharedHash) {
    struct Case {
        const char *name;
        // The cut is at the first dot of the last path element: a.b.c becomes a, and .hidden
        // becomes empty. Dots in directory names stay, as in Dir.v2/Name. Letter case and slashes
        // are left as written.
        const char *base;
    } cases[] = {
        {"textures/a.tga", "textures/a"}, {"Dir.v2/Name.TGA", "Dir.v2/Name"}, {"a\\b\\C.jpg", "a\\b\\C"},
        {"x.", "x"},                       {".hidden", ""},                   {"plain", "plain"},
        {"a.b.c", "a"},                    {"dir/sub.d/file", "dir/sub.d/file"},
        // Names past sixteen characters: upper case, '\\', bytes above 127 and a late '.'.
        {"Textures\\Bench\\Mixed_CASE_Z@[\xC3\xA9\x80/x.TGA", "Textures\\Bench\\Mixed_CASE_Z@[\xC3\xA9\x80/x"},
        {"models/ZZZ/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.v1/b", "models/ZZZ/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.v1/b"},
    };
    for (const Case &c : cases) {
        char base[SHADER_NAME_SIZE];
        ShaderNameKey key = R_ShaderBaseName(c.name, base, sizeof(base));
        EXPECT_STREQ(base, c.base) << c.name;
        // The bucket has to match the shared name hash cut down by the mask, because entries are
        // filed under that value. A faster hash that differed for even one character would lose
        // them.
        EXPECT_EQ(key.bucket, GenerateNameHash(base) & (SHADER_TEXT_HASH_SIZE - 1)) << c.name;
        // The key found in one pass is the key an entry of that name gets.
        ShaderTextEntry *entry = R_FindShaderTextEntry(base);
        // An entry is made only when none exists yet, since a second one with the same name would
        // make it unclear which of them a search should return.
        if (!entry)
            entry = R_CreateShaderTextEntry(base, nullptr);
        EXPECT_EQ(R_FindShaderTextEntry(base, key), entry) << c.name;
        // Found from the name itself, without its copy.
        ShaderNameKey direct;
        EXPECT_EQ(R_FindShaderName(c.name, &direct), entry) << c.name;
        // The length stops at the end of the base name and leaves out the extension, although no
        // shortened copy of the name was made.
        EXPECT_EQ(direct.length, std::strlen(c.base)) << c.name;
    }
    // Every length around the sixteen-character steps of the hash: a base name of each length
    // from 1 to 40 (upper case and '\\' inside) finds the entry made from its copy.
    for (int length = 1; length <= 40; length++) {
        // Lengths 1 to 40 pass both 16 and 32, so names shorter than a step, exactly one step long
        // and with a remainder all occur. The pattern has no dot, so only the added extension can
        // be cut off.
        std::string name;
        for (int i = 0; i < length; i++)
            name += "aB\\z9_Qx/"[i % 9];
        char base[SHADER_NAME_SIZE];
        R_ShaderBaseName((name + ".tga").c_str(), base, sizeof(base));
        ASSERT_EQ(std::string(base), name);
        ShaderTextEntry *entry = R_FindShaderTextEntry(base);
        if (!entry)
            entry = R_CreateShaderTextEntry(base, nullptr);
        ShaderNameKey direct;
        // A different extension from the one used for the copy, so the match cannot come from
        // comparing the full names.
        EXPECT_EQ(R_FindShaderName((name + ".jpg").c_str(), &direct), entry) << name;
        EXPECT_EQ(direct.bucket, GenerateNameHash(base) & (SHADER_TEXT_HASH_SIZE - 1)) << name;
    }
    std::string longName = std::string(70, 'L') + ".tga";
    char base[SHADER_NAME_SIZE];
    R_ShaderBaseName(longName.c_str(), base, sizeof(base));
    // Of the 70 letters 63 remain: the buffer holds 64 characters and the last is the terminator.
    // A long name is shortened and not refused at this level.
    EXPECT_EQ(std::string(base), std::string(63, 'L'));
}

// Two rules pull in opposite directions: between files the definition in the first one wins, but
// within a single file the later one wins. Three different pictures show which text was taken.
TEST_F(ShaderRegistryTest, DuplicateDefinitionsResolveByFileAndPosition) {
    PutText("scripts/a.shader", "dup { { map textures/a.tga } }\nlast { { map textures/a.tga } }\n"
                                "last { { map textures/b.tga } }");
    PutText("scripts/b.shader", "dup { { map textures/c.tga } }");
    // Needed after writing the files by hand, because the script index is built when the shader
    // system starts and not at the lookup.
    Reload();
    EXPECT_STREQ(Acquire("dup")->stages[0]->bundles[0].images[0]->name, "textures/a.tga");
    EXPECT_STREQ(Acquire("last")->stages[0]->bundles[0].images[0]->name, "textures/b.tga");
}

TEST_F(ShaderRegistryTest, ImplicitShadersFollowTheLightmapIndex) {
    // The last row asks for lightmap 1, which exists only when at least two are loaded; otherwise
    // the index would be changed to vertex lit, as the next test shows.
    MakeLightmaps(2);
    struct Case {
        int lightmapIndex;
        int numStages;
        int rgbGen, alphaGen;
        uint32_t stateBits;
        int iterator;
        const char *firstImage;
    } cases[] = {
        {LIGHTMAP_NONE, 1, CGEN_LIGHTING_DIFFUSE, AGEN_IDENTITY, GSB_DEPTH_WRITE, SITER_VERTEX_LIT, "textures/a.tga"},
        {LIGHTMAP_BY_VERTEX, 1, CGEN_EXACT_VERTEX, AGEN_SKIP, GSB_DEPTH_WRITE, SITER_GENERIC, "textures/a.tga"},
        {LIGHTMAP_2D, 1, CGEN_GLOBAL, AGEN_GLOBAL, 0x465, SITER_GENERIC, "textures/a.tga"},
        // identity lighting and identity differ, so the white image stays a stage of its own
        {LIGHTMAP_WHITEIMAGE, 2, CGEN_IDENTITY_LIGHTING, AGEN_IDENTITY, GSB_DEPTH_WRITE, SITER_GENERIC, "*white"},
        {1, 1, CGEN_IDENTITY, AGEN_IDENTITY, GSB_DEPTH_WRITE, SITER_LIGHTMAPPED_MULTITEXTURE, "textures/a.tga"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lightmapIndex);
        RenderShader *shader = Acquire("textures/a", c.lightmapIndex);
        ASSERT_FALSE(shader->defaulted);
        // No script defines this name, so every row is built from the picture alone, and the
        // lightmap index decides what the stages look like.
        EXPECT_EQ(shader->explicitlyDefined, 0);
        EXPECT_EQ(shader->lightmapIndex, c.lightmapIndex);
        // Stops the test on a wrong count, as the lines below follow pointers into the first
        // stage.
        ASSERT_EQ(shader->numStages, c.numStages);
        EXPECT_EQ(shader->stages[0]->rgbGen, c.rgbGen);
        EXPECT_EQ(shader->stages[0]->alphaGen, c.alphaGen);
        // The two-dimensional row expects 0x465, which is the 0x65 of blendfunc blend together
        // with the 0x400 that noDepthTest gives in the parser tests.
        EXPECT_EQ(shader->stages[0]->stateBits, c.stateBits);
        EXPECT_EQ(shader->iteratorKind, c.iterator);
        EXPECT_STREQ(shader->stages[0]->bundles[0].images[0]->name, c.firstImage);
    }
    // Picture and lightmap share one stage here, the picture in the first bundle and the lightmap
    // in the second, multiplied together. That is why the row above expects one stage and the
    // multitexture routine.
    RenderShader *lightmapped = Acquire("textures/a", 1);
    EXPECT_EQ(lightmapped->stages[0]->bundles[1].images[0], lightmapImages[1]);
    EXPECT_EQ(lightmapped->stages[0]->mtFlags, MT_MODULATE);
    EXPECT_EQ(Acquire("textures/a", LIGHTMAP_2D)->stages[0]->force32bit, 1);
    EXPECT_FLOAT_EQ(Acquire("textures/a", LIGHTMAP_2D)->sort, SS_BLEND0);
}

TEST_F(ShaderRegistryTest, ALightmapIndexPastTheLoadedOnesIsVertexLit) {
    MakeLightmaps(5);
    Script("lit { { map $lightmap } { map textures/a.tga blendfunc filter } }\n"
           "bare { surfaceparm nolightmap { map textures/a.tga rgbGen identity } }");
    // Five lightmaps give the indexes 0 to 4, so 7 is past the end. The shader records the index
    // it was changed to and not the one that was asked for.
    RenderShader *shader = Acquire("lit", 7);
    EXPECT_EQ(shader->lightmapIndex, LIGHTMAP_BY_VERTEX);
    // Script shaders built vertex lit take the vertex colours unless they have no lightmap.
    EXPECT_EQ(shader->stages[0]->rgbGen, CGEN_EXACT_VERTEX);
    // This script says surfaceparm nolightmap, so the rgbGen it wrote survives the vertex lit
    // build.
    EXPECT_EQ(Acquire("bare", LIGHTMAP_BY_VERTEX)->stages[0]->rgbGen, CGEN_IDENTITY);
}

// Follows one bad script and one missing picture through both interfaces: internally a failure
// gives the default shader, while the registration calls turn it into handle 0.
TEST_F(ShaderRegistryTest, AFailedNameGivesTheDefaultShaderForTheRestOfTheSequence) {
    Script("broken { wobble }");
    PrintCapture capture;
    RenderShader *shader = Acquire("broken");
    EXPECT_EQ(shader, trShaders.defaultShader);
    EXPECT_NE(capture.Take().find("WARNING: unknown general shader parameter 'wobble' in 'broken'\n"),
              std::string::npos);
    EXPECT_EQ(Acquire("broken", 3), trShaders.defaultShader);
    // Nothing was printed even though the lightmap index was new, so the failure is remembered for
    // the name and the script was not parsed again.
    EXPECT_EQ(capture.Take(), "");
    EXPECT_EQ(RE_RegisterShaderMipped("broken"), 0);
    // This name has neither a script nor a picture. It ends in the same default shader but with a
    // message about the image.
    EXPECT_EQ(Acquire("textures/none"), trShaders.defaultShader);
    EXPECT_NE(capture.Take().find("Couldn't find image for shader textures/none\n"), std::string::npos);
    EXPECT_EQ(RE_RegisterShaderUnmipped("textures/none"), 0);
}

TEST_F(ShaderRegistryTest, EachSequenceStartsWithTheBuiltInsAndThePreloadList) {
    // The names are separated by a line break and by single and double spaces, and the one in the
    // middle has no script or picture.
    PutText("scripts/static_shaders.txt", "textures/a\n  textures/missing textures/b");
    PrintCapture capture;
    Reload();
    std::string printed = capture.Take();
    EXPECT_NE(printed.find("Setting up Shaders\n"), std::string::npos);
    EXPECT_NE(printed.find("InitStaticShaders: Couldn't find shader: textures/missing\n"), std::string::npos);
    // Three built-in shaders and the two names that were found. The missing name takes no place in
    // the list, so textures/b follows textures/a directly.
    ASSERT_GE(trShaders.numShaders, 5);
    EXPECT_STREQ(trShaders.shaders[0]->name, "<default>");
    EXPECT_STREQ(trShaders.shaders[1]->name, "<white>");
    EXPECT_STREQ(trShaders.shaders[2]->name, "<stencil shadow>");
    EXPECT_FLOAT_EQ(trShaders.shaders[2]->sort, SS_STENCIL_SHADOW);
    EXPECT_EQ(trShaders.shaders[2]->stages[0]->bundles[0].images[0], trImages.whiteImage);
    EXPECT_STREQ(trShaders.shaders[3]->name, "textures/a");
    EXPECT_STREQ(trShaders.shaders[4]->name, "textures/b");
    EXPECT_EQ(trShaders.stencilShadowShader, trShaders.shaders[2]);

    files.erase("scripts/static_shaders.txt");
    // Starts a new sequence without the preload list. The count falls back to the three built-ins,
    // so nothing was carried over and a missing list is no error.
    re->StartRegistration(&config);
    EXPECT_NE(capture.Take().find("Couldn't find static shaders file: scripts/staticshaders.txt\n"),
              std::string::npos);
    EXPECT_EQ(trShaders.numShaders, 3);
}

TEST_F(ShaderRegistryTest, ScriptsLoadWithTheirMessages) {
    PrintCapture capture;
    files.clear();
    // With no files at all the shader system still starts; it only warns, and the script added
    // next loads as usual.
    Reload();
    std::string printed = capture.Take();
    EXPECT_NE(printed.find("Initializing Shaders\n"), std::string::npos);
    EXPECT_NE(printed.find("WARNING: no shader files found\n"), std::string::npos);
    // Text past the file's length never becomes part of the scripts.
    Script("tail { surfaceparm nodraw }");
    EXPECT_FALSE(Acquire("tail")->defaulted);
    renderer_test::Set("r_printShaders", "1");
    // Drops what was printed so far, so that the final comparison can demand the exact line and
    // nothing else.
    capture.Take();
    // The lightmap index differs from the first call on purpose: a shader found ready-made would
    // not go through the script again and would print nothing.
    Acquire("tail", 2);
    renderer_test::Set("r_printShaders", "0");
    EXPECT_EQ(capture.Take(), "*SHADER* tail\n");
}

// A null buffer means that only the length is asked for. This one fails for that question too, as
// if the file were not there at all.
int FailToRead(const char *, void **buffer) {
    if (buffer)
        *buffer = nullptr;
    return -1;
}

// A listed script the file system cannot read (a damaged pack member, a file gone since the
// listing) is skipped with a warning naming it; the other scripts still load.
TEST_F(ShaderRegistryTest, AListedScriptThatCannotBeReadIsSkippedWithAWarning) {
    PutText("scripts/gone.shader", "x { surfaceparm nodraw }");
    PutText("scripts/kept.shader", "y { surfaceparm nodraw }");
    auto saved = ri.FS_ReadFileQuiet;
    // Only one of the two scripts fails and the other is passed to the normal reader, so the test
    // can tell skipping one file from giving up on all of them. The lambda captures nothing and
    // can therefore be stored as a plain function pointer.
    ri.FS_ReadFileQuiet = [](const char *name, void **buffer) {
        return std::strcmp(name, "scripts/gone.shader") == 0 ? FailToRead(name, buffer) : ReadQuiet(name, buffer);
    };
    PrintCapture capture;
    R_InitShaderSystem();
    // The function table is global, so the normal reader has to be back before Reload below reads
    // the files again.
    ri.FS_ReadFileQuiet = saved;
    EXPECT_NE(capture.Take().find("WARNING: skipping shader file scripts/gone.shader: it cannot be read\n"),
              std::string::npos);
    EXPECT_EQ(R_FindShaderTextEntry("x"), nullptr);
    EXPECT_NE(R_FindShaderTextEntry("y"), nullptr);
    Reload();
    // The same file loads once the reader works, so the skipping was due to the read and left
    // nothing behind.
    EXPECT_FALSE(R_AcquireShader("x", LIGHTMAP_NONE, 1, 1, 1)->defaulted);
}

// Differs from FailToRead in the first step: the question about the length is answered, and only
// the actual read fails. A loader that trusts the length it was given would go on with a null
// buffer.
int RefuseToRead(const char *name, void **buffer) {
    if (!buffer)
        return ReadQuiet(name, buffer);  // the file is there
    *buffer = nullptr;
    return -1;  // but too large to read whole: the reader has said so
}

TEST_F(ShaderRegistryTest, AListedScriptThatIsThereButRefusedIsSkipped) {
    PutText("scripts/refused.shader", "x { surfaceparm nodraw }");
    auto saved = ri.FS_ReadFileQuiet;
    ri.FS_ReadFileQuiet = RefuseToRead;
    R_InitShaderSystem();
    ri.FS_ReadFileQuiet = saved;
    EXPECT_EQ(R_FindShaderTextEntry("x"), nullptr);
}

TEST_F(ShaderRegistryTest, ADamagedPictureAndAnOverlongScriptNameAreSkippedWithAWarning) {
    std::vector<uint8_t> cut = tools::WriteTga(tools::SolidImage(8, 8, {255, 240, 200, 255}));
    // Half of the file is enough to keep the header of the 8 by 8 picture whole while the pixels
    // run short, so the damage is noticed only while the pixel data is checked.
    cut.resize(cut.size() / 2);
    files["textures/sprites/cut.tga"] = cut;
    std::string longName(300, 'n');
    PutText("scripts/" + longName + ".shader", "y { surfaceparm nodraw }");
    PutText("scripts/ok.shader", "x { { map textures/sprites/cut.tga } }\nz { { map textures/a.tga } }");
    PrintCapture capture;
    Reload();
    // The warning shows only the first 32 letters of the long name and then dots, so a name of any
    // length gives a message of limited size.
    EXPECT_NE(capture.Take().find("WARNING: skipping shader file scripts/" + longName.substr(0, 32) +
                                  "...: name longer than 127 characters\n"),
              std::string::npos);
    EXPECT_FALSE(R_AcquireShader("z", LIGHTMAP_NONE, 1, 1, 1)->defaulted) << "the other scripts are read";
    // The damaged picture is taken for a missing one: no error, a warning, the shader stands.
    EXPECT_NE(R_AcquireShader("x", LIGHTMAP_NONE, 1, 1, 1), nullptr);
    std::string printed = capture.Take();
    // Two lines in a fixed order: the picture loader says what is wrong with the file, and then
    // the parser treats the stage's map as not found.
    EXPECT_NE(printed.find("WARNING: LoadTGA: file 'textures/sprites/cut.tga' is truncated\n"
                           "WARNING: R_FindImageFile could not find 'textures/sprites/cut.tga' in shader 'x'\n"),
              std::string::npos)
        << printed;
}

TEST_F(ShaderRegistryTest, ExportSlotsRefuseLongNamesAndGiveIndexes) {
    PrintCapture capture;
    // 64 letters are one too many, since the terminator needs a place in the 64 characters of a
    // shader name. Here the name is refused, whereas R_ShaderBaseName shortens it.
    std::string longName(64, 'x');
    EXPECT_EQ(RE_RegisterShaderMipped(longName.c_str()), 0);
    EXPECT_EQ(RE_RegisterShaderUnmipped(longName.c_str()), 0);
    EXPECT_EQ(capture.Take(), "Shader name exceeds MAX_KPATH\nShader name exceeds MAX_KPATH\n");
    int mipped = RE_RegisterShaderMipped("textures/a.tga");
    // Handles are indexes into the shader list and the built-ins hold 0 to 2, so a newly
    // registered name must come after them. Handle 0 is then free to mean failure.
    ASSERT_GT(mipped, 2);
    EXPECT_EQ(trShaders.shaders[mipped]->lightmapIndex, LIGHTMAP_2D);
    // The second call finds the existing shader and returns its index, although it asks for the
    // unmipped kind and spells the name differently. Whichever call comes first decides how the
    // shader is built.
    EXPECT_EQ(RE_RegisterShaderUnmipped("textures/A"), mipped);
    EXPECT_EQ(RE_RegisterShaderRefresh(""), 0);
    EXPECT_EQ(R_GetShaderByHandle(mipped)->index, mipped);
    // The two values just outside the valid range at either end. Both give the default shader and
    // one message, so a caller never receives a null pointer.
    for (int bad : {-1, trShaders.numShaders}) {
        EXPECT_EQ(R_GetShaderByHandle(bad), trShaders.defaultShader);
        EXPECT_EQ(capture.Take(), "R_GetShaderByHandle: out of range hShader '" + std::to_string(bad) + "'\n");
    }
}

TEST_F(ShaderRegistryTest, RefreshReadsTheNewPictureAndKeepsTheOldWhenItIsGone) {
    int handle = RE_RegisterShaderUnmipped("textures/a");
    ASSERT_GT(handle, 0);
    // The new picture is 8 wide so that its width alone tells whether the file was read again.
    PutPicture("textures/a.tga", {1, 2, 3, 255}, 8);
    // The handle has to stay the same, because code that registered the name earlier still holds
    // it.
    EXPECT_EQ(RE_RegisterShaderRefresh("textures/a.tga"), handle);
    TextureImage *fresh = trShaders.shaders[handle]->stages[0]->bundles[0].images[0];
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->width, 8);
    files.erase("textures/a.tga");
    EXPECT_EQ(RE_RegisterShaderRefresh("textures/a"), handle);
    // Read through the shader again and not from the earlier pointer, as the refresh may have put
    // another image into the bundle. The width of 8 shows that the last good picture stayed.
    TextureImage *kept = trShaders.shaders[handle]->stages[0]->bundles[0].images[0];
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->width, 8);
    // A name never registered is built as a two-dimensional shader.
    int other = RE_RegisterShaderRefresh("textures/b");
    ASSERT_GT(other, handle);
    EXPECT_EQ(trShaders.shaders[other]->lightmapIndex, LIGHTMAP_2D);
}

TEST_F(ShaderRegistryTest, ShaderListShowsStagesLightmapsMultitextureAndRoutines) {
    MakeLightmaps(1);
    Script("lit { { map $lightmap } { map textures/a.tga blendfunc filter } }\n"
           "glow { { map textures/a.tga blendfunc add } }");
    Acquire("lit", 0);
    Acquire("glow");
    Acquire("textures/b");
    PrintCapture capture;
    R_ShaderListCommand();
    std::string printed = capture.Take();
    // The columns have a fixed width, so an absent mark is printed as spaces. Naming the gaps
    // keeps the expected lines below readable.
    const std::string noLightmap = "  ", noMultitexture = "       ", implicit = "  ";
    // A reverse search limited to position 0 is a test for the beginning of the text, so the
    // default shader must come first in the list.
    EXPECT_EQ(printed.rfind("-----------------------\n1 " + noLightmap + noMultitexture + implicit + "gen : <default>\n", 0),
              0u)
        << printed;
    // The script has two stages but the list shows one: they were joined into a single
    // multitextured stage, which also gives it the lightmap mark and the lmmt routine.
    EXPECT_NE(printed.find("\n1 L MT( *) E lmmt: lit\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n1 " + noLightmap + noMultitexture + "E gen : glow\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\n1 " + noLightmap + noMultitexture + implicit + "vlt : textures/b\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\n" + std::to_string(trShaders.numShaders) + " total shaders\n------------------\n"),
              std::string::npos);

    // With an argument the list follows the sort order: the blended shader follows the opaque ones.
    Cmd_SplitArgs("shaderlist sorted");
    R_ShaderListCommand();
    printed = capture.Take();
    size_t glow = printed.find(": glow\n"), lit = printed.find(": lit\n");
    ASSERT_NE(glow, std::string::npos);
    EXPECT_GT(glow, lit);
    EXPECT_GT(glow, printed.find(": textures/b\n"));
    Cmd_SplitArgs("shaderlist");
    R_ShaderListCommand();
    printed = capture.Take();
    // Without an argument the order is that of registration: glow was acquired before textures/b,
    // the reverse of their order when sorted.
    EXPECT_LT(printed.find(": glow\n"), printed.find(": textures/b\n"));
}

}  // namespace

namespace {

class DemoShaderTest : public ShaderTest {};

// Runs the shipped demo scripts through the real parser, so a misspelt keyword or a picture
// missing from the demo art shows up here.
TEST_F(DemoShaderTest, EveryDemoShaderBuildsAtEachLightmapKind) {
    std::vector<tools::PakMember> pak;
    demo::AddArt(pak);
    // Removes the files of the fixture first; otherwise a demo script could lean on a test picture
    // that the demo art does not contain.
    files.clear();
    for (const tools::PakMember &member : pak)
        files[member.name] = member.data;
    Reload();
    MakeLightmaps(1);
    // The names are copied out before any shader is acquired, so the hash chains are not walked
    // while registration is using them. Entries without text have no script and are left out.
    std::vector<std::string> names;
    for (ShaderTextEntry *bucket : trShaders.textHash)
        for (ShaderTextEntry *entry = bucket; entry; entry = entry->next)
            if (entry->text)
                names.emplace_back(entry->name);
    // Without this the loops below would pass on an empty list, for instance when the scripts were
    // not found.
    ASSERT_GE(names.size(), 10u);
    // Index 0 is the one lightmap made above, so each script is built unlit by a map, vertex lit
    // and with a real lightmap.
    for (int lightmapIndex : {LIGHTMAP_NONE, LIGHTMAP_BY_VERTEX, 0}) {
        for (const std::string &name : names) {
            PrintCapture capture;
            RenderShader *shader = R_AcquireShader(name.c_str(), lightmapIndex, 1, 1, 1);
            std::string printed = capture.Take();
            EXPECT_NE(shader, trShaders.defaultShader) << name << " at " << lightmapIndex << ": " << printed;
            EXPECT_FALSE(shader->defaulted) << name;
            // A missing picture is looked for in the printed text as well, so that the failure
            // names it together with the shader that asked for it.
            EXPECT_EQ(printed.find("R_FindImageFile could not find"), std::string::npos) << name << printed;
        }
    }
}

}  // namespace
