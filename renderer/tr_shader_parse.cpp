// The shader script language: general keywords, conditionals, stages and their keywords, blend
// names, colour and alpha sources, waves, texture-coordinate modifications, vertex deforms, sky
// parameters and surface parameters. Everything fills the construction area; a failing keyword
// makes the caller mark the shader defaulted.
#include "renderer/tr_shader_local.h"

#include "renderer/tr_image.h"

#include "core/text/shared_string.h"
#include "core/text/text_parse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *ShaderName() { return shaderBuild.shader.name; }

// Script keywords match without regard to case, so "rgbgen" and "rgbGen" are the same word. The
// braces and the 0 and 1 of a conditional are compared exactly instead.
bool Is(const char *token, const char *word) { return K_strcasecmp(token, word) == 0; }

// Where the last line-limited read found the end of its line. The tokenizer leaves the cursor
// at the start of the next line then; until the cursor moves on, further reads of the same line
// give "" and skipping the rest of the line skips nothing.
const char *lineEndedAt = nullptr;

// The next token of the current line ("" at its end).
const char *LineToken(const char **text) {
    static char empty[1] = "";
    // One keyword may ask for more after its line has ended. For "rgbGen colorwave 1 0",
    // R_ParseShaderVector meets the end of the line and R_ParseShaderWave then reads again;
    // without the mark it would take the next line's keyword as a wave function. The null test
    // keeps a null cursor from matching a cleared mark.
    if (*text && *text == lineEndedAt)
        return empty;
    const char *token = Text_ParseTokenLine(text, false);
    if (!token[0])
        lineEndedAt = *text;
    return token;
}
const char *AnyToken(const char **text) {
    // A read that may cross lines leaves the marked line behind, so the mark is dropped first and
    // cannot match in later reads.
    lineEndedAt = nullptr;
    return Text_ParseTokenLine(text, true);
}

// Skips what is left of the current line.
void SkipLine(const char **text) {
    if (*text && *text == lineEndedAt)
        return;
    Text_SkipRestOfLine(text);
}

// A number, or the marker for a value taken from the entity.
float NumberOrEntity(const char *token) {
    // The word has to be caught before atof, which would turn it into a plain 0 and lose the
    // request for the entity's value.
    if (Is(token, "fromEntity"))
        return WAVEVALUE_FROM_ENTITY;
    return static_cast<float>(std::atof(token));
}

// Maps 0..1 to 0..255 and drops the fraction: 0.5 gives 127.5 and is stored as 127, and 1.0 gives
// 255.
uint8_t ColorByte(float value) {
    // Colours outside 0..1 are clamped instead of wrapping around in the byte.
    float scaled = 255.0f * value;
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // ends up as 0 and never reaches the integer cast.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 255)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

// One surfaceParm word and its effect: two sets of bits that are added to the caller's flags, and
// whether the word also takes the solid bit out of the contents.
struct SurfaceParm {
    const char *name;
    bool clearsSolid;
    int surfaceFlags;
    int contents;
};

// Rows are looked up by name in R_ApplySurfaceParm, so their order does not matter while the names
// stay unique. "water" adds contents 0x20 and clears solid; "trans" adds contents 0x20000000 and
// leaves solid as it was. The value of "nodrop" needs its cast because 0x80000000 does not fit a
// signed int and brace initialization refuses the narrowing.
constexpr SurfaceParm SURFACE_PARMS[] = {
    {"water", true, 0, 0x20},
    {"slime", true, 0, 0x10},
    {"lava", true, 0, 0x8},
    {"playerclip", true, 0, 0x10000},
    {"monsterclip", true, 0, 0x20000},
    {"cameraclip", true, 0, 0x40000},
    {"weaponclip", true, 0, 0x80000},
    {"nodrop", true, 0, static_cast<int>(0x80000000u)},
    {"nonsolid", true, 0x4000, 0},
    {"origin", true, 0, 0x1000000},
    {"trans", false, 0, 0x20000000},
    {"detail", false, 0, 0x8000000},
    {"structural", false, 0, 0x10000000},
    {"areaportal", true, 0, 0x8000},
    {"fog", true, 0, 0x40},
    {"sky", false, 0x4, 0},
    {"alphashadow", false, 0x800, 0},
    {"slick", false, 0x2, 0},
    {"noimpact", false, 0x10, 0},
    {"nomarks", false, 0x20, 0},
    {"ladder", false, 0x8, 0},
    {"nodamage", false, 0x1, 0},
    {"nosteps", false, 0x2000, 0},
    {"wood", false, 0x10000, 0},
    {"metal", false, 0x20000, 0},
    {"rock", false, 0x40000, 0},
    {"dirt", false, 0x80000, 0},
    {"grill", false, 0x100000, 0},
    {"organic", false, 0x200000, 0},
    {"squishy", false, 0x400000, 0},
    {"nodraw", false, 0x80, 0},
    {"castshadow", false, 0x40, 0},
    {"nolightmap", false, 0x400, 0},
    {"nodlight", false, 0x800000, 0},
    {"hint", false, 0x1000000, 0},
};

// [SECTION] images of a stage
TextureImage *LoadStageImage(const char *name, const ShaderPass &stage, int wrapMode) {
    // The stage's flags are read at the moment the image is named, so nomipmaps, nopicmip and
    // force32bit affect only the images that follow them in the stage. The stage stores the first
    // two as refusals while the loader takes permissions, hence the negations. Null is passed on
    // after the warning, and ParseStage then fails the shader.
    TextureImage *image = R_FindImageFile(name, !stage.noMipMaps, !stage.noPicMip, stage.force32bit, wrapMode);
    if (!image)
        ri.Printf(RPRINT_WARNING, "WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name,
                  ShaderName());
    return image;
}

TextureImage *ShaderLightmapImage() {
    // Negative indexes are markers such as LIGHTMAP_NONE, not positions in the array. For those,
    // for an index past the count and for an absent array, the white image is used: multiplying by
    // white changes nothing, and the stage keeps an image, without which WalkStages would remove
    // it.
    int index = shaderBuild.shader.lightmapIndex;
    if (index < 0 || index >= shaderLightmaps.count || !shaderLightmaps.images)
        return trImages.whiteImage;
    return shaderLightmaps.images[index];
}

// [SECTION] colour and alpha sources
void ParseRgbGen(const char **text, ShaderPass *stage) {
    // Chooses where the stage's colour comes from. A missing or unknown word only warns and leaves
    // rgbGen alone; if it is still CGEN_BAD when the stage closes, ParseStage picks a default from
    // the blend.
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing parameters for rgbGen in shader '%s'\n", ShaderName());
        return;
    }
    if (Is(token, "wave")) {
        // The result of the wave is not checked: a line that ends early has already printed its
        // warning, and the stage still becomes a waveform stage with the fields read so far.
        R_ParseShaderWave(text, &stage->rgbWave);
        stage->rgbGen = CGEN_WAVEFORM;
    } else if (Is(token, "colorwave")) {
        // Starting from zero makes missing components black: "colorwave 1 0.5" stores 255, 127, 0.
        // The wave that follows is read from the same line, so the three colour numbers must come
        // first.
        float color[3] = {};
        R_ParseShaderVector(text, 3, color);
        for (int i = 0; i < 3; i++)
            stage->constantColor[i] = ColorByte(color[i]);
        R_ParseShaderWave(text, &stage->rgbWave);
        stage->rgbGen = CGEN_COLOR_WAVEFORM;
    } else if (Is(token, "identity")) {
        stage->rgbGen = CGEN_IDENTITY;
    } else if (Is(token, "identityLighting")) {
        stage->rgbGen = CGEN_IDENTITY_LIGHTING;
    } else if (Is(token, "global")) {
        stage->rgbGen = CGEN_GLOBAL;
    } else if (Is(token, "entity") || Is(token, "fromentity")) {
        stage->rgbGen = CGEN_ENTITY;
    } else if (Is(token, "oneMinusEntity")) {
        stage->rgbGen = CGEN_ONE_MINUS_ENTITY;
    } else if (Is(token, "vertex") || Is(token, "fromclient")) {
        stage->rgbGen = CGEN_VERTEX;
        // Vertex colour brings vertex alpha with it, but only while alpha is still at identity. A
        // different alphaGen given earlier in the stage is kept, and one given later replaces this
        // choice.
        if (stage->alphaGen == AGEN_IDENTITY)
            stage->alphaGen = AGEN_VERTEX;
    } else if (Is(token, "exactVertex")) {
        stage->rgbGen = CGEN_EXACT_VERTEX;
    } else if (Is(token, "lightingDiffuse")) {
        stage->rgbGen = CGEN_LIGHTING_DIFFUSE;
    } else if (Is(token, "oneMinusVertex")) {
        stage->rgbGen = CGEN_ONE_MINUS_VERTEX;
    } else if (Is(token, "const") || Is(token, "constant")) {
        float color[3] = {};
        R_ParseShaderVector(text, 3, color);
        for (int i = 0; i < 3; i++)
            stage->constantColor[i] = ColorByte(color[i]);
        stage->rgbGen = CGEN_CONST;
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token, ShaderName());
    }
}

