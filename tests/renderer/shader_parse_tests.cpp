// The shader script language: what each keyword puts into the construction area, the exact
// warnings of bad scripts and which of them fail the shader, conditionals, limits (modifications,
// deforms, stages), surface parameters and blend names.
#include "tests/renderer/shader_test_files.h"

#include <cmath>
#include <functional>

using namespace shader_test;
using test_support::PrintCapture;

namespace {

// The checks look straight into shaderBuild, the area the parser fills, so a result is good only
// until the next Parse call overwrites it.
const ShaderPass &Stage(int n) { return shaderBuild.stages[n]; }
const RenderShader &Built() { return shaderBuild.shader; }

class ShaderParseTest : public ShaderTest {};

// One row for each stage keyword or combination of keywords. Rows that share a base script can be
// read as differences: add gives 0x22 and depthwrite before add gives 0x122, so depth writing is
// the bit 0x100 and a blend takes it away unless the script asks for it.
TEST_F(ShaderParseTest, StageKeywordsFillTheStage) {
    struct Case {
        const char *body;
        // The lambdas capture nothing and read the global construction area when they are called,
        // not when the table is built, so each has to run right after the parse of its own body.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"{ { map textures/a.tga } }",
         [] {
             // A stage with no blend and no depth keyword writes depth. The next row shows that
             // GL_ONE GL_ZERO ends in the same bits, since that pair replaces the target just as
             // an unblended stage does.
             EXPECT_EQ(Stage(0).stateBits, GSB_DEPTH_WRITE);
             EXPECT_EQ(Stage(0).rgbGen, CGEN_IDENTITY_LIGHTING);
             EXPECT_STREQ(Stage(0).bundles[0].images[0]->name, "textures/a.tga");
         }},
        {"{ { map textures/a.tga blendfunc GL_ONE GL_ZERO } }",
         [] { EXPECT_EQ(Stage(0).stateBits, GSB_DEPTH_WRITE); }},
        {"{ { map textures/a.tga blendfunc add } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x22u); }},
        {"{ { map textures/a.tga depthwrite blendfunc add } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x122u); }},
        // Depth writing given after the blend turns them back on as well.
        {"{ { map textures/a.tga blendfunc add depthmask } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x122u); }},
        {"{ { map textures/a.tga blendfunc filter } }",
         [] {
             EXPECT_EQ(Stage(0).stateBits, 0x13u);
             // The colour source for a stage without rgbGen depends on its blend: filter gets
             // CGEN_IDENTITY, while the blend row below keeps CGEN_IDENTITY_LIGHTING like an
             // unblended stage.
             EXPECT_EQ(Stage(0).rgbGen, CGEN_IDENTITY);
         }},
        {"{ { map textures/a.tga blendfunc blend } }",
         [] {
             // The bit 0x100 is missing here as well, so this blend also switches depth writing
             // off. Compare the alphaFunc rows, which keep 0x100 because they set a test but no
             // blend.
             EXPECT_EQ(Stage(0).stateBits, 0x65u);
             EXPECT_EQ(Stage(0).rgbGen, CGEN_IDENTITY_LIGHTING);
         }},
        {"{ { map textures/a.tga blendFunc gl_src_alpha_saturate GL_ONE_MINUS_DST_ALPHA } }",
         [] { EXPECT_EQ(Stage(0).stateBits, 0x89u); }},
        {"{ { map textures/a.tga alphaFunc GT0 } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x10000100u); }},
        {"{ { map textures/a.tga alphaFunc lt128 } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x20000100u); }},
        {"{ { map textures/a.tga alphaFunc GE128 } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x40000100u); }},
        {"{ { map textures/a.tga depthfunc equal } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x900u); }},
        {"{ { map textures/a.tga noDepthTest depthwrite } }", [] { EXPECT_EQ(Stage(0).stateBits, 0x400u); }},
        {"{ { map $lightmap } }",
         [] {
             EXPECT_EQ(Stage(0).bundles[0].isLightmap, 1);
             // Parse is called without a lightmap index here, so there is no lightmap to bind and
             // the white image takes its place. The last test of this group passes an index and
             // gets the real lightmap.
             EXPECT_EQ(Stage(0).bundles[0].images[0], trImages.whiteImage);
             EXPECT_EQ(Stage(0).rgbGen, CGEN_IDENTITY);
         }},
        {"{ { map $whiteimage } }", [] { EXPECT_EQ(Stage(0).bundles[0].images[0], trImages.whiteImage); }},
        {"{ { clampmap textures/d.tga } }",
         [] { EXPECT_EQ(Stage(0).bundles[0].images[0]->wrapMode, IMG_GL_CLAMP); }},
        {"{ nopicmip { map textures/a.tga } }",
         [] {
             // The keyword stands before the stage in the script, so the setting has to be carried
             // into a stage that opens later. Only picmip is turned off; mipmaps stay, which is
             // why both flags are checked.
             EXPECT_EQ(Stage(0).noPicMip, 1);
             EXPECT_EQ(Stage(0).noMipMaps, 0);
         }},
        {"{ { animMapOnce 8 textures/a.tga textures/b.tga textures/c.tga\n } }",
         [] {
             // The first number is the speed and the names that follow are frames until the line
             // ends. Without the line break in the script the closing brace would not be told
             // apart from another frame name.
             EXPECT_EQ(Stage(0).bundles[0].numImages, 3);
             EXPECT_FLOAT_EQ(Stage(0).bundles[0].animSpeed, 8);
             EXPECT_EQ(Stage(0).bundles[0].animFlags, BUNDLE_ANIM_ONCE);
             // An animated map is noted twice, on the bundle with its play mode and on the whole
             // shader.
             EXPECT_EQ(Built().animFlags, SHADER_ANIM_MAP);
             EXPECT_STREQ(Stage(0).bundles[0].images[2]->name, "textures/c.tga");
         }},
        {"{ { map textures/a.tga rgbGen vertex } }",
         [] {
             EXPECT_EQ(Stage(0).rgbGen, CGEN_VERTEX);
             // The vertex colour source brings its alpha along when the script has set no
             // alphaGen. The next row sets alphaGen entity first and keeps it, so an explicit
             // choice is not overwritten.
             EXPECT_EQ(Stage(0).alphaGen, AGEN_VERTEX);
         }},
        {"{ { map textures/a.tga alphaGen entity rgbGen vertex } }",
         [] { EXPECT_EQ(Stage(0).alphaGen, AGEN_ENTITY); }},
        // Constant colours clamp to 0..1 instead of wrapping in the byte.
        {"{ { map textures/a.tga rgbGen const 2.0 0.5 -1 } }",
         [] {
             EXPECT_EQ(Stage(0).rgbGen, CGEN_CONST);
             EXPECT_EQ(Stage(0).constantColor[0], 255);
             // 0.5 * 255 is 127.5 and the fraction is cut off, not rounded, so the byte is 127.
             EXPECT_EQ(Stage(0).constantColor[1], 127);
             EXPECT_EQ(Stage(0).constantColor[2], 0);
         }},
        {"{ { map textures/a.tga rgbGen colorwave 1.5 -0.5 0.25 sin 0 1 0 2 } }",
         [] {
             EXPECT_EQ(Stage(0).rgbGen, CGEN_COLOR_WAVEFORM);
             EXPECT_EQ(Stage(0).constantColor[0], 255);
             EXPECT_EQ(Stage(0).constantColor[1], 0);
             // 0.25 * 255 is 63.75, cut to 63. The three colours come before the waveform, so the
             // wave reads sin 0 1 0 2 and its frequency is the last number.
             EXPECT_EQ(Stage(0).constantColor[2], 63);
             EXPECT_FLOAT_EQ(Stage(0).rgbWave.frequency, 2);
         }},
        {"{ { map textures/a.tga alphaGen const 0.5 } }",
         [] {
             EXPECT_EQ(Stage(0).alphaGen, AGEN_CONST);
             // The alpha constant is the fourth byte of the same array that rgbGen const fills,
             // with the same scaling: 0.5 becomes 127.
             EXPECT_EQ(Stage(0).constantColor[3], 127);
         }},
        {"{ { map textures/a.tga alphaGen lightingSpecular 0.5 1 2 3 } }",
         [] {
             EXPECT_EQ(Stage(0).alphaGen, AGEN_LIGHTING_SPECULAR);
             // The specular limit is scaled to 0..255 but stays a float, so 0.5 gives 127.5 with
             // nothing cut off, unlike the constant colours above.
             EXPECT_FLOAT_EQ(Stage(0).alphaMax, 127.5f);
             EXPECT_FLOAT_EQ(Stage(0).specularOrigin[2], 3);
             // This is a property of the whole shader although a stage keyword caused it: one
             // stage that needs normals is enough to set it.
             EXPECT_EQ(Built().needsNormals, 1);
         }},
        {"{ { map textures/a.tga alphaGen lightingSpecular\n } }",
         [] {
             // With nothing after the keyword on its line the limit is a full 255 and the light
             // origin falls back to a built-in point.
             EXPECT_FLOAT_EQ(Stage(0).alphaMax, 255);
             EXPECT_FLOAT_EQ(Stage(0).specularOrigin[0], -960);
             EXPECT_FLOAT_EQ(Stage(0).specularOrigin[1], 1980);
         }},
        {"{ { map textures/a.tga alphaGen oneMinusDot 0.2\n } }",
         [] {
             EXPECT_EQ(Stage(0).alphaGen, AGEN_ONE_MINUS_DOT);
             EXPECT_FLOAT_EQ(Stage(0).alphaMin, 0.2f);
             // A single number is taken as the minimum and the maximum defaults to 1. Both stay in
             // units of 0..1 here, whereas the specular limit above is scaled by 255.
             EXPECT_FLOAT_EQ(Stage(0).alphaMax, 1);
         }},
        {"{ { map textures/a.tga alphaGen portal 512 } }",
         [] {
             EXPECT_EQ(Stage(0).alphaGen, AGEN_PORTAL);
             // The range is stored on the shader and not on the stage, so the check goes through
             // Built.
             EXPECT_FLOAT_EQ(Built().portalRange, 512);
         }},
        {"{ { map textures/a.tga alphaGen oneMinusSkyAlpha } }",
         [] { EXPECT_EQ(Stage(0).alphaGen, AGEN_ONE_MINUS_SKY_ALPHA); }},
        {"{ { map textures/a.tga tcGen vector 1 0 0 0 0.5 0 } }",
         [] {
             EXPECT_EQ(Stage(0).bundles[0].tcGen, TCGEN_VECTOR);
             // Six numbers fill two vectors of three in order, so the fifth, 0.5, is the middle
             // element of the second vector.
             EXPECT_FLOAT_EQ(Stage(0).bundles[0].tcGenVectors[1][1], 0.5f);
         }},
        {"{ { map textures/a.tga texgen environment } }",
         [] {
             // The keyword is spelt texgen here and tcGen in the row above; both reach the same
             // setting.
             EXPECT_EQ(Stage(0).bundles[0].tcGen, TCGEN_ENVIRONMENT_MAPPED);
             EXPECT_EQ(Built().needsNormals, 1);
         }},
        {"{ { map $lightmap nextBundle map textures/a.tga tcGen base frameFromEntity } }",
         [] {
             EXPECT_EQ(Stage(0).mtFlags, MT_MODULATE);
             // The keywords after nextBundle apply to the second bundle. The word base is stored
             // as TCGEN_TEXTURE, and frameFromEntity also lands in the bundle that is open when it
             // is read.
             EXPECT_EQ(Stage(0).bundles[1].tcGen, TCGEN_TEXTURE);
             EXPECT_EQ(Stage(0).bundles[1].frameFromEntity, 1);
             EXPECT_STREQ(Stage(0).bundles[1].images[0]->name, "textures/a.tga");
             // Two bundles: the lightmap rule for a missing rgbGen does not apply.
             EXPECT_EQ(Stage(0).rgbGen, CGEN_IDENTITY_LIGHTING);
         }},
        {"{ { map textures/a.tga detail } }", [] { EXPECT_EQ(Stage(0).isDetail, 1); }},
    };
    for (const Case &c : cases) {
        // Puts the script into any failure message; without it a failing lambda would name only
        // its own line and not the row.
        SCOPED_TRACE(c.body);
        PrintCapture capture;
        // A failed parse ends the whole test, because the check would otherwise read a
        // construction area that was left half filled.
        ASSERT_TRUE(Parse(c.body));
        c.check();
    }
}

// Reads one long script and then checks field by field where each number went. The values within a
// command mostly differ, so a swapped or skipped argument shows up in the wrong field.
TEST_F(ShaderParseTest, WavesTcModsAndDeformsReadTheirNumbers) {
    // The eight tcMods are split over two bundles because one bundle holds four and a fifth is an
    // error, as a later test shows. The line breaks keep the arguments of one command apart from
    // the next.
    ASSERT_TRUE(Parse("{ deformVertexes wave 0 triangle fromEntity 2 random 4\n"
                      "deformVertexes move 1 2 3 sawtooth 0 1 0 0.5\n"
                      "deformVertexes text5\n"
                      "{ map textures/a.tga\n"
                      "tcMod turb 0.1 0.2 0.3 0.4\n tcMod scroll fromEntity -0.5\n"
                      "tcMod transform 1 2 3 4 5 6\n tcMod macro 64 0\n"
                      "nextBundle map textures/b.tga\n tcMod rotate fromentity\n tcMod offset 1 2\n"
                      "tcMod parallax 0.25 0.5\n tcMod stretch inverseSawtooth 1 2 3 4\n } }"));
    const RenderShader &s = Built();
    ASSERT_EQ(s.numDeforms, 3);
    EXPECT_EQ(s.deforms[0].kind, DEFORM_WAVE);
    // A division value of 0 does not stop the script: the spread becomes a fixed 100. The warning
    // that goes with it is checked in the table of bad scripts.
    EXPECT_FLOAT_EQ(s.deforms[0].spread, 100.0f);  // div 0
    EXPECT_EQ(s.deforms[0].wave.func, GF_TRIANGLE);
    // fromEntity leaves a marker value in the field in place of a number, so a wave can mix
    // constants with values that are not known from the script.
    EXPECT_FLOAT_EQ(s.deforms[0].wave.base, WAVEVALUE_FROM_ENTITY);
    // The word random puts a drawn number into the field, so only its range of 0 to 1 can be
    // checked. The frequency after it shows that the word used up exactly one argument.
    EXPECT_GE(s.deforms[0].wave.phase, 0.0f);
    EXPECT_LE(s.deforms[0].wave.phase, 1.0f);
    EXPECT_FLOAT_EQ(s.deforms[0].wave.frequency, 4);
    EXPECT_EQ(s.deforms[1].kind, DEFORM_MOVE);
    EXPECT_FLOAT_EQ(s.deforms[1].moveVector[2], 3);
    EXPECT_EQ(s.deforms[1].wave.func, GF_SAWTOOTH);
    // The digit at the end of the name is added to the first text deform, so text5 is DEFORM_TEXT0
    // + 5. The kinds for the text slots must therefore stay consecutive.
    EXPECT_EQ(s.deforms[2].kind, DEFORM_TEXT0 + 5);
    EXPECT_EQ(s.needsNormals, 1);

    const TextureBundle &b0 = Stage(0).bundles[0];
    // The count is asserted before the entries are read, since a slot the parser did not fill
    // would give misleading failures below.
    ASSERT_EQ(b0.numTexMods, 4);
    EXPECT_EQ(b0.texMods[0].kind, TMOD_TURBULENT);
    EXPECT_FLOAT_EQ(b0.texMods[0].wave.base, 0.1f);
    EXPECT_FLOAT_EQ(b0.texMods[0].wave.frequency, 0.4f);
    EXPECT_EQ(b0.texMods[1].kind, TMOD_SCROLL);
    // The two scroll speeds are independent: the first is the entity marker while the second stays
    // the plain number -0.5.
    EXPECT_FLOAT_EQ(b0.texMods[1].scroll[0], WAVEVALUE_FROM_ENTITY);
    EXPECT_FLOAT_EQ(b0.texMods[1].scroll[1], -0.5f);
    EXPECT_EQ(b0.texMods[2].kind, TMOD_TRANSFORM);
    // The first four numbers fill the matrix row by row, 1 2 then 3 4, and the last two, 5 6, are
    // the translation.
    EXPECT_FLOAT_EQ(b0.texMods[2].matrix[1][0], 3);
    EXPECT_FLOAT_EQ(b0.texMods[2].translate[1], 6);
    EXPECT_EQ(b0.texMods[3].kind, TMOD_MACRO);
    // The script gives the size of one repeat in units and the parser stores its reciprocal, so 64
    // becomes 1/64.
    EXPECT_FLOAT_EQ(b0.texMods[3].scale[0], 1.0f / 64);
    EXPECT_FLOAT_EQ(b0.texMods[3].scale[1], 0.0f);  // zero units never divide

    const TextureBundle &b1 = Stage(0).bundles[1];
    ASSERT_EQ(b1.numTexMods, 4);
    EXPECT_EQ(b1.texMods[0].kind, TMOD_ROTATE);
    // The keyword is written fromentity in this bundle and fromEntity in the first one; letter
    // case does not matter.
    EXPECT_FLOAT_EQ(b1.texMods[0].rotateSpeed, WAVEVALUE_FROM_ENTITY);
    EXPECT_EQ(b1.texMods[1].kind, TMOD_OFFSET);
    // An offset is kept in the same scroll field that the moving kind uses, so the kind alone
    // tells whether the numbers are a speed or a fixed shift.
    EXPECT_FLOAT_EQ(b1.texMods[1].scroll[1], 2);
    EXPECT_EQ(b1.texMods[2].kind, TMOD_PARALLAX);
    EXPECT_FLOAT_EQ(b1.texMods[2].rate[1], 0.5f);
    EXPECT_EQ(b1.texMods[3].kind, TMOD_STRETCH);
    EXPECT_EQ(b1.texMods[3].wave.func, GF_INVERSE_SAWTOOTH);
}

// Most rows end in surfaceparm nodraw because they have no stage. A shader with neither a stage
// nor something else that makes it valid is refused, and the row would then fail before its check
// ran.
TEST_F(ShaderParseTest, GeneralKeywordsFillTheShader) {
    struct Case {
        const char *body;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"{ surfaceparm nodraw }", [] { EXPECT_EQ(Built().surfaceFlags, 0x80); }},
        {"{ cull twosided surfaceparm nodraw }", [] { EXPECT_EQ(Built().cullType, CT_TWO_SIDED); }},
        {"{ cull backsided surfaceparm nodraw }", [] { EXPECT_EQ(Built().cullType, CT_BACK_SIDED); }},
        {"{ sort seeThrough surfaceparm nodraw }", [] { EXPECT_FLOAT_EQ(Built().sort, SS_SEE_THROUGH); }},
        {"{ sort 13.5 surfaceparm nodraw }", [] { EXPECT_FLOAT_EQ(Built().sort, 13.5f); }},
        {"{ portal surfaceparm nodraw }", [] { EXPECT_FLOAT_EQ(Built().sort, SS_PORTAL); }},
        {"{ portalsky surfaceparm nodraw }",
         [] {
             EXPECT_EQ(Built().isPortalSky, 1);
             // The keyword does two things at once, marking the shader and choosing its sort
             // value. A separate sort keyword is not needed.
             EXPECT_FLOAT_EQ(Built().sort, SS_PORTALSKY);
         }},
        {"{ spritegen parallel_upright spritescale 3 surfaceparm nodraw }",
         [] {
             EXPECT_EQ(Built().spriteKind, SPRITE_PARALLEL_UPRIGHT);
             // Here the scale follows spritegen and is kept; the next row turns the two around and
             // gets a different result.
             EXPECT_FLOAT_EQ(Built().spriteScale, 3);
         }},
        {"{ spritescale 3 spritegen oriented surfaceparm nodraw }",
         [] {
             EXPECT_EQ(Built().spriteKind, SPRITE_ORIENTED);
             // spritegen sets the scale back to 1, so a spritescale written before it is lost.
             // Scripts have to give the scale second.
             EXPECT_FLOAT_EQ(Built().spriteScale, 1);
         }},
        {"{ subdivisions 16 polygonOffset entityMergable surfaceparm nodraw }",
         [] {
             EXPECT_FLOAT_EQ(Built().subdivisions, 16);
             EXPECT_EQ(Built().polygonOffset, 1);
             EXPECT_EQ(Built().entityMergable, 1);
         }},
        {"{ surfaceparm fog fogParms 0.5 0.25 1 300 ignored words\n foggen sin 1 2 3 4 }",
         [] {
             EXPECT_EQ(Built().contentFlags, 0x40);
             EXPECT_FLOAT_EQ(Built().fogColor[1], 0.25f);
             // The fourth number, 300, is the depth. The rest of that line is skipped, otherwise
             // the loose words after it would be read as general keywords and fail the shader.
             EXPECT_FLOAT_EQ(Built().fogDepthForOpaque, 300);
             EXPECT_EQ(Built().fogWave.func, GF_SIN);
             EXPECT_FLOAT_EQ(Built().fogWave.frequency, 4);
         }},
        {"{ kerTitle words { and more\n surfaceLight 300 200\n k3map_lightimage y\n"
         "tesssize 64\n light 1\n surfaceparm nodraw }",
         [] { EXPECT_EQ(Built().surfaceFlags, 0x80); }},
        {"{ k3map_sun 1 1 1 100 90 0 surfaceparm nodraw }",
         [] {
             // The sun goes into a global and not into the shader. The fifth and sixth numbers are
             // angles: 90 degrees round and 0 up give (cos 90, sin 90, sin 0), or (0, 1, 0). The
             // tolerance is there because the cosine of 90 degrees is not exactly zero in floating
             // point.
             EXPECT_NEAR(defaultSunDirection[0], 0, 1e-6);
             EXPECT_NEAR(defaultSunDirection[1], 1, 1e-6);
             EXPECT_NEAR(defaultSunDirection[2], 0, 1e-6);
         }},
        {"{ fogonly }",
         [] {
             EXPECT_EQ(Built().isFogOnly, 1);
             // The script has no stage of its own, so fogonly fills the first one itself, with the
             // white image and the same bits that blendfunc blend gives. This also makes the
             // shader valid without any surfaceparm.
             EXPECT_EQ(Stage(0).active, 1);
             EXPECT_EQ(Stage(0).stateBits, 0x65u);
             EXPECT_EQ(Stage(0).bundles[0].images[0], trImages.whiteImage);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        PrintCapture capture;
        ASSERT_TRUE(Parse(c.body));
        // Checked for every row and not in the lambdas: whatever the script contains, a shader
        // that came from text is marked as such.
        EXPECT_EQ(Built().explicitlyDefined, 1);
        c.check();
    }
}

// Calls the surfaceparm routine directly, without a script, because both outputs are plain
// integers that it updates in place.
TEST_F(ShaderParseTest, SurfaceParametersSetFlagsAndClearSolid) {
    struct Case {
        const char *name;
        // Contents is a signed int, so the row with the top bit set needs its cast; list
        // initialisation does not allow the narrowing from unsigned.
        int surfaceFlags, contents;
    } cases[] = {
        {"water", 0, 0x20},          {"NODROP", 0, static_cast<int>(0x80000000u)},
        {"nonsolid", 0x4000, 0},     {"trans", 0, 0x20000001},
        {"structural", 0, 0x10000001}, {"sky", 0x4, 0x1},
        {"nolightmap", 0x400, 0x1},  {"hint", 0x1000000, 0x1},
        {"squishy", 0x400000, 0x1},  {"unheardof", 0, 0x1},
    };
    for (const Case &c : cases) {
        // Contents starts at 0x1 so that clearing can be seen. water ends at 0x20 with the start
        // bit gone, trans ends at 0x20000001 with it kept, and an unknown name leaves both values
        // as they were.
        int surface = 0, contents = 0x1;
        R_ApplySurfaceParm(c.name, &surface, &contents);
        EXPECT_EQ(surface, c.surfaceFlags) << c.name;
        EXPECT_EQ(contents, c.contents) << c.name;
    }
}

// Pairs each warning with the verdict of the parser, because the two are independent: some
// mistakes are reported and passed over, others end the shader. A change that turns a warning into
// a failure would make existing scripts fall back to the default shader.
TEST_F(ShaderParseTest, BadScriptsPrintTheirWarningAndFailWhereTheyMust) {
    struct Case {
        const char *body;
        // Usually a piece of text that has to appear somewhere in the output. An empty string is a
        // stricter demand, that nothing at all was printed.
        const char *message;
        bool parses;
    };
    // A line break right after a keyword is what makes its argument missing, since arguments are
    // read only up to the end of the line. In the row with alphaGen const 1.5 the number in the
    // message is the scaled value: 1.5 * 255 is 382.5, printed as 382.
    const Case cases[] = {
        {"surfaceparm nodraw }", "WARNING: expecting '{', found 'surfaceparm' instead in shader 'test'\n", false},
        {"{ surfaceparm nodraw", "WARNING: no concluding '}' in shader test\n", false},
        {"{ { map textures/a.tga ", "WARNING: no matching '}' found\n", false},
        {"{ wobble }", "WARNING: unknown general shader parameter 'wobble' in 'test'\n", false},
        {"{ { map textures/a.tga wobble } }", "WARNING: unknown parameter 'wobble' in shader 'test'\n", false},
        {"{ { map\n } }", "WARNING: missing parameter for 'map' keyword in shader 'test'\n", false},
        {"{ { clampmap\n } }", "WARNING: missing parameter for 'clampmap' keyword in shader 'test'\n", false},
        {"{ { animMap\n } }", "WARNING: missing parameter for 'animMmap' keyword in shader 'test'\n", false},
        {"{ { map textures/none.tga } }", "WARNING: R_FindImageFile could not find 'textures/none.tga' in shader 'test'\n",
         false},
        {"{ { animMap 2 textures/a.tga textures/none.tga\n } }",
         "WARNING: R_FindImageFile could not find 'textures/none.tga' in shader 'test'\n", false},
        {"{ { map textures/a.tga alphaFunc\n } }",
         "WARNING: missing parameter for 'alphaFunc' keyword in shader 'test'\n", false},
        {"{ { map textures/a.tga alphaFunc GT1 } }", "WARNING: invalid alphaFunc name 'GT1' in shader 'test'\n", true},
        {"{ { map textures/a.tga depthfunc\n } }",
         "WARNING: missing parameter for 'depthfunc' keyword in shader 'test'\n", false},
        {"{ { map textures/a.tga depthfunc less } }", "WARNING: unknown depthfunc 'less' in shader 'test'\n", true},
        {"{ { map textures/a.tga blendfunc\n } }", "WARNING: missing parm for blendFunc in shader 'test'\n", true},
        {"{ { map textures/a.tga blendfunc GL_ONE\n } }", "WARNING: missing parm for blendFunc in shader 'test'\n",
         true},
        {"{ { map textures/a.tga blendfunc GL_TWO GL_ONE } }",
         "WARNING: unknown blend mode 'GL_TWO' in shader 'test', substituting GL_ONE\n", true},
        {"{ { map textures/a.tga rgbGen\n } }", "WARNING: missing parameters for rgbGen in shader 'test'\n", true},
        {"{ { map textures/a.tga rgbGen glow } }", "WARNING: unknown rgbGen parameter 'glow' in shader 'test'\n",
         true},
        {"{ { map textures/a.tga alphaGen\n } }", "WARNING: missing parameters for alphaGen in shader 'test'\n", true},
        {"{ { map textures/a.tga alphaGen glow } }", "WARNING: unknown alphaGen parameter 'glow' in shader 'test'\n",
         true},
        {"{ { map textures/a.tga alphaGen const 1.5 } }",
         "WARNING: alphaGen constant 382 out of [0..1] range in shader 'test'\n", true},
        {"{ { map textures/a.tga alphaGen const\n } }", "WARNING: no alphaGen constant specified in shader 'test'\n",
         true},
        {"{ { map textures/a.tga alphaGen portal\n } }",
         "WARNING: missing range parameter for alphaGen portal in shader 'test', defaulting to 256\n", true},
        {"{ { map textures/a.tga tcGen\n } }", "WARNING: missing texgen parm in shader 'test'\n", true},
        {"{ { map textures/a.tga tcGen sphere } }", "WARNING: unknown texgen parm in shader 'test'\n", true},
        {"{ { map textures/a.tga tcGen vector 1 2\n } }", "WARNING: missing vector element in shader 'test'\n",
         true},
        {"{ { map textures/a.tga nextBundle nextBundle } }",
         "WARNING: too many nextBundle commands in shader 'test'\n", false},
        {"{ { map textures/a.tga tcMod turb\n } }", "WARNING: missing tcMod turb parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod turb 1 2\n } }", "WARNING: missing tcMod turb in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod scale 1\n } }", "WARNING: missing scale parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod scroll\n } }", "WARNING: missing scale scroll parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod transform 1 2 3\n } }", "WARNING: missing transform parms in shader 'test'\n",
         true},
        {"{ { map textures/a.tga tcMod rotate\n } }", "WARNING: missing tcMod rotate parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod offset 1\n } }", "WARNING: missing offset parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod parallax\n } }", "WARNING: missing rate parms in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod macro 1\n } }",
         "WARNING: missing scale parms in shader 'test' for macro definition\n", true},
        {"{ { map textures/a.tga tcMod spin 1\n } }", "WARNING: unknown tcMod 'spin' in shader 'test'\n", true},
        {"{ { map textures/a.tga tcMod stretch sin 1\n } }",
         "WARNING: missing AMPLITUDE waveform parm in shader 'test'\n", true},
        {"{ { map textures/a.tga rgbGen wave\n } }", "WARNING: missing waveform parm in shader 'test'\n", true},
        {"{ { map textures/a.tga rgbGen wave sine 1 2 3 4 } }",
         "WARNING: invalid genfunc name 'sine' in shader 'test'\n", true},
        {"{ { map textures/a.tga rgbGen wave sin\n } }", "WARNING: missing BASE waveform parm in shader 'test'\n",
         true},
        {"{ { map textures/a.tga rgbGen wave sin 0 1\n } }", "WARNING: missing PHASE waveform parm in shader 'test'\n",
         true},
        {"{ { map textures/a.tga rgbGen wave sin 0 1 0\n } }",
         "WARNING: missing FREQUENCY waveform parm in shader 'test'\n", true},
        {"{ deformVertexes\n surfaceparm nodraw }", "WARNING: missing deform parm in shader 'test'\n", true},
        {"{ deformVertexes bulge 1 2\n surfaceparm nodraw }",
         "WARNING: missing deformVertexes bulge parm in shader 'test'\n", true},
        {"{ deformVertexes wave\n surfaceparm nodraw }", "WARNING: missing deformVertexes parm in shader 'test'\n",
         true},
        {"{ deformVertexes normal 1\n surfaceparm nodraw }", "WARNING: missing deformVertexes parm in shader 'test'\n",
         true},
        {"{ deformVertexes wave 0 sin 0 1 0 1 surfaceparm nodraw }",
         "WARNING: illegal div value of 0 in deformVertexes command for shader 'test'\n", true},
        {"{ deformVertexes move 1 2\n surfaceparm nodraw }", "WARNING: missing vector element in shader 'test'\n",
         true},
        {"{ deformVertexes twist surfaceparm nodraw }",
         "WARNING: unknown deformVertexes subtype 'twist' found in shader 'test'\n", true},
        {"{ subdivisions\n surfaceparm nodraw }", "WARNING: missing subdivisions parms in shader 'test'\n", true},
        {"{ fogParms 1 1\n surfaceparm fog }", "WARNING: missing vector element in shader 'test'\n", false},
        {"{ fogParms 1 1 1\n surfaceparm fog }",
         "WARNING: missing depth for opaque parm for 'fogParms' keyword in shader 'test'\n", true},
        {"{ spritegen\n surfaceparm nodraw }", "WARNING: missing spritegen parm in shader 'test'\n", true},
        {"{ spritescale\n surfaceparm nodraw }", "WARNING: missing spritescale parm in shader 'test'\n", true},
        {"{ cull\n surfaceparm nodraw }", "WARNING: missing cull parms in shader 'test'\n", true},
        {"{ cull sideways surfaceparm nodraw }", "WARNING: invalid cull parm 'sideways' in shader 'test'\n", true},
        {"{ sort\n surfaceparm nodraw }", "WARNING: missing sort parameter in shader 'test'\n", true},
        {"{ if maybe surfaceparm nodraw\n endif surfaceparm nodraw }",
         "WARNING: invalid if argument 'maybe' in shader 'test', not passing.\n", true},
        {"{ surfaceparm nodraw endif }", "WARNING: unmatched endif in shader 'test'\n", true},
        {"{ if 0\n surfaceparm nodraw }", "WARNING: no matching endif in shader 'test'\n", false},
        {"{ { map textures/a.tga } { map textures/b.tga } }",
         "WARNING: shader 'test' has opaque maps defined after stage 0!!!\n", true},
        {"{ { map textures/a.tga } { map textures/b.tga blendfunc add depthwrite } }",
         "WARNING: shader 'test' has depthmask enabled after stage 0!!!\n", true},
        {"{ fogonly { map textures/a.tga } }",
         "WARNING: shader 'test' is marked as fogonly in addition to having regular stages\n", true},
        // A shader with nothing to draw and nothing that makes it valid fails silently.
        {"{ surfaceparm water }", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        PrintCapture capture;
        // Not an assert, so that the printed text is still compared when the verdict is wrong; the
        // two together tell more about what went astray.
        EXPECT_EQ(Parse(c.body), c.parses);
        std::string printed = capture.Take();
        // Only a search, because a bad script may print other messages besides the one the row is
        // about. The silent row needs the full comparison, as every string contains the empty one.
        if (c.message[0])
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        else
            EXPECT_EQ(printed, "");
    }
}

TEST_F(ShaderParseTest, NextBundleNeedsMultitexture) {
    // A null entry point is how the parser recognises a card without multitexturing. With it set,
    // the two-bundle script in the stage table parses.
    kglActiveTextureARB = nullptr;
    PrintCapture capture;
    EXPECT_FALSE(Parse("{ { map $lightmap nextBundle map textures/a.tga } }"));
    EXPECT_NE(capture.Take().find("WARNING: nextBundle on a card without multitexturing in shader 'test'\n"),
              std::string::npos);
}

TEST_F(ShaderParseTest, ConditionalsFollowTheCard) {
    // The block under if 0 holds a nested if 1 and a stage naming a picture x. If skipping stopped
    // at the first endif, the stage would be opened and the second endif would have no partner.
    // The trailing surfaceparm keeps the shader valid, as no stage remains.
    const char *body =
        "{ if mtex\n sort 1\n endif\n if 0\n sort 2\n if 1\n sort 3\n endif\n { map x }\n endif\n"
        "if no_mtex\n sort 5\n endif\n surfaceparm nodraw }";
    struct Case {
        bool multitexture;
        float sort;
    } cases[] = {{true, 1}, {false, 5}};
    // The row with multitexturing has to come first: the loop clears the pointer for the second
    // row and does not put it back.
    for (const Case &c : cases) {
        if (!c.multitexture)
            kglActiveTextureARB = nullptr;
        PrintCapture capture;
        ASSERT_TRUE(Parse(body)) << c.multitexture;
        // With multitexturing only sort 1 is read; without it the first block is skipped and sort
        // 5 is read. Sort 2 or 3 would mean that the if 0 block leaked through.
        EXPECT_FLOAT_EQ(Built().sort, c.sort) << c.multitexture;
        // The skipped block's nested if/endif and its stage never reached the parser.
        EXPECT_EQ(shaderBuild.stagesOpened, 0);
        EXPECT_EQ(capture.Take().find("unmatched endif"), std::string::npos);
    }
}

// Too many tcMods are treated more harshly than other script mistakes: the parser throws and does
// not return false, so a caller gets no verdict to look at.
TEST_F(ShaderParseTest, FiveTcModsInOneBundleAreADropError) {
    PrintCapture capture;
    // Four are accepted even when some are unknown; each takes a slot.
    ASSERT_TRUE(Parse("{ { map textures/a.tga tcMod spin\n tcMod scale 1 1\n tcMod twirl\n tcMod scroll 1 1\n } }"));
    EXPECT_EQ(Stage(0).bundles[0].numTexMods, 4);
    // An unknown kind still uses up its slot and stays TMOD_NONE. The scroll, fourth in the
    // script, is therefore at index 3 and not at index 1.
    EXPECT_EQ(Stage(0).bundles[0].texMods[0].kind, TMOD_NONE);
    EXPECT_EQ(Stage(0).bundles[0].texMods[3].kind, TMOD_SCROLL);
    // The fifth scale is the first with no slot left. Parse should leave by the exception, so
    // reaching the line after it is the failure.
    try {
        Parse("{ { map textures/a.tga tcMod scale 1 1\n tcMod scale 1 1\n tcMod scale 1 1\n tcMod scale 1 1\n"
              "tcMod scale 1 1\n } }");
        FAIL() << "no drop error";
    } catch (const RendererError &e) {
        EXPECT_EQ(e.severity, SEVERITY_DROP);
        EXPECT_EQ(e.message, "ERROR: too many tcMod stages in shader 'test'\n");
    }
}

// Two scripts show the same limit with different endings, depending on whether the fourth deform
// has arguments left behind on its line.
TEST_F(ShaderParseTest, AFourthDeformWarnsAndItsArgumentsReadAsGeneralKeywords) {
    PrintCapture capture;
    // autosprite takes no arguments, so after the warning the parser goes on cleanly with
    // surfaceparm and the shader is accepted with three deforms.
    ASSERT_TRUE(Parse("{ deformVertexes autosprite\n deformVertexes autosprite2\n deformVertexes projectionShadow\n"
                      "deformVertexes autosprite\n surfaceparm nodraw }"));
    EXPECT_EQ(Built().numDeforms, 3);
    EXPECT_EQ(Built().deforms[2].kind, DEFORM_PROJECTION_SHADOW);
    EXPECT_NE(capture.Take().find("WARNING: MAX_SHADER_DEFORMS in 'test'\n"), std::string::npos);
    // The fourth deform is refused after its subtype has been read but before its numbers. The
    // next token is then 1, which is not a general keyword, and the whole shader fails.
    EXPECT_FALSE(Parse("{ deformVertexes autosprite\n deformVertexes autosprite\n deformVertexes autosprite\n"
                       "deformVertexes bulge 1 2 3\n surfaceparm nodraw }"));
    EXPECT_NE(capture.Take().find("WARNING: unknown general shader parameter '1' in 'test'\n"), std::string::npos);
}

TEST_F(ShaderParseTest, ANinthStageFailsTheShaderWithoutWritingPastTheEighth) {
    std::string body = "{ ";
    // Every stage blends, so none of them sets off the warnings about opaque maps or depth writing
    // after the first stage.
    for (int i = 0; i < 9; i++)
        body += "{ map textures/a.tga blendfunc add }\n";
    body += "}";
    PrintCapture capture;
    EXPECT_FALSE(Parse(body));
    // The count stops at the limit, which shows that the ninth stage was refused before it was
    // opened and not merely reported afterwards.
    EXPECT_EQ(shaderBuild.stagesOpened, MAX_SHADER_STAGES);
    EXPECT_NE(capture.Take().find("WARNING: too many stages in shader 'test'\n"), std::string::npos);
}

TEST_F(ShaderParseTest, TooManyAnimationFramesAreDroppedWithAWarning) {
    std::string body = "{ { animMap 10";
    // Two frames too many, so that the check below can tell a warning for each dropped frame from
    // a single one for the list.
    for (int i = 0; i < MAX_IMAGE_ANIMATIONS + 2; i++)
        body += " textures/a.tga";
    body += "\n } }";
    PrintCapture capture;
    ASSERT_TRUE(Parse(body));
    // The extra names are read and thrown away, so the list still ends at its line break and the
    // shader stands with as many frames as fit.
    EXPECT_EQ(Stage(0).bundles[0].numImages, MAX_IMAGE_ANIMATIONS);
    std::string printed = capture.Take();
    const std::string warning = "WARNING: mapanim - too many animated textures specified for shader 'test'\n";
    size_t first = printed.find(warning);
    ASSERT_NE(first, std::string::npos);
    // The second search starts one character past the first hit, so it succeeds only when the
    // warning was printed twice.
    EXPECT_NE(printed.find(warning, first + 1), std::string::npos);
}

TEST_F(ShaderParseTest, LightmapKeywordUsesTheShadersLightmap) {
    MakeLightmaps(3);
    // The second argument is the lightmap index. Index 2 is the last of the three that were made,
    // so neither the first lightmap nor the white image could pass for it.
    ASSERT_TRUE(Parse("{ { map $lightmap } }", 2));
    EXPECT_EQ(Stage(0).bundles[0].images[0], lightmapImages[2]);
}

}  // namespace