// Optional bounds of the dot sources: [min [max]] on the same line.
void ParseOptionalBounds(const char **text, ShaderPass *stage) {
    // The defaults are stored first, so each number on the line replaces just its own bound: "dot"
    // gives 0..1, "dot 0.2" gives 0.2..1 and "dot 0.2 0.6" gives 0.2..0.6.
    stage->alphaMin = 0;
    stage->alphaMax = 1;
    const char *token = LineToken(text);
    if (!token[0])
        return;
    stage->alphaMin = static_cast<float>(std::atof(token));
    token = LineToken(text);
    if (token[0])
        stage->alphaMax = static_cast<float>(std::atof(token));
}

// Chooses where the stage's alpha comes from and, for some sources, also writes to the shader
// record: normals needed, or the portal range. Like ParseRgbGen it cannot fail the shader; a
// missing or unknown word warns and keeps the previous source.
void ParseAlphaGen(const char **text, ShaderPass *stage) {
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing parameters for alphaGen in shader '%s'\n", ShaderName());
        return;
    }
    RenderShader &shader = shaderBuild.shader;
    if (Is(token, "wave")) {
        R_ParseShaderWave(text, &stage->alphaWave);
        stage->alphaGen = AGEN_WAVEFORM;
    } else if (Is(token, "identity")) {
        stage->alphaGen = AGEN_IDENTITY;
    } else if (Is(token, "global")) {
        stage->alphaGen = AGEN_GLOBAL;
    } else if (Is(token, "entity") || Is(token, "fromentity")) {
        stage->alphaGen = AGEN_ENTITY;
    } else if (Is(token, "oneMinusEntity")) {
        stage->alphaGen = AGEN_ONE_MINUS_ENTITY;
    } else if (Is(token, "vertex") || Is(token, "fromclient")) {
        stage->alphaGen = AGEN_VERTEX;
    } else if (Is(token, "lightingSpecular")) {
        stage->alphaGen = AGEN_LIGHTING_SPECULAR;
        shader.needsNormals = 1;
        // The default equals a scale of 1. A scale in the script is multiplied up to the same
        // range, so "lightingSpecular 0.5" stores 127.5.
        stage->alphaMax = 255;
        const char *scale = LineToken(text);
        if (scale[0]) {
            stage->alphaMax = 255.0f * static_cast<float>(std::atof(scale));
            // The origin is gathered in a local array and copied only when all three numbers are
            // there, so a line with one or two of them leaves the stage's earlier origin untouched
            // instead of mixing the two.
            float origin[3];
            bool complete = true;
            for (float &v : origin) {
                const char *t = LineToken(text);
                if (!t[0]) {
                    complete = false;
                    break;
                }
                v = static_cast<float>(std::atof(t));
            }
            if (complete)
                std::memcpy(stage->specularOrigin, origin, sizeof(origin));
        }
    } else if (Is(token, "oneMinusVertex")) {
        stage->alphaGen = AGEN_ONE_MINUS_VERTEX;
    } else if (Is(token, "portal")) {
        stage->alphaGen = AGEN_PORTAL;
        const char *range = LineToken(text);
        if (!range[0]) {
            ri.Printf(RPRINT_WARNING,
                      "WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
                      ShaderName());
            // The range belongs to the shader, not to the stage. When several stages use alphaGen
            // portal, the last one parsed decides it for all of them.
            shader.portalRange = 256;
        } else {
            shader.portalRange = static_cast<float>(std::atof(range));
        }
    } else if (Is(token, "dot")) {
        stage->alphaGen = AGEN_DOT;
        shader.needsNormals = 1;
        ParseOptionalBounds(text, stage);
    } else if (Is(token, "oneMinusDot")) {
        stage->alphaGen = AGEN_ONE_MINUS_DOT;
        shader.needsNormals = 1;
        ParseOptionalBounds(text, stage);
    } else if (Is(token, "const") || Is(token, "constant")) {
        const char *value = LineToken(text);
        if (!value[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: no alphaGen constant specified in shader '%s'\n", ShaderName());
            return;
        }
        // The product is checked against the int range while still a double, because converting a
        // value that does not fit, or a NaN, is undefined; those become -1 and are refused below.
        // "0.5" gives 127 and "1" gives 255, while "1.01" gives 257 and is refused. Unlike
        // ColorByte, this refuses instead of clamping.
        double scaled = 255.0 * std::atof(value);
        int alpha = scaled > -2147483648.0 && scaled < 2147483647.0 ? static_cast<int>(scaled) : -1;
        if (alpha < 0 || alpha > 255) {
            ri.Printf(RPRINT_WARNING, "WARNING: alphaGen constant %d out of [0..1] range in shader '%s'\n", alpha,
                      ShaderName());
            // Leaving here keeps both the old alpha constant and the old alphaGen, so a refused
            // value does not switch the stage to a constant source.
            return;
        }
        // The fourth byte of the colour that rgbGen const fills with its first three, so the two
        // keywords can be given in either order.
        stage->constantColor[3] = static_cast<uint8_t>(alpha);
        stage->alphaGen = AGEN_CONST;
    } else if (Is(token, "skyAlpha")) {
        stage->alphaGen = AGEN_SKY_ALPHA;
    } else if (Is(token, "oneMinusSkyAlpha")) {
        stage->alphaGen = AGEN_ONE_MINUS_SKY_ALPHA;
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token, ShaderName());
    }
}

// [SECTION] texture-coordinate sources
void ParseTexGen(const char **text, ShaderPass *stage, TextureBundle *bundle) {
    // Picks the texture-coordinate source of the current bundle. With a missing or unknown word
    // tcGen stays as it was, and WalkStages later turns TCGEN_BAD into lightmap coordinates for a
    // lightmap bundle and texture coordinates for others.
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing texgen parm in shader '%s'\n", ShaderName());
        return;
    }
    if (Is(token, "environment")) {
        bundle->tcGen = TCGEN_ENVIRONMENT_MAPPED;
        // Environment coordinates need vertex normals, and the need is recorded on the shader so
        // that one such stage is enough to ask for them.
        shaderBuild.shader.needsNormals = 1;
    } else if (Is(token, "lightmap")) {
        bundle->tcGen = TCGEN_LIGHTMAP;
    } else if (Is(token, "texture") || Is(token, "base")) {
        bundle->tcGen = TCGEN_TEXTURE;
    } else if (Is(token, "vector")) {
        R_ParseShaderVector(text, 3, stage->bundles[0].tcGenVectors[0]);
        R_ParseShaderVector(text, 3, stage->bundles[0].tcGenVectors[1]);
        bundle->tcGen = TCGEN_VECTOR;
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: unknown texgen parm in shader '%s'\n", ShaderName());
    }
}

// [SECTION] stages
bool ParseStage(const char **text, ShaderPass *stage, int stageNumber) {
    // Reads one stage up to its closing brace. Blend, alpha test and depth settings gather in
    // local variables and are joined into stateBits only at the end, so their order within the
    // stage hardly matters. Image keywords act at once and use the flags set so far. Returning
    // false fails the whole shader, not just this stage.
    stage->active = 1;
    // The shader-wide settings are copied when the stage opens. A general nomipmaps written after
    // a stage therefore affects only the stages below it.
    stage->noMipMaps = shaderBuild.noMipMaps;
    stage->noPicMip = shaderBuild.noPicMip;
    stage->force32bit = shaderBuild.force32bit;
    // A stage writes depth unless blendfunc turns that off. A depthwrite in the same stage wins
    // over blendfunc whether it stands before it, through depthWriteExplicit, or after it, by
    // setting the bit again.
    uint32_t depthWriteBits = GSB_DEPTH_WRITE;
    uint32_t srcBlend = 0, dstBlend = 0;
    uint32_t alphaTest = 0, depthFunc = 0, noDepthTest = 0;
    bool depthWriteExplicit = false;
    int bundleIndex = 0;

    for (;;) {
        const char *token = AnyToken(text);
        if (!token[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: no matching '}' found\n");
            return false;
        }
        if (token[0] == '}' && !token[1])
            break;
        // Looked up again for every keyword, because nextBundle changes the index. The map, tcMod,
        // texgen and frameFromEntity keywords after it then act on the second bundle, while blend,
        // colour and alpha keywords still belong to the whole stage.
        TextureBundle *bundle = &stage->bundles[bundleIndex];
        if (Is(token, "nomipmaps")) {
            stage->noMipMaps = 1;
        } else if (Is(token, "nopicmip")) {
            stage->noPicMip = 1;
        } else if (Is(token, "force32bit")) {
            stage->force32bit = 1;
        } else if (Is(token, "map")) {
            const char *name = LineToken(text);
            if (!name[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parameter for 'map' keyword in shader '%s'\n",
                          ShaderName());
                return false;
            }
            if (Is(name, "$whiteimage")) {
                bundle->images[0] = trImages.whiteImage;
            } else if (Is(name, "$lightmap")) {
                // The flag matters beyond the image: WalkStages uses it to choose lightmap
                // coordinates and to note that the shader has a lightmap stage, and the collapses
                // use it to tell the lightmap from the surface texture.
                bundle->isLightmap = 1;
                bundle->images[0] = ShaderLightmapImage();
            } else {
                bundle->images[0] = LoadStageImage(name, *stage, IMG_GL_REPEAT);
                if (!bundle->images[0])
                    return false;
            }
        } else if (Is(token, "clampmap")) {
            const char *name = LineToken(text);
            if (!name[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n",
                          ShaderName());
                return false;
            }
            // The name goes straight to the image loader. The $whiteimage and $lightmap names are
            // recognized only by "map".
            bundle->images[0] = LoadStageImage(name, *stage, IMG_GL_CLAMP);
            if (!bundle->images[0])
                return false;
        } else if (Is(token, "animMap") || Is(token, "animMapOnce")) {
            // Both forms set the shader's animation flag; the "once" form also marks the bundle.
            // The speed comes first on the line, then the frames in order.
            shaderBuild.shader.animFlags |= SHADER_ANIM_MAP;
            if (Is(token, "animMapOnce"))
                bundle->animFlags |= BUNDLE_ANIM_ONCE;
            const char *speed = LineToken(text);
            if (!speed[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parameter for 'animMmap' keyword in shader '%s'\n",
                          ShaderName());
                return false;
            }
            bundle->animSpeed = static_cast<float>(std::atof(speed));
            // Frames are read until the line ends. With no names at all images[0] is not filled
            // here, and a stage that still has no image when the shader is finished is removed by
            // WalkStages with a warning.
            for (;;) {
                const char *name = LineToken(text);
                if (!name[0])
                    break;
                // Extra frames are still read and dropped. Leaving the loop here would hand the
                // remaining names to the keyword loop, where the first would count as an unknown
                // parameter and fail the shader.
                if (bundle->numImages >= MAX_IMAGE_ANIMATIONS) {
                    ri.Printf(RPRINT_WARNING,
                              "WARNING: mapanim - too many animated textures specified for shader '%s'\n",
                              ShaderName());
                    continue;
                }
                TextureImage *image = LoadStageImage(name, *stage, IMG_GL_REPEAT);
                if (!image)
                    return false;
                bundle->images[bundle->numImages++] = image;
            }
        } else if (Is(token, "alphaFunc")) {
            const char *name = LineToken(text);
            if (!name[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n",
                          ShaderName());
                return false;
            }
            // An unknown test name switches the alpha test off and parsing goes on; only a missing
            // name fails the shader.
            if (Is(name, "GT0")) {
                alphaTest = GSB_ALPHA_GT0;
            } else if (Is(name, "LT128")) {
                alphaTest = GSB_ALPHA_LT80;
            } else if (Is(name, "GE128")) {
                alphaTest = GSB_ALPHA_GE80;
            } else {
                ri.Printf(RPRINT_WARNING, "WARNING: invalid alphaFunc name '%s' in shader '%s'\n", name,
                          ShaderName());
                alphaTest = 0;
            }
        } else if (Is(token, "depthfunc")) {
            const char *name = LineToken(text);
            if (!name[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n",
                          ShaderName());
                return false;
            }
            // The default comparison has no bit of its own, so "lequal" is stored as 0. It is
            // useful only to undo an earlier "equal"; an unknown name keeps what was set before.
            if (Is(name, "lequal"))
                depthFunc = 0;
            else if (Is(name, "equal"))
                depthFunc = GSB_DEPTH_EQUAL;
            else
                ri.Printf(RPRINT_WARNING, "WARNING: unknown depthfunc '%s' in shader '%s'\n", name, ShaderName());
        } else if (Is(token, "detail")) {
            stage->isDetail = 1;
        } else if (Is(token, "blendfunc")) {
            const char *first = LineToken(text);
            if (!first[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", ShaderName());
                continue;
            }
            // Three shorthands stand for a pair of factors: "add" is GL_ONE GL_ONE, "filter" is
            // GL_DST_COLOR GL_ZERO and "blend" is GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA. Any other
            // word is taken as a source factor and needs a destination factor after it.
            if (Is(first, "add")) {
                srcBlend = GSB_SRCBLEND_ONE;
                dstBlend = GSB_DSTBLEND_ONE;
            } else if (Is(first, "filter")) {
                srcBlend = GSB_SRCBLEND_DST_COLOR;
                dstBlend = GSB_DSTBLEND_ZERO;
            } else if (Is(first, "blend")) {
                srcBlend = GSB_SRCBLEND_SRC_ALPHA;
                dstBlend = GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            } else {
                srcBlend = R_SrcBlendFromName(first);
                const char *second = LineToken(text);
                if (!second[0]) {
                    ri.Printf(RPRINT_WARNING, "WARNING: missing parm for blendFunc in shader '%s'\n", ShaderName());
                    continue;
                }
                dstBlend = R_DstBlendFromName(second);
            }
            // Blended surfaces normally leave the depth buffer alone so that they do not hide what
            // is drawn behind them later. An earlier depthwrite in the stage is respected.
            if (!depthWriteExplicit)
                depthWriteBits = 0;
        } else if (Is(token, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (Is(token, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (Is(token, "texgen") || Is(token, "tcGen")) {
            ParseTexGen(text, stage, bundle);
        } else if (Is(token, "tcMod")) {
            R_ParseShaderTcMod(text, bundle);
        } else if (Is(token, "depthwrite") || Is(token, "depthmask")) {
            depthWriteBits = GSB_DEPTH_WRITE;
            depthWriteExplicit = true;
        } else if (Is(token, "noDepthTest")) {
            noDepthTest = GSB_NO_DEPTH_TEST;
        } else if (Is(token, "nextBundle")) {
            // A second bundle cannot be drawn without multitexturing, so the shader fails here.
            // Scripts avoid this by putting such stages inside "if mtex", whose body is skipped
            // unread on those cards.
            if (!kglActiveTextureARB) {
                ri.Printf(RPRINT_WARNING, "WARNING: nextBundle on a card without multitexturing in shader '%s'\n",
                          ShaderName());
                return false;
            }
            if (bundleIndex != 0) {
                ri.Printf(RPRINT_WARNING, "WARNING: too many nextBundle commands in shader '%s'\n", ShaderName());
                return false;
            }
            // The nonzero mode also tells MultitextureCollapse that this stage already holds two
            // textures, so it will not try to fold the following stage into it.
            stage->mtFlags = MT_MODULATE;
            bundleIndex = 1;
        } else if (Is(token, "frameFromEntity")) {
            bundle->frameFromEntity = 1;
        } else {
            ri.Printf(RPRINT_WARNING, "WARNING: unknown parameter '%s' in shader '%s'\n", token, ShaderName());
            return false;
        }
    }

    // Closing the stage.
    if (stage->rgbGen == CGEN_BAD) {
        // Default colour source for a stage that named none. A lone lightmap gets identity.
        // Without blending, or with a source factor of GL_ONE or GL_SRC_ALPHA, the stage gets
        // identity lighting; other source factors get identity. So "blendfunc filter", whose
        // source is GL_DST_COLOR, ends with plain identity. This must run before the factors are
        // cleared below.
        if (bundleIndex == 0 && stage->bundles[0].isLightmap)
            stage->rgbGen = CGEN_IDENTITY;
        else if (srcBlend == 0 || srcBlend == GSB_SRCBLEND_ONE || srcBlend == GSB_SRCBLEND_SRC_ALPHA)
            stage->rgbGen = CGEN_IDENTITY_LIGHTING;
        else
            stage->rgbGen = CGEN_IDENTITY;
    }
    // GL_ONE GL_ZERO just replaces the destination, which is the same as no blending. Clearing
    // both factors lets every later test of the blend bits see an opaque stage, and depth writing,
    // which blendfunc had turned off, is turned on again.
    if (srcBlend == GSB_SRCBLEND_ONE && dstBlend == GSB_DSTBLEND_ZERO) {
        srcBlend = dstBlend = 0;
        depthWriteBits = GSB_DEPTH_WRITE;
    }
    // Comes last so that it overrides both an explicit depthwrite and the opaque case just above.
    // OpenGL does not update the depth buffer while the depth test is disabled.
    if (noDepthTest)
        depthWriteBits = 0;
    stage->stateBits = noDepthTest | depthFunc | alphaTest | dstBlend | srcBlend | depthWriteBits;
    // Stage 0 is expected to lay down colour and depth, with later stages blended on top. Breaking
    // that pattern only warns; the stage is kept as written.
    if (stageNumber > 0) {
        if ((stage->stateBits & GSB_BLEND_BITS) == 0)
            ri.Printf(RPRINT_WARNING, "WARNING: shader '%s' has opaque maps defined after stage 0!!!\n",
                      ShaderName());
        if (stage->stateBits & GSB_DEPTH_WRITE)
            ri.Printf(RPRINT_WARNING, "WARNING: shader '%s' has depthmask enabled after stage 0!!!\n",
                      ShaderName());
    }
    return true;
}

// [SECTION] conditionals
// Skips the tokens of a failed "if" up to its matching "endif".
void SkipConditional(const char **text) {
    // Only the first word of a line counts here, as the rest is skipped, so an "if" or "endif"
    // further along a line is not seen. Braces get no special treatment, which lets a failed block
    // span whole stages. The nesting level starts at 1 for the "if" the caller has already read.
    int level = 1;
    while (level > 0) {
        const char *token = AnyToken(text);
        if (!token[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: no matching endif in shader '%s'\n", ShaderName());
            return;
        }
        if (Is(token, "if")) {
            SkipLine(text);
            // A nested "if" is counted without looking at its argument, since nothing inside a
            // failed block is used. With "if 0", "if 1", "endif", "endif" the level goes 1, 2, 1,
            // 0, and reading resumes after the second endif.
            level++;
        } else if (Is(token, "endif")) {
            level--;
        } else {
            SkipLine(text);
        }
    }
}

// [SECTION] general keywords
bool ParseCull(const char **text) {
    // A missing or unknown parameter warns and keeps the current cull type. The result is true in
    // every case, so this keyword cannot fail a shader.
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing cull parms in shader '%s'\n", ShaderName());
    } else if (Is(token, "none") || Is(token, "twosided") || Is(token, "disable")) {
        shaderBuild.shader.cullType = CT_TWO_SIDED;
    } else if (Is(token, "back") || Is(token, "backside") || Is(token, "backsided")) {
        shaderBuild.shader.cullType = CT_BACK_SIDED;
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: invalid cull parm '%s' in shader '%s'\n", token, ShaderName());
    }
    return true;
}

// Reads red, green, blue, intensity, yaw and elevation, the angles in degrees, and turns the
// angles into a direction of unit length. The result goes to a global, not to the shader, so the
// last such line parsed anywhere decides it, and it stays even if the rest of the shader fails.
void ParseSun(const char **text) {
    // Missing values stay 0, so a line that stops before the angles gives the direction (1, 0, 0).
    float values[6] = {};
    for (float &v : values) {
        const char *token = LineToken(text);
        if (!token[0])
            break;
        v = static_cast<float>(std::atof(token));
    }
    // r g b intensity are read and not used.
    const float degrees = 3.14159265358979f / 180.0f;
    // Yaw 90 with elevation 0 points along +y, (0, 1, 0), and elevation 90 points straight up, (0,
    // 0, 1), whatever the yaw.
    float yaw = values[4] * degrees, elevation = values[5] * degrees;
    defaultSunDirection[0] = std::cos(elevation) * std::cos(yaw);
    defaultSunDirection[1] = std::cos(elevation) * std::sin(yaw);
    defaultSunDirection[2] = std::sin(elevation);
}

}  // namespace

// [SECTION] shared steps
void R_ApplySurfaceParm(const char *name, int *surfaceFlags, int *contentFlags) {
    // Adds the bits of one surfaceParm word to flags the caller owns, so that several words
    // accumulate. The first matching row ends the search. An unknown or empty name changes nothing
    // and prints nothing.
    for (const SurfaceParm &parm : SURFACE_PARMS) {
        if (!Is(name, parm.name))
            continue;
        *surfaceFlags |= parm.surfaceFlags;
        *contentFlags |= parm.contents;
        // Solid is removed after the row's own contents are added. It is cleared only for rows
        // that ask for it, so "detail" or "structural" leaves a solid brush solid.
        if (parm.clearsSolid)
            *contentFlags &= ~CONTENTSPARM_SOLID;
        return;
    }
}

// Reads count numbers from the current line. On a short line the elements already read stay
// written and the others keep the caller's values, so callers that ignore the result should set
// out beforehand. fogParms treats false as a failure of the shader.
bool R_ParseShaderVector(const char **text, int count, float *out) {
    for (int i = 0; i < count; i++) {
        const char *token = LineToken(text);
        if (!token[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: missing vector element in shader '%s'\n", ShaderName());
            return false;
        }
        out[i] = static_cast<float>(std::atof(token));
    }
    return true;
}

// Reads a function name and then base, amplitude, phase and frequency from the current line. False
// means something was missing; the fields before the gap are already stored. Only some callers act
// on it: tcMod stretch does, while rgbGen, alphaGen and the deforms go on with what was read.
bool R_ParseShaderWave(const char **text, WaveForm *wave) {
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing waveform parm in shader '%s'\n", ShaderName());
        return false;
    }
    struct Func {
        const char *name;
        int32_t func;
    };
    static constexpr Func FUNCS[] = {{"sin", GF_SIN},           {"square", GF_SQUARE},
                                     {"triangle", GF_TRIANGLE}, {"sawtooth", GF_SAWTOOTH},
                                     {"inversesawtooth", GF_INVERSE_SAWTOOTH}, {"noise", GF_NOISE}};
    // GF_NONE serves as the "not found" mark during the search. An unknown name is then replaced
    // by a sine, so the wave has a usable function whenever a name was given at all.
    wave->func = GF_NONE;
    for (const Func &f : FUNCS)
        if (Is(token, f.name))
            wave->func = f.func;
    if (wave->func == GF_NONE) {
        ri.Printf(RPRINT_WARNING, "WARNING: invalid genfunc name '%s' in shader '%s'\n", token, ShaderName());
        wave->func = GF_SIN;
    }
    struct Slot {
        float *value;
        const char *message;
    };
    // The order of these rows is the order of the numbers in the script. Each message is used as a
    // format string with the shader name as its one argument, so a new message must hold exactly
    // one %s.
    const Slot slots[] = {
        {&wave->base, "WARNING: missing BASE waveform parm in shader '%s'\n"},
        {&wave->amplitude, "WARNING: missing AMPLITUDE waveform parm in shader '%s'\n"},
        {&wave->phase, "WARNING: missing PHASE waveform parm in shader '%s'\n"},
        {&wave->frequency, "WARNING: missing FREQUENCY waveform parm in shader '%s'\n"},
    };
    for (const Slot &slot : slots) {
        token = LineToken(text);
        if (!token[0]) {
            ri.Printf(RPRINT_WARNING, slot.message, ShaderName());
            return false;
        }
        // Only the phase accepts "random". The low 15 bits of the random number divided by 32767
        // give 0 to 1 inclusive. The value is drawn once, while parsing, so everything drawn with
        // this shader shares it.
        if (slot.value == &wave->phase && Is(token, "random"))
            *slot.value = static_cast<float>(R_Random() & 0x7fff) / 32767.0f;
        else
            *slot.value = NumberOrEntity(token);
    }
    return true;
}

// Sets the drawing order explicitly. A sort set here stops WalkStages and R_CompleteShader from
// choosing one, since they act only on SS_BAD. Sky, portal sky and fog-only shaders still get
// their own value in ApplySortOverrides, whatever this line says.
void R_ParseShaderSort(const char **text) {
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing sort parameter in shader '%s'\n", ShaderName());
        return;
    }
    struct Sort {
        const char *name;
        float value;
    };
    static constexpr Sort SORTS[] = {{"portal", SS_PORTAL},         {"sky", SS_ENVIRONMENT},
                                     {"opaque", SS_OPAQUE},         {"decal", SS_DECAL},
                                     {"seeThrough", SS_SEE_THROUGH}, {"banner", SS_BANNER},
                                     {"underwater", SS_UNDERWATER}, {"additive", SS_ADDITIVE},
                                     {"nearest", SS_NEAREST}};
    for (const Sort &s : SORTS) {
        if (Is(token, s.name)) {
            shaderBuild.shader.sort = s.value;
            return;
        }
    }
    // Not a known name, so it is read as a number, which lets a script place a shader between the
    // named values. A word that is not a number either becomes 0 without a warning.
    shaderBuild.shader.sort = static_cast<float>(std::atof(token));
}

// Turns a GL source factor name into its state bits. Source and destination have separate tables
// because the bits differ and the accepted names do too: GL_SRC_ALPHA_SATURATE and the DST_COLOR
// factors exist only here. An unknown name warns and counts as GL_ONE.
uint32_t R_SrcBlendFromName(const char *name) {
    struct Blend {
        const char *name;
        uint32_t bits;
    };
    static constexpr Blend SOURCES[] = {
        {"GL_ONE", GSB_SRCBLEND_ONE},
        {"GL_ZERO", GSB_SRCBLEND_ZERO},
        {"GL_DST_COLOR", GSB_SRCBLEND_DST_COLOR},
        {"GL_ONE_MINUS_DST_COLOR", GSB_SRCBLEND_ONE_MINUS_DST_COLOR},
        {"GL_SRC_ALPHA", GSB_SRCBLEND_SRC_ALPHA},
        {"GL_ONE_MINUS_SRC_ALPHA", GSB_SRCBLEND_ONE_MINUS_SRC_ALPHA},
        {"GL_DST_ALPHA", GSB_SRCBLEND_DST_ALPHA},
        {"GL_ONE_MINUS_DST_ALPHA", GSB_SRCBLEND_ONE_MINUS_DST_ALPHA},
        {"GL_SRC_ALPHA_SATURATE", GSB_SRCBLEND_ALPHA_SATURATE},
    };
    for (const Blend &b : SOURCES)
        if (Is(name, b.name))
            return b.bits;
    ri.Printf(RPRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              ShaderName());
    return GSB_SRCBLEND_ONE;
}

// The destination counterpart of R_SrcBlendFromName. The SRC_COLOR factors are accepted only on
// this side, and an unknown name again becomes GL_ONE.
uint32_t R_DstBlendFromName(const char *name) {
    struct Blend {
        const char *name;
        uint32_t bits;
    };
    static constexpr Blend DESTINATIONS[] = {
        {"GL_ONE", GSB_DSTBLEND_ONE},
        {"GL_ZERO", GSB_DSTBLEND_ZERO},
        {"GL_SRC_ALPHA", GSB_DSTBLEND_SRC_ALPHA},
        {"GL_ONE_MINUS_SRC_ALPHA", GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA},
        {"GL_DST_ALPHA", GSB_DSTBLEND_DST_ALPHA},
        {"GL_ONE_MINUS_DST_ALPHA", GSB_DSTBLEND_ONE_MINUS_DST_ALPHA},
        {"GL_SRC_COLOR", GSB_DSTBLEND_SRC_COLOR},
        {"GL_ONE_MINUS_SRC_COLOR", GSB_DSTBLEND_ONE_MINUS_SRC_COLOR},
    };
    for (const Blend &b : DESTINATIONS)
        if (Is(name, b.name))
            return b.bits;
    ri.Printf(RPRINT_WARNING, "WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name,
              ShaderName());
    return GSB_DSTBLEND_ONE;
}

// Adds one texture-coordinate modification to the bundle. The slot is taken before the parameters
// are read and holds TMOD_NONE until they are complete, so a bad line leaves an entry of that kind
// in the list instead of failing the shader. Modifications keep script order.
void R_ParseShaderTcMod(const char **text, TextureBundle *bundle) {
    // The rest of the line, joined by single spaces, is parsed from a copy.
    char line[1024] = "";
    // Reads up to the end of the line before anything is interpreted, so words a modification does
    // not use cannot be mistaken for the stage's next keyword.
    for (;;) {
        const char *token = LineToken(text);
        if (!token[0])
            break;
        if (line[0])
            K_strcat(line, sizeof(line), " ");
        // Strictly less than the buffer size leaves room for the terminating zero: at most 1023
        // characters are kept, and a token that would go beyond that is dropped whole.
        if (std::strlen(line) + std::strlen(token) < sizeof(line))
            K_strcat(line, sizeof(line), token);
    }
    // The bundle points to an array of exactly TR_MAX_TEXMODS entries, so taking one more would
    // write past it. Nothing returns after the error call, so the code relies on it not coming
    // back.
    if (bundle->numTexMods >= TR_MAX_TEXMODS)
        ri.Error(SEVERITY_DROP, "ERROR: too many tcMod stages in shader '%s'\n", ShaderName());
    TexCoordMod *mod = &bundle->texMods[bundle->numTexMods++];
    mod->kind = TMOD_NONE;
    // The copy is read with its own line end; the script's is kept for the caller.
    const char *scriptLineEnd = lineEndedAt;
    // Reading the copy moves lineEndedAt into the local buffer, which is gone once the method
    // returns. The destructor puts the script's mark back on every exit, including the early
    // returns of "turb", so the caller's next read still knows that its line has ended.
    struct Restore {
        const char *value;
        ~Restore() { lineEndedAt = value; }
    } restore{scriptLineEnd};

    const char *cursor = line;
    const char **p = &cursor;
    const char *kind = LineToken(p);
    // Reads count numbers (or entity markers when allowed); false after printing the message
    // of the first missing one.
    auto numbers = [&](float *out, int count, const char *message, bool fromEntity) {
        // Values are written as they are read, so a failure part way leaves the first ones
        // changed. That does no harm where kind is set only on success, because the entry then
        // stays TMOD_NONE.
        for (int i = 0; i < count; i++) {
            const char *token = LineToken(p);
            if (!token[0]) {
                ri.Printf(RPRINT_WARNING, message, ShaderName());
                return false;
            }
            out[i] = fromEntity ? NumberOrEntity(token) : static_cast<float>(std::atof(token));
        }
        return true;
    };
    // Takes base, amplitude, phase and frequency, but no function name as the other waves do. The
    // numbers pass through local variables, so an incomplete line leaves the wave unchanged.
    if (Is(kind, "turb")) {
        float first;
        if (!numbers(&first, 1, "WARNING: missing tcMod turb parms in shader '%s'\n", false))
            return;
        float rest[3];
        if (!numbers(rest, 3, "WARNING: missing tcMod turb in shader '%s'\n", false))
            return;
        mod->wave.base = first;
        mod->wave.amplitude = rest[0];
        mod->wave.phase = rest[1];
        mod->wave.frequency = rest[2];
        mod->kind = TMOD_TURBULENT;
    } else if (Is(kind, "scale")) {
        if (numbers(mod->scale, 2, "WARNING: missing scale parms in shader '%s'\n", false))
            mod->kind = TMOD_SCALE;
    } else if (Is(kind, "scroll")) {
        // Scroll speeds may be "fromEntity", stored as a marker value in place of the number.
        // "offset" below fills the same scroll field, and only the kind tells the two apart.
        if (numbers(mod->scroll, 2, "WARNING: missing scale scroll parms in shader '%s'\n", true))
            mod->kind = TMOD_SCROLL;
    } else if (Is(kind, "stretch")) {
        if (R_ParseShaderWave(p, &mod->wave))
            mod->kind = TMOD_STRETCH;
    } else if (Is(kind, "transform")) {
        float v[6];
        if (numbers(v, 6, "WARNING: missing transform parms in shader '%s'\n", false)) {
            // The first four numbers fill the matrix row by row and the last two are the
            // translation, so "transform 1 0 0 1 0.5 0" keeps the coordinates and shifts them by
            // 0.5 along the first axis.
            mod->matrix[0][0] = v[0];
            mod->matrix[0][1] = v[1];
            mod->matrix[1][0] = v[2];
            mod->matrix[1][1] = v[3];
            mod->translate[0] = v[4];
            mod->translate[1] = v[5];
            mod->kind = TMOD_TRANSFORM;
        }
    } else if (Is(kind, "rotate")) {
        if (numbers(&mod->rotateSpeed, 1, "WARNING: missing tcMod rotate parms in shader '%s'\n", true))
            mod->kind = TMOD_ROTATE;
    } else if (Is(kind, "offset")) {
        if (numbers(mod->scroll, 2, "WARNING: missing offset parms in shader '%s'\n", true))
            mod->kind = TMOD_OFFSET;
    } else if (Is(kind, "entityTranslate")) {
        mod->kind = TMOD_ENTITY_TRANSLATE;
    } else if (Is(kind, "parallax")) {
        if (numbers(mod->rate, 2, "WARNING: missing rate parms in shader '%s'\n", false))
            mod->kind = TMOD_PARALLAX;
    } else if (Is(kind, "macro")) {
        // The script gives a size and the modification stores its reciprocal: 64 becomes 0.015625.
        // A size of 0 is stored as 0 to avoid dividing by it.
        float units[2];
        if (numbers(units, 2, "WARNING: missing scale parms in shader '%s' for macro definition\n", false)) {
            for (int i = 0; i < 2; i++)
                mod->scale[i] = units[i] != 0 ? 1.0f / units[i] : 0.0f;
            mod->kind = TMOD_MACRO;
            shaderBuild.shader.needsNormals = 1;
        }
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: unknown tcMod '%s' in shader '%s'\n", kind, ShaderName());
    }
}

// Adds one vertex deform to the shader. Like tcMod, it takes the slot first with DEFORM_NONE and
// sets the kind once the parameters are in, so an incomplete line leaves an entry that names no
// deform. Problems are reported as warnings, never as a failure.
void R_ParseShaderDeform(const char **text) {
    RenderShader &shader = shaderBuild.shader;
    const char *token = LineToken(text);
    if (!token[0]) {
        ri.Printf(RPRINT_WARNING, "WARNING: missing deform parm in shader '%s'\n", ShaderName());
        return;
    }
    if (shader.numDeforms == MAX_SHADER_DEFORMS) {
        ri.Printf(RPRINT_WARNING, "WARNING: MAX_SHADER_DEFORMS in '%s'\n", ShaderName());
        return;
    }
    VertexDeform *deform = &shader.deforms[shader.numDeforms++];
    deform->kind = DEFORM_NONE;
    if (Is(token, "projectionShadow")) {
        deform->kind = DEFORM_PROJECTION_SHADOW;
    } else if (Is(token, "autosprite")) {
        deform->kind = DEFORM_AUTOSPRITE;
    } else if (Is(token, "autosprite2")) {
        deform->kind = DEFORM_AUTOSPRITE2;
    } else if (K_strncasecmp(token, "text", 4) == 0) {
        // Anything that starts with "text" lands here. "text3" gives DEFORM_TEXT0 + 3, while
        // "text" alone or "text9" gives DEFORM_TEXT0. The sum needs the eight text kinds to have
        // consecutive values. Reading token[4] stays inside the string, since the match proves
        // four characters before the terminator.
        int digit = token[4] >= '0' && token[4] <= '7' ? token[4] - '0' : 0;
        deform->kind = DEFORM_TEXT0 + digit;
        shader.needsNormals = 1;
    } else if (Is(token, "bulge")) {
        // Width, height and speed are gathered first and stored together, so a short line changes
        // none of them.
        float v[3];
        for (float &value : v) {
            const char *t = LineToken(text);
            if (!t[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing deformVertexes bulge parm in shader '%s'\n",
                          ShaderName());
                return;
            }
            value = static_cast<float>(std::atof(t));
        }
        deform->bulgeWidth = v[0];
        deform->bulgeHeight = v[1];
        deform->bulgeSpeed = v[2];
        deform->kind = DEFORM_BULGE;
        shader.needsNormals = 1;
    } else if (Is(token, "wave")) {
        const char *div = LineToken(text);
        if (!div[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", ShaderName());
            return;
        }
        // The script gives a divisor and the deform stores its reciprocal: 100 becomes 0.01. A
        // divisor of 0, or a word that is not a number, warns and uses 100 in place of a division
        // by zero.
        float value = static_cast<float>(std::atof(div));
        if (value == 0) {
            ri.Printf(RPRINT_WARNING,
                      "WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n", ShaderName());
            deform->spread = 100.0f;
        } else {
            deform->spread = 1.0f / value;
        }
        R_ParseShaderWave(text, &deform->wave);
        deform->kind = DEFORM_WAVE;
        shader.needsNormals = 1;
    } else if (Is(token, "normal")) {
        // Only amplitude and frequency are given. They borrow the deform's wave fields, whose
        // function, base and phase are not set here.
        float v[2];
        for (float &value : v) {
            const char *t = LineToken(text);
            if (!t[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing deformVertexes parm in shader '%s'\n", ShaderName());
                return;
            }
            value = static_cast<float>(std::atof(t));
        }
        deform->wave.amplitude = v[0];
        deform->wave.frequency = v[1];
        deform->kind = DEFORM_NORMALS;
        shader.needsNormals = 1;
    } else if (Is(token, "move")) {
        // The direction comes from the script and not from the surface, so unlike bulge and wave
        // this does not ask for normals. Vector and wave share one line, in this order.
        R_ParseShaderVector(text, 3, deform->moveVector);
        R_ParseShaderWave(text, &deform->wave);
        deform->kind = DEFORM_MOVE;
    } else {
        ri.Printf(RPRINT_WARNING, "WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token,
                  ShaderName());
    }
}

// Parses one shader body from its opening to its closing brace into shaderBuild, which must have
// been cleared and named before. On true the cursor stands just after the closing brace. On false
// the record may be partly filled, and the caller is expected to mark the shader defaulted.
bool R_ParseShaderText(const char **text) {
    RenderShader &shader = shaderBuild.shader;
    // The mark outlives a call, and a pointer left from an earlier text could happen to equal a
    // position in this one.
    lineEndedAt = nullptr;
    const char *token = AnyToken(text);
    if (std::strcmp(token, "{") != 0) {
        ri.Printf(RPRINT_WARNING, "WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, ShaderName());
        return false;
    }
    // Counts only the conditionals that passed. A failed one is consumed together with its endif
    // by SkipConditional and never reaches the endif branch below.
    int openConditionals = 0;
    for (;;) {
        token = AnyToken(text);
        if (!token[0]) {
            ri.Printf(RPRINT_WARNING, "WARNING: no concluding '}' in shader %s\n", ShaderName());
            return false;
        }
        if (std::strcmp(token, "}") == 0)
            break;
        if (std::strcmp(token, "{") == 0) {
            // The construction area holds eight stages; a script that opens a ninth fails.
            if (shaderBuild.stagesOpened >= MAX_SHADER_STAGES) {
                ri.Printf(RPRINT_WARNING, "WARNING: too many stages in shader '%s'\n", ShaderName());
                return false;
            }
            // The stage count doubles as the index of the next slot, and it goes up only after the
            // stage parsed completely.
            if (!ParseStage(text, &shaderBuild.stages[shaderBuild.stagesOpened], shaderBuild.stagesOpened))
                return false;
            shaderBuild.stagesOpened++;
        } else if (K_strncasecmp(token, "ker", 3) == 0) {
            SkipLine(text);
        } else if (Is(token, "surfaceParm")) {
            const char *name = LineToken(text);
            R_ApplySurfaceParm(name, &shader.surfaceFlags, &shader.contentFlags);
        } else if (Is(token, "surfaceLight") || Is(token, "surfaceColor") || Is(token, "surfaceAngle") ||
                   Is(token, "surfaceDensity")) {
            SkipLine(text);
        } else if (Is(token, "k3map_sun")) {
            // This test has to stay ahead of the "k3map" prefix test that follows, which would
            // match the word too and skip the line.
            ParseSun(text);
        } else if (K_strncasecmp(token, "k3map", 5) == 0) {
            SkipLine(text);
        } else if (Is(token, "deformVertexes")) {
            R_ParseShaderDeform(text);
        } else if (Is(token, "tesssize")) {
            SkipLine(text);
        } else if (Is(token, "subdivisions")) {
            const char *value = LineToken(text);
            if (!value[0])
                ri.Printf(RPRINT_WARNING, "WARNING: missing subdivisions parms in shader '%s'\n", ShaderName());
            else
                shader.subdivisions = static_cast<float>(std::atof(value));
        } else if (Is(token, "nomipmaps")) {
            shaderBuild.noMipMaps = 1;
        } else if (Is(token, "nopicmip")) {
            shaderBuild.noPicMip = 1;
        } else if (Is(token, "force32bit")) {
            shaderBuild.force32bit = 1;
        } else if (Is(token, "polygonOffset")) {
            shader.polygonOffset = 1;
        } else if (Is(token, "entityMergable")) {
            shader.entityMergable = 1;
        } else if (Is(token, "fogParms")) {
            // The fog colour is required, and a short one fails the shader. A missing depth only
            // warns and keeps the depth the record already has.
            if (!R_ParseShaderVector(text, 3, shader.fogColor))
                return false;
            const char *depth = LineToken(text);
            if (!depth[0]) {
                ri.Printf(RPRINT_WARNING,
                          "WARNING: missing depth for opaque parm for 'fogParms' keyword in shader '%s'\n",
                          ShaderName());
            } else {
                shader.fogDepthForOpaque = static_cast<float>(std::atof(depth));
                SkipLine(text);
            }
        } else if (Is(token, "foggen")) {
            R_ParseShaderWave(text, &shader.fogWave);
        } else if (Is(token, "portal")) {
            shader.sort = SS_PORTAL;
        } else if (Is(token, "skyparms")) {
            R_ParseShaderSkyParms(&shader, text, shaderBuild.force32bit);
        } else if (Is(token, "portalsky")) {
            shader.isPortalSky = 1;
            // ApplySortOverrides sets the same value again from isPortalSky, so a "sort" line
            // further down does not undo it.
            shader.sort = SS_PORTALSKY;
        } else if (Is(token, "light")) {
            LineToken(text);
        } else if (Is(token, "spritegen")) {
            const char *kind = LineToken(text);
            if (!kind[0]) {
                ri.Printf(RPRINT_WARNING, "WARNING: missing spritegen parm in shader '%s'\n", ShaderName());
            } else {
                if (Is(kind, "parallel"))
                    shader.spriteKind = SPRITE_PARALLEL;
                else if (Is(kind, "parallel_oriented"))
                    shader.spriteKind = SPRITE_PARALLEL_ORIENTED;
                else if (Is(kind, "parallel_upright"))
                    shader.spriteKind = SPRITE_PARALLEL_UPRIGHT;
                else if (Is(kind, "oriented"))
                    shader.spriteKind = SPRITE_ORIENTED;
                // Any spritegen resets the scale to 1, even one with an unknown kind, so a
                // spritescale has to come after it to take effect.
                shader.spriteScale = 1.0f;
            }
        } else if (Is(token, "spritescale")) {
            const char *value = LineToken(text);
            if (!value[0])
                ri.Printf(RPRINT_WARNING, "WARNING: missing spritescale parm in shader '%s'\n", ShaderName());
            else
                shader.spriteScale = static_cast<float>(std::atof(value));
        } else if (Is(token, "cull")) {
            ParseCull(text);
        } else if (Is(token, "fogonly")) {
            // Builds stage 0 by hand: white, alpha blended, drawn as fog. stagesOpened is not
            // raised, so a regular stage in the same script would use the same slot, which the
            // warning at the end reports. ApplySortOverrides later moves this stage into the fog
            // set.
            ShaderPass &stage = shaderBuild.stages[0];
            stage.active = 1;
            stage.bundles[0].images[0] = trImages.whiteImage;
            stage.stateBits = GSB_SRCBLEND_SRC_ALPHA | GSB_DSTBLEND_ONE_MINUS_SRC_ALPHA;
            shader.isFogOnly = 1;
        } else if (Is(token, "sort")) {
            R_ParseShaderSort(text);
        } else if (Is(token, "if")) {
            // "mtex" and "no_mtex" test for multitexturing, while "1" and "0" are fixed answers.
            // Any other argument, or none, warns and counts as false. When the test passes nothing
            // is skipped, and the body is read as ordinary keywords.
            const char *argument = LineToken(text);
            bool passes;
            if (Is(argument, "mtex")) {
                passes = kglActiveTextureARB != nullptr;
            } else if (Is(argument, "no_mtex")) {
                passes = kglActiveTextureARB == nullptr;
            } else if (std::strcmp(argument, "1") == 0) {
                passes = true;
            } else if (std::strcmp(argument, "0") == 0) {
                passes = false;
            } else {
                ri.Printf(RPRINT_WARNING, "WARNING: invalid if argument '%s' in shader '%s', not passing.\n",
                          argument, ShaderName());
                passes = false;
            }
            if (passes) {
                openConditionals++;
            } else {
                // Drops the rest of the "if" line before the body is scanned. When the argument
                // was missing the line has already ended, and the mark left by LineToken keeps
                // this from swallowing the first line of the body.
                SkipLine(text);
                SkipConditional(text);
            }
        } else if (Is(token, "endif")) {
            openConditionals--;
            if (openConditionals < 0)
                ri.Printf(RPRINT_WARNING, "WARNING: unmatched endif in shader '%s'\n", ShaderName());
        } else {
            ri.Printf(RPRINT_WARNING, "WARNING: unknown general shader parameter '%s' in '%s'\n", token,
                      ShaderName());
            return false;
        }
    }

    // A shader without stages draws nothing, so it is accepted only where that makes sense: sky,
    // fog-only, fog contents or nodraw surfaces. Otherwise it fails, without a message of its own.
    if (shaderBuild.stagesOpened == 0 && !shader.isSky && !shader.isFogOnly &&
        !(shader.contentFlags & CONTENTSPARM_FOG) && !(shader.surfaceFlags & SURFPARM_NODRAW))
        return false;
    // Reached only after every check has passed, so a script that failed never counts as an
    // explicit definition.
    shader.explicitlyDefined = 1;
    if (shader.isFogOnly && shaderBuild.stagesOpened > 0)
        ri.Printf(RPRINT_WARNING,
                  "WARNING: shader '%s' is marked as fogonly in addition to having regular stages\n", ShaderName());
    return true;
}
