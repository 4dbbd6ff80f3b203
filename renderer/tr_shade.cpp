// Back-end shading: opening and closing a batch, the three stage iterators, the dispatch of colour
// and texture-coordinate generation, drawing by r_primitives (triangles or strips), the
// dynamic-light pass and the per-batch debug drawing.
//
// Console variables read: r_vertexLight, r_useglfog, r_debugSort, r_showtris, r_shownormals,
// r_detailtextures, r_lightmap, r_primitives, r_offsetfactor, r_offsetunits (and whether the call log is
// open).
//
// Index of this file
// [SECTION] errors, array pointers
// [SECTION] drawing
// [SECTION] batches
// [SECTION] colours and coordinates of a stage
// [SECTION] stage iterators
// [SECTION] dynamic lights and debug drawing
#include "renderer/tr_shade.h"

#include "renderer/renderer_testing.h"
#include "renderer/tr_image.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns batches of triangles gathered in tess into OpenGL draws. RB_BeginBatch empties tess and
// picks a stage list and an iterator from the shader and fog; RB_EndSurface checks the filled
// batch and runs that iterator. The generic iterator rebuilds tess.stageColors and
// tess.stageTexCoords for each pass before drawing, while the two specialised ones draw a single
// pass with most inputs taken straight from tess. The iterators draw through RB_DrawIndexed, whose
// hand-fed mode depends on the pointers recorded in arrays, so colour and coordinate pointers must
// go through SetColorArray and SetTexCoordArray. Texture unit 0 is expected to be selected between
// draws.
constexpr GLenum GL_POLYGON_OFFSET_FILL_ID = 0x8037;
constexpr GLenum GL_SOURCE3_RGB_NV_ID = 0x8583;
constexpr GLenum GL_OPERAND3_RGB_NV_ID = 0x8593;
constexpr int REFENTITY_FRAME = 90;   // int16 current frame of the entity

}  // namespace

// [SECTION] errors, array pointers

void RB_ShadeDropError(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The text is formatted here because the arguments sit in a va_list, which cannot be handed on
    // to a function taking "...". Anything past 1023 characters is cut.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passing the finished text through "%s" keeps a percent sign inside it, say from a shader
    // name, from being read as a format again.
    RB_DropError("%s", text);
}

namespace {

// What the arrays point at, for the immediate-mode strips that send each vertex by hand.
struct ArrayPointers {
    // Null means that hand-sent vertices carry no colour of their own and keep the current GL
    // colour.
    const uint8_t *colors;
    const float *texCoords[2];
    // The stride is 2 for the packed stageTexCoords and 4 for tess.texCoords, where each vertex
    // holds two coordinate pairs side by side.
    int texStride[2];   // floats between vertices
} arrays;

// Describes the latest call of DrawAsStrips. Draws made with kglDrawElements leave it as it was.
StripCounts stripCounts;

void SetColorArray(const uint8_t *colors) {
    arrays.colors = colors;
    kglColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
}

// GL wants the stride in bytes, with 0 for tightly packed pairs, so 2 floats become 0 and 4 floats
// become 16. The unit argument selects just the slot in the record; the GL call acts on the active
// client texture unit, so the caller must have selected the matching one first.
void SetTexCoordArray(int unit, const float *coords, int strideFloats) {
    arrays.texCoords[unit] = coords;
    arrays.texStride[unit] = strideFloats;
    kglTexCoordPointer(2, GL_FLOAT, strideFloats == 2 ? 0 : strideFloats * 4, coords);
}

// The back end asks the call log itself whether it is open, not r_logFile: under r_smp the main
// thread changes that setting while the render thread draws.
void LogText(const char *text) {
    if (KGL_LogIsOpen())
        GLimp_WriteLog(text);
}

// Both the extension entry point and the setting are needed. The answer decides locking as well as
// how r_primitives 0 draws.
bool CompiledArrays() { return kglLockArraysEXT != nullptr && r_ext_compiled_vertex_array->integer; }

// Hardware type 4 gets vertex lighting whatever r_vertexLight says.
bool VertexLighting() { return r_vertexLight->integer || glConfig.hardwareType == 4; }

// A second bundle with a first image is what marks a two-texture pass. A null pass counts as
// single-textured, so callers may pass an empty stage slot.
bool Multitextured(const ShaderPass *pass) { return pass && pass->bundles[1].images[0] != nullptr; }

// [SECTION] drawing
void SendVertex(uint32_t index, bool immediate) {
    // kglArrayElement takes its data from the enabled client arrays, so this path needs nothing
    // from the arrays record.
    if (!immediate) {
        kglArrayElement(static_cast<GLint>(index));
        return;
    }
    // Colour and coordinates go out before the position, because kglVertex3fv is what emits the
    // vertex with the attributes current at that moment.
    if (arrays.colors)
        kglColor4ubv(arrays.colors + 4 * index);
    // Unit 1 being selected is the sign of a two-texture draw: the multitexture paths keep it
    // selected while they draw. Both units then need their own coordinates.
    if (glState.currentUnit == 1 && kglMultiTexCoord2fARB) {
        for (int unit = 0; unit < 2; unit++) {
            if (!arrays.texCoords[unit])
                continue;
            // The stride counts floats, so vertex 3 in a stride-4 array starts 12 floats in.
            const float *st = arrays.texCoords[unit] + arrays.texStride[unit] * index;
            kglMultiTexCoord2fARB(unit == 0 ? GL_TEXTURE0_ARB : GL_TEXTURE1_ARB, st[0], st[1]);
        }
    } else if (arrays.texCoords[0]) {
        kglTexCoord2fv(arrays.texCoords[0] + arrays.texStride[0] * index);
    }
    kglVertex3fv(tess.xyz[index]);
}

}  // namespace

StripCounts RB_LastStripCounts() { return stripCounts; }

namespace {

// Joins neighbouring triangles into strips without reordering them. The indexes 0 1 2, 2 1 3, 2 3
// 4 become one strip of five vertices, 0 1 2 3 4, instead of nine. A triangle that does not
// continue the strip starts a new one.
void DrawAsStrips(int numIndexes, const uint32_t *indexes, bool immediate) {
    stripCounts = {};
    // Past this test the first three indexes are read unconditionally, so a nonempty list must
    // hold at least one whole triangle.
    if (numIndexes <= 0)
        return;
    uint32_t a = indexes[0], b = indexes[1], c = indexes[2];
    kglBegin(GL_TRIANGLE_STRIP);
    stripCounts.strips++;
    SendVertex(a, immediate);
    SendVertex(b, immediate);
    SendVertex(c, immediate);
    stripCounts.vertexes += 3;
    int added = 0;   // vertices added to the strip after its first triangle
    // The bound i + 2 drops an incomplete triangle at the end of the list.
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        uint32_t d = indexes[i], e = indexes[i + 1], f = indexes[i + 2];
        // GL reverses the vertex order of every second strip triangle to keep the winding, so the
        // test depends on parity. After 0 1 2 the next must begin 2 1 (d == c, e == b); after 2 1
        // 3 it must begin 2 3 (d == a, e == c). Accepting another order would flip the face and
        // upset culling.
        bool continues = (added & 1) == 0 ? (d == c && e == b) : (d == a && e == c);
        if (continues) {
            SendVertex(f, immediate);
            stripCounts.vertexes++;
            added++;
        } else {
            kglEnd();
            kglBegin(GL_TRIANGLE_STRIP);
            stripCounts.strips++;
            SendVertex(d, immediate);
            SendVertex(e, immediate);
            SendVertex(f, immediate);
            stripCounts.vertexes += 3;
            // A new strip starts with an unreversed triangle, so the parity has to start over too.
            added = 0;
        }
        // These hold the previous triangle in its own index order, not in strip order, which is
        // what the two parity cases above compare with.
        a = d;
        b = e;
        c = f;
    }
    kglEnd();
}

}  // namespace

// Mode 0 uses kglDrawElements when compiled arrays are on and strips of array elements otherwise.
// Modes 1 and 2 force one or the other, and 3 sends each vertex by hand from the arrays record.
void RB_DrawIndexed(int numIndexes, const uint32_t *indexes) {
    switch (r_primitives->integer) {
    case 0:
        if (CompiledArrays())
            kglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        else
            DrawAsStrips(numIndexes, indexes, false);
        break;
    case 1: DrawAsStrips(numIndexes, indexes, false); break;
    case 2: kglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
    case 3: DrawAsStrips(numIndexes, indexes, true); break;
    // Other values draw nothing, though the state changes around the draw still happen.
    default: break;
    }
}

// [SECTION] batches
void RB_BeginBatch(RenderShader *shader, int fogNum) {
    // Just the counts are reset. The old vertices and indexes stay in memory until new ones
    // overwrite them.
    tess.numIndexes = tess.numVertexes = 0;
    tess.shader = shader;
    tess.dlightBits = 0;
    // Under vertex lighting the vertex colours count as valid from the start. While the flag is 0,
    // CGEN_VERTEX prints a warning and writes no colours.
    tess.vertexColorValid = VertexLighting() ? 1 : 0;
    // The scene's time less the shader time of the entity or sprite being drawn.
    tess.shaderTime = backEnd.floatTime;

    // The sky takes the far fog only when the far plane culls (it may then cut the sky off).
    if (backEnd.view.farPlaneFog && !tess.noFarPlaneFog && (!(shader && shader->isSky) || backEnd.view.farPlaneCull) &&
        !backEnd.projection2D)
        fogNum = FOGNUM_FARPLANE;
    // Far fog, where it applies, has by now replaced the fog volume the caller passed, so a batch
    // has one fog and never both.
    tess.fogNum = fogNum;
    // A null shader leaves no iterator, and RB_EndSurface then throws away whatever geometry is
    // added.
    if (!shader) {
        tess.xstages = nullptr;
        tess.numPasses = 0;
        tess.currentStageIteratorFunc = nullptr;
        return;
    }
    // A shader without an iterator of its own falls back to the generic one.
    StageIteratorFn own = shader->stageIterator ? shader->stageIterator : RB_StageIteratorGeneric;
    if (fogNum == 0) {
        tess.xstages = shader->stages;
        tess.numPasses = shader->numStages;
        tess.currentStageIteratorFunc = own;
    } else if (fogNum == FOGNUM_FARPLANE && shader->vertexLitSingle && r_useglfog->integer) {
        // With GL fog the plain stages can be used as they are: RB_StageIteratorGLFog wraps the
        // shader's usual iterator, and the far-fog stage list is not needed.
        tess.xstages = shader->stages;
        tess.numPasses = shader->numStages;
        tess.currentStageIteratorFunc = RB_StageIteratorGLFog;
    } else {
        bool far = fogNum == FOGNUM_FARPLANE;
        tess.xstages = far ? shader->farStages : shader->fogStages;
        tess.numPasses = far ? shader->numFarStages : shader->numFogStages;
        // The fogged lists go to the generic iterator because the two specialised ones draw just
        // the first stage of a list and skip the fog work. The sky keeps its own iterator in
        // either fog.
        tess.currentStageIteratorFunc = shader->isSky ? own : RB_StageIteratorGeneric;
    }
}

void RB_StageIteratorGLFog() {
    // The bit is forced just while the wrapped iterator runs. Left set, it would carry over into
    // later batches that want no GL fog.
    glState.forcedBits |= GSB_GL_FOG;
    // The iterator is looked up from the shader again because tess.currentStageIteratorFunc points
    // at this very function, and calling that would never end.
    StageIteratorFn own = tess.shader->stageIterator ? tess.shader->stageIterator : RB_StageIteratorGeneric;
    own();
    glState.forcedBits &= ~GSB_GL_FOG;
}

namespace {

void DrawTriangleLines() {
    kglDisable(GL_TEXTURE_2D);
    kglColor3f(1, 1, 1);
    // With the colour array enabled, the per-vertex colours would replace the white set above. It
    // stays disabled here; the stage iterators enable it again when they need it.
    kglDisableClientState(GL_COLOR_ARRAY);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    // Clearing the record does for the hand-fed strips what disabling the client arrays does for
    // the other modes: positions alone are sent.
    arrays = {};
    RB_DrawIndexed(tess.numIndexes, tess.indexes);
    kglEnable(GL_TEXTURE_2D);
}

void DrawAxisCross() {
    kglDisable(GL_TEXTURE_2D);
    kglBegin(GL_LINES);
    const float colors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; axis++) {
        // Each line runs 10 units from the origin of the current model space: x in red, y in
        // green, z in blue.
        float end[3] = {0, 0, 0};
        end[axis] = 10;
        kglColor3f(colors[axis][0], colors[axis][1], colors[axis][2]);
        kglVertex3f(0, 0, 0);
        kglVertex3fv(end);
    }
    kglEnd();
    kglEnable(GL_TEXTURE_2D);
    // This also undoes the collapsed depth range that r_showtris 2 sets before the lines and the
    // cross.
    RB_RestoreDepthRange();
}

void DebugDrawing() {
    if ((backEnd.scene.flags & VIEWFLAG_NO_WORLD) || backEnd.projection2D)
        return;
    int showTris = r_showtris->integer;
    if (showTris == 1) {
        GL_State(GSB_LINE_MODE);
        DrawTriangleLines();
    } else if (showTris == 2) {
        GL_State(GSB_DEPTH_WRITE | GSB_LINE_MODE);
        // A depth range of 0 to 0 puts the lines at the nearest depth, so they show through
        // whatever lies in front of them.
        kglDepthRange(0, 0);
        DrawTriangleLines();
        DrawAxisCross();
    } else if (showTris >= 3) {
        DrawAxisCross();
    }
    if (r_shownormals->integer)
        RB_DrawVertexNormals(&tess, r_shownormals->integer >= 2);
}

}  // namespace

void RB_EndSurface() {
    if (tess.numIndexes == 0)
        return;
    // The last index slot and the last vertex's x serve as markers: a nonzero value there is taken
    // as a batch that has filled its array. Code that fills tess must therefore stop short of the
    // last slots.
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0)
        RB_ShadeDropError("RB_EndSurface() - SHADER_MAX_INDEXES hit");
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0)
        RB_ShadeDropError("RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    RenderShader *shader = tess.shader;
    if (!shader || !tess.currentStageIteratorFunc) {
        tess.numIndexes = tess.numVertexes = 0;
        return;
    }
    // Stencil shadows take their own route, with no stage iterator, counters or debug drawing.
    if (shader == trShaders.stencilShadowShader) {
        RB_StencilShadowBatch();
        tess.numIndexes = tess.numVertexes = 0;
        return;
    }
    // Batches sorted above the setting are left out: with r_debugSort 3, sort 3 is drawn and sort
    // 4 is dropped. 0 turns the test off.
    if (r_debugSort->integer && static_cast<float>(r_debugSort->integer) < shader->sort) {
        tess.numIndexes = tess.numVertexes = 0;
        return;
    }
    backEnd.pc.shaders++;
    backEnd.pc.vertexes += tess.numVertexes;
    backEnd.pc.indexes += tess.numIndexes;
    // Indexes are counted once per pass, so 300 indexes with 2 passes add 600. Dynamic lights add
    // their own share when they are drawn.
    backEnd.pc.totalIndexes += tess.numIndexes * tess.numPasses;
    tess.currentStageIteratorFunc();
    DebugDrawing();
    // The counts are cleared after the debug drawing, which still needs the batch. Zero indexes
    // also make a second call return at once.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    LogText("----------\n");
}

void RB_EndOpenBatch() { RB_EndSurface(); }

// [SECTION] colours and coordinates of a stage
void RB_BindBundleImage(const TextureBundle *bundle) {
    // This covers zero images as well as one, which keeps the modulo below from dividing by zero.
    if (bundle->numImages <= 1) {
        GL_Bind(bundle->images[0]);
        return;
    }
    int frame;
    if (bundle->frameFromEntity) {
        frame = RB_EntityShort(REFENTITY_FRAME);
    } else {
        // The frame is worked out in fixed point with 10 fraction bits. At time 2.5 and speed 8
        // the product is 20, scaled to 20480 and shifted back to frame 20. With 6 images that
        // wraps to image 2, or stays on image 5 when the animation runs once.
        int scaled = R_TruncateToInt(tess.shaderTime * bundle->animSpeed * 1024.0f);
        frame = scaled < 0 ? 0 : scaled >> 10;
    }
    // An entity can supply a negative frame, and the remainder of a negative number is negative
    // too, which would index before the array.
    if (frame < 0)
        frame = 0;
    if (bundle->animFlags & BUNDLE_ANIM_ONCE)
        frame = std::min(frame, bundle->numImages - 1);
    else
        frame %= bundle->numImages;
    GL_Bind(bundle->images[frame]);
}

// Works in three steps on the same array: colour, then alpha, then fog. The order matters, since
// several colour cases fill all four bytes and the alpha step then overwrites the fourth, and fog
// has to scale the finished result.
void ComputeColors(const ShaderPass *pass) {
    uint8_t (*colors)[4] = tess.stageColors;
    int n = tess.numVertexes;
    float lightScale = trImages.lightScale;
    switch (pass->rgbGen) {
    case CGEN_IDENTITY: std::memset(colors, 255, static_cast<size_t>(n) * 4); break;
    // All four bytes get the scaled value, alpha included, so AGEN_IDENTITY has to put 255 back
    // afterwards.
    case CGEN_IDENTITY_LIGHTING:
        std::memset(colors, trImages.lightScaleByte, static_cast<size_t>(n) * 4);
        break;
    case CGEN_ENTITY: RB_EntityColor(colors); break;
    case CGEN_ONE_MINUS_ENTITY: RB_OneMinusEntityColor(colors); break;
    case CGEN_EXACT_VERTEX: std::memcpy(colors, tess.vertexColors, static_cast<size_t>(n) * 4); break;
    case CGEN_VERTEX:
        if (!tess.vertexColorValid) {
            ri.Printf(RPRINT_WARNING,
                      "Vertex color specified for shader '%s', but vertex colors are not valid for this model\n",
                      tess.shader->name);
            break;
        }
        // At scale 1 the copy brings the vertex alpha along. The scaled loop writes red, green and
        // blue alone and leaves alpha to the next switch; a value of 200 at scale 0.5 becomes 100.
        if (lightScale == 1.0f) {
            std::memcpy(colors, tess.vertexColors, static_cast<size_t>(n) * 4);
        } else {
            for (int i = 0; i < n; i++)
                for (int k = 0; k < 3; k++)
                    colors[i][k] = static_cast<uint8_t>(tess.vertexColors[i][k] * lightScale);
        }
        break;
    case CGEN_ONE_MINUS_VERTEX:
        // The inversion comes before the scaling: 200 at scale 0.5 gives 55 * 0.5, stored as 27.
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 3; k++)
                colors[i][k] = static_cast<uint8_t>((255 - tess.vertexColors[i][k]) * lightScale);
        break;
    case CGEN_WAVEFORM: RB_WaveColor(colors, pass->rgbWave, nullptr); break;
    case CGEN_COLOR_WAVEFORM: RB_WaveColor(colors, pass->rgbWave, pass->constantColor); break;
    case CGEN_LIGHTING_DIFFUSE: RB_EntityLighting(); break;
    case CGEN_FOG: {
        const ShadeFog *fog = RB_BatchFog();
        // Without a fog the colour is zero in all four bytes, alpha included.
        uint32_t packed = fog ? fog->colorInt : 0;
        for (int i = 0; i < n; i++)
            std::memcpy(colors[i], &packed, 4);
        break;
    }
    case CGEN_CONST: RB_ConstantColor(colors, pass->constantColor); break;
    case CGEN_COMBINE_IDENTITY:
    case CGEN_FAR_FOG: RB_FogPassColor(colors); break;
    case CGEN_GLOBAL: RB_ConstantColor(colors, backEnd.color2D); break;
    default: break;
    }

    switch (pass->alphaGen) {
    case AGEN_IDENTITY:
        // The write is skipped where the colour step settles alpha. CGEN_IDENTITY has already
        // stored 255, and CGEN_VERTEX at scale 1 keeps the alpha copied from the vertices.
        if (pass->rgbGen != CGEN_IDENTITY && pass->rgbGen != CGEN_LIGHTING_DIFFUSE &&
            !(pass->rgbGen == CGEN_VERTEX && lightScale == 1.0f))
            RB_ConstantAlpha(colors, 255);
        break;
    case AGEN_ENTITY: RB_EntityAlpha(colors); break;
    case AGEN_ONE_MINUS_ENTITY: RB_OneMinusEntityAlpha(colors); break;
    case AGEN_VERTEX:
        for (int i = 0; i < n; i++)
            colors[i][3] = tess.vertexColors[i][3];
        break;
    case AGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < n; i++)
            colors[i][3] = static_cast<uint8_t>(255 - tess.vertexColors[i][3]);
        break;
    case AGEN_LIGHTING_SPECULAR: RB_SpecularAlpha(); break;
    case AGEN_WAVEFORM: RB_WaveAlpha(colors, pass->alphaWave); break;
    case AGEN_PORTAL: RB_PortalAlpha(colors, tess.shader->portalRange); break;
    case AGEN_DOT: RB_DotAlpha(colors, pass->alphaMin, pass->alphaMax, false); break;
    case AGEN_ONE_MINUS_DOT: RB_DotAlpha(colors, pass->alphaMin, pass->alphaMax, true); break;
    case AGEN_CONST: RB_ConstantAlpha(colors, pass->constantColor[3]); break;
    case AGEN_GLOBAL: RB_ConstantAlpha(colors, backEnd.color2D[3]); break;
    case AGEN_SKY_ALPHA:
        RB_ConstantAlpha(colors, static_cast<uint8_t>(R_TruncateToInt(shadeInputs.skyAlpha * 255)));
        break;
    case AGEN_ONE_MINUS_SKY_ALPHA:
        RB_ConstantAlpha(colors, static_cast<uint8_t>(R_TruncateToInt((1.0f - shadeInputs.skyAlpha) * 255)));
        break;
    default: break;   // skip, and the fog passes' alpha set with the colour
    }

    switch (pass->fogAdjust) {
    case ACFF_NONE: break;
    case ACFF_MODULATE_RGB:
    case ACFF_MODULATE_RGBA:
    case ACFF_MODULATE_ALPHA:
        // The factor form relies on RB_FogFactors, which RB_StageIteratorGeneric runs before its
        // first stage when the shader's stageSetFlags ask for it.
        if (pass->usesFogFactors)
            RB_FactorModulate(colors, pass->fogAdjust);
        else
            RB_FogModulate(colors, pass->fogAdjust);
        break;
    default:
        RB_ShadeDropError("ComputeColors - invalid adjustColorsForFog value '%d'\n", pass->fogAdjust);
    }
}

void RB_GenerateTexCoords(const ShaderPass *pass) {
    for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
        const TextureBundle &bundle = pass->bundles[b];
        // Bundle 0 gets coordinates even without an image. An empty second bundle ends the work
        // and leaves its coordinate array as it was.
        if (b == 1 && !bundle.images[0])
            break;
        float (*st)[2] = tess.stageTexCoords[b];
        int n = tess.numVertexes;
        switch (bundle.tcGen) {
        case TCGEN_IDENTITY: std::memset(st, 0, sizeof(float) * 2 * static_cast<size_t>(n)); break;
        case TCGEN_LIGHTMAP:
            // Each vertex holds two pairs: index 1 is the lightmap pair and index 0, used by
            // TCGEN_TEXTURE, the ordinary one.
            for (int i = 0; i < n; i++) {
                st[i][0] = tess.texCoords[i][1][0];
                st[i][1] = tess.texCoords[i][1][1];
            }
            break;
        case TCGEN_TEXTURE:
            for (int i = 0; i < n; i++) {
                st[i][0] = tess.texCoords[i][0][0];
                st[i][1] = tess.texCoords[i][0][1];
            }
            break;
        case TCGEN_ENVIRONMENT_MAPPED: RB_EnvironmentTexCoords(st); break;
        case TCGEN_FOG: RB_FogTexCoords(st); break;
        case TCGEN_VECTOR:
            // Each coordinate is the dot product of the position with one vector. With v[0] =
            // (0.5, 0, 0), a vertex at x = 64 gets s = 32.
            for (int i = 0; i < n; i++) {
                const float *xyz = tess.xyz[i];
                const float (*v)[3] = bundle.tcGenVectors;
                st[i][0] = xyz[0] * v[0][0] + xyz[1] * v[0][1] + xyz[2] * v[0][2];
                st[i][1] = xyz[0] * v[1][0] + xyz[1] * v[1][1] + xyz[2] * v[1][2];
            }
            break;
        default:
            ri.Printf(RPRINT_DEVELOPER, "WARNING: invalid tcGen '%d' specified for shader '%s'\n", bundle.tcGen,
                      tess.shader->name);
            return;
        }
        // The modifiers work in place, each on the result of the one before, so their order in the
        // shader matters. The first TMOD_NONE ends the list.
        for (int m = 0; m < bundle.numTexMods && m < TR_MAX_TEXMODS && bundle.texMods; m++) {
            const TexCoordMod &mod = bundle.texMods[m];
            if (mod.kind == TMOD_NONE)
                break;
            switch (mod.kind) {
            case TMOD_TRANSFORM: RB_TransformTexCoords(st, mod); break;
            case TMOD_TURBULENT: RB_TurbTexCoords(st, mod.wave); break;
            case TMOD_SCROLL: RB_ScrollTexCoords(st, mod.scroll); break;
            case TMOD_SCALE: RB_ScaleTexCoords(st, mod.scale); break;
            case TMOD_STRETCH: RB_StretchTexCoords(st, mod.wave); break;
            case TMOD_ROTATE: RB_RotateTexCoords(st, mod.rotateSpeed); break;
            case TMOD_ENTITY_TRANSLATE: RB_EntityTranslateTexCoords(st); break;
            case TMOD_OFFSET: RB_OffsetTexCoords(st, mod.scroll); break;
            case TMOD_PARALLAX: RB_ParallaxTexCoords(st, mod.rate); break;
            case TMOD_MACRO: RB_MacroTexCoords(st, mod.scale); break;
            default: break;
            }
        }
    }
}

// [SECTION] stage iterators
namespace {

void LogIterator(const char *name) {
    if (!KGL_LogIsOpen())
        return;
    char text[256];
    std::snprintf(text, sizeof(text), "--- %s( %s ) ---\n", name, tess.shader->name);
    GLimp_WriteLog(text);
}

void LockArrays() {
    if (CompiledArrays()) {
        // The lock covers the whole vertex range of the batch. Until the matching unlock, the data
        // of the arrays enabled at this point must not change, since GL may already have
        // transformed or copied it.
        kglLockArraysEXT(0, tess.numVertexes);
        LogText("glLockArraysEXT\n");
    }
}

void UnlockArrays() {
    if (CompiledArrays()) {
        kglUnlockArraysEXT();
        LogText("glUnlockArraysEXT\n");
    }
}

void UnknownMode(int mode) {
    (void)mode;
    ri.Printf(RPRINT_WARNING, "Unknown MT mode for: %s\n", tess.shader->name);
}

void DrawMultitextured(const ShaderPass *pass) {
    // Expects unit 0 to be selected. Unit 0 is set up first and unit 1 second, and the draw
    // happens with unit 1 still selected. On return unit 1 is off and unit 0 is selected again.
    GL_State(pass->stateBits);
    SetTexCoordArray(0, &tess.stageTexCoords[0][0][0], 2);
    RB_BindBundleImage(&pass->bundles[0]);
    // The low two bits of mtFlags hold the way the two textures are combined.
    int mode = pass->mtFlags & 3;
    bool combine4 = (pass->stateBits & GSB_ENV_COMBINE4) != 0;
    if (combine4) {
        glState.combineMarker = 0x4000;
        glState.multitextureMode = mode;
        // In the combiner case unit 0 joins both textures by itself, reading unit 1's image
        // directly. That frees unit 1 to blend the result with the vertex colour.
        if (mode == MT_MODULATE) {
            kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_MODULATE);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, GL_TEXTURE0_ARB);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, GL_SRC_COLOR);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, GL_TEXTURE1_ARB);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, GL_SRC_COLOR);
        } else if (mode == MT_ADD) {
            // With four operands GL_ADD computes arg0 * arg1 + arg2 * arg3. GL_ZERO read through
            // one-minus-colour is 1, so both multipliers vanish and the sum is texture 0 plus
            // texture 1.
            kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_ADD);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, GL_TEXTURE0_ARB);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, GL_SRC_COLOR);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, GL_ZERO);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, GL_ONE_MINUS_SRC_COLOR);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, GL_TEXTURE1_ARB);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, GL_SRC_COLOR);
            kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE3_RGB_NV_ID, GL_ZERO);
            kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV_ID, GL_ONE_MINUS_SRC_COLOR);
        } else {
            UnknownMode(mode);
        }
    }
    GL_SelectTexture(1);
    kglEnable(GL_TEXTURE_2D);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (combine4) {
        GL_TexEnv(GL_COMBINE_EXT);
        // Interpolation gives previous * a + vertex colour * (1 - a), where a is the alpha coming
        // out of unit 0. With 0.8 from the textures, 0.4 from the vertex and a = 0.25, the result
        // is 0.2 + 0.3 = 0.5.
        kglTexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_EXT, GL_INTERPOLATE_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_EXT, GL_PREVIOUS_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_EXT, GL_SRC_COLOR);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_EXT, GL_PRIMARY_COLOR_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_EXT, GL_SRC_COLOR);
        kglTexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_EXT, GL_PREVIOUS_EXT);
        kglTexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_EXT, GL_SRC_ALPHA);
    } else if (r_lightmap->integer && pass->bundles[1].isLightmap) {
        // Replacing drops the output of unit 0, so r_lightmap shows the lightmap by itself.
        GL_TexEnv(GL_REPLACE);
    } else if (mode == MT_MODULATE) {
        GL_TexEnv(GL_MODULATE);
    } else if (mode == MT_ADD) {
        GL_TexEnv(GL_ADD);
    } else {
        UnknownMode(mode);
    }
    SetTexCoordArray(1, &tess.stageTexCoords[1][0][0], 2);
    RB_BindBundleImage(&pass->bundles[1]);
    RB_DrawIndexed(tess.numIndexes, tess.indexes);
    // Texturing goes off while unit 1 is still selected. Left on, the second image would also
    // colour the single-texture passes that follow.
    kglDisable(GL_TEXTURE_2D);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The record has to match the client array just disabled, or hand-fed strips could send stale
    // coordinates.
    arrays.texCoords[1] = nullptr;
    GL_SelectTexture(0);
}

bool HasLightmap(const ShaderPass *pass) { return pass->bundles[0].isLightmap || pass->bundles[1].isLightmap; }

bool VertexLightmapBundle(const TextureBundle &bundle) {
    // The image pointer is tested before its flag is read, so a bundle without an image is simply
    // not a match.
    return bundle.isLightmap && bundle.images[0] && bundle.images[0]->isLightmapD;
}

}  // namespace

void RB_StageIteratorGeneric() {
    RenderShader *shader = tess.shader;
    // Work on the vertices themselves has to be finished before the arrays are locked and before
    // colours and coordinates are derived from them.
    RB_ShapeTessGeometry();
    // The factors are computed once for the batch and just when a stage needs them. Far fog and
    // fog volumes have separate flags because they use different stage lists.
    if ((tess.fogNum == FOGNUM_FARPLANE && (shader->stageSetFlags & SSF_FAR_FOG_FACTORS)) ||
        (tess.fogNum != 0 && tess.fogNum != FOGNUM_FARPLANE && (shader->stageSetFlags & SSF_FOG_FACTORS)))
        RB_FogFactors();
    LogIterator("RB_StageIteratorGeneric");
    GL_CullFace(shader->cullType);
    if (shader->polygonOffset) {
        kglEnable(GL_POLYGON_OFFSET_FILL_ID);
        kglPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }

    // With one single-texture pass, the pointers are set once and kept. With more passes, colours
    // and coordinates are rewritten for each, so those arrays are left disabled across the lock
    // and enabled after it; just the positions are then locked.
    bool setOnce = tess.numPasses == 1 && tess.xstages && !Multitextured(tess.xstages[0]);
    arrays = {};
    if (setOnce) {
        kglEnableClientState(GL_COLOR_ARRAY);
        SetColorArray(&tess.stageColors[0][0]);
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        SetTexCoordArray(0, &tess.stageTexCoords[0][0][0], 2);
    } else {
        kglDisableClientState(GL_COLOR_ARRAY);
        kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // The stride of 16 bytes skips a fourth float kept with each position.
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    LockArrays();
    if (!setOnce) {
        kglEnableClientState(GL_COLOR_ARRAY);
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    for (int stage = 0; stage < MAX_SHADER_STAGES && tess.xstages && stage < tess.numPasses; stage++) {
        // The list ends at the first empty slot, even if numPasses is larger.
        const ShaderPass *pass = tess.xstages[stage];
        if (!pass)
            break;
        if (pass->isDetail && !r_detailtextures->integer)
            continue;
        // At these ends of the fade a pass would be almost fully transparent, so drawing it would
        // cost fill for no visible change. The next test does the same for the opposite fade.
        if (pass->alphaGen == AGEN_SKY_ALPHA && shadeInputs.skyAlpha < 0.01f)
            continue;
        if (pass->alphaGen == AGEN_ONE_MINUS_SKY_ALPHA && shadeInputs.skyAlpha > 0.99f)
            continue;
        // Colours and coordinates share one set of arrays between the passes, so each pass must be
        // drawn before the next one is computed.
        ComputeColors(pass);
        RB_GenerateTexCoords(pass);
        if (!setOnce)
            SetColorArray(&tess.stageColors[0][0]);
        if (Multitextured(pass)) {
            DrawMultitextured(pass);
        } else {
            if (!setOnce)
                SetTexCoordArray(0, &tess.stageTexCoords[0][0][0], 2);
            // When r_lightmap is on under vertex lighting, white stands in for such a lightmap so
            // that the vertex colours alone are seen.
            if (VertexLightmapBundle(pass->bundles[0]) && VertexLighting() && r_lightmap->integer)
                GL_Bind(trImages.whiteImage);
            else
                RB_BindBundleImage(&pass->bundles[0]);
            GL_State(pass->stateBits | (backEnd.projection2D ? GSB_NO_DEPTH_TEST : 0));
            RB_DrawIndexed(tess.numIndexes, tess.indexes);
        }
        // Stopping after the first lightmap pass keeps later passes from covering the lighting
        // that r_lightmap is meant to show.
        if (r_lightmap->integer && HasLightmap(pass))
            break;
    }

    // Lights are added after the surface's own passes because they are drawn at equal depth on
    // what is already there. Batches sorted above SS_OPAQUE get none.
    if (tess.dlightBits && shader->sort <= SS_OPAQUE)
        RB_ProjectDynamicLights();
    UnlockArrays();
    if (shader->polygonOffset)
        kglDisable(GL_POLYGON_OFFSET_FILL_ID);
}

void RB_StageIteratorVertexLitTexturedUnfogged() {
    RenderShader *shader = tess.shader;
    // The lighting goes into tess.stageColors once, before the lock. ComputeColors and
    // RB_GenerateTexCoords are not used here, so the shader's generators and coordinate modifiers
    // have no effect.
    RB_EntityLighting();
    LogIterator("RB_StageIteratorVertexLitTexturedUnfogged");
    GL_CullFace(shader->cullType);
    arrays = {};
    kglEnableClientState(GL_COLOR_ARRAY);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    SetColorArray(&tess.stageColors[0][0]);
    // Coordinates are read straight from the batch; the stride of 4 floats steps over the lightmap
    // pair.
    SetTexCoordArray(0, &tess.texCoords[0][0][0], 4);
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    LockArrays();
    const ShaderPass *pass = tess.xstages ? tess.xstages[0] : nullptr;
    // An empty stage list draws nothing, but control still reaches the unlock below.
    if (pass) {
        RB_BindBundleImage(&pass->bundles[0]);
        GL_State(pass->stateBits);
        RB_DrawIndexed(tess.numIndexes, tess.indexes);
    }
    if (tess.dlightBits && shader->sort <= SS_OPAQUE)
        RB_ProjectDynamicLights();
    UnlockArrays();
}

void RB_StageIteratorLightmappedMultitextureUnfogged() {
    RenderShader *shader = tess.shader;
    LogIterator("RB_StageIteratorLightmappedMultitextureUnfogged");
    GL_CullFace(shader->cullType);
    // The state is fixed instead of taken from the pass, so this iterator suits opaque shaders
    // whose result is simply base texture times lightmap.
    GL_State(GSB_DEPTH_WRITE);
    kglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
    arrays = {};
    kglEnableClientState(GL_COLOR_ARRAY);
    // All-white vertex colours leave the texture product unchanged.
    SetColorArray(&constantColor255[0][0]);
    const ShaderPass *pass = tess.xstages ? tess.xstages[0] : nullptr;
    GL_SelectTexture(0);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    SetTexCoordArray(0, &tess.texCoords[0][0][0], 4);
    if (pass)
        RB_BindBundleImage(&pass->bundles[0]);
    GL_SelectTexture(1);
    kglEnable(GL_TEXTURE_2D);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
    if (pass)
        RB_BindBundleImage(&pass->bundles[1]);
    kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Both units read the same array, unit 0 from the first pair and unit 1 from the second, each
    // stepping 4 floats per vertex.
    SetTexCoordArray(1, &tess.texCoords[0][1][0], 4);
    // Unlike the generic iterator, all four arrays are enabled before the lock, since none of them
    // changes during the one draw.
    LockArrays();
    RB_DrawIndexed(tess.numIndexes, tess.indexes);
    kglDisable(GL_TEXTURE_2D);
    kglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    arrays.texCoords[1] = nullptr;
    GL_SelectTexture(0);
    if (tess.dlightBits && shader->sort <= SS_OPAQUE)
        RB_ProjectDynamicLights();
    UnlockArrays();
}

// [SECTION] dynamic lights and debug drawing
void RB_ProjectDynamicLights() {
    // Without frame data for the current buffer there are no lights to read.
    if (!backEndData[backEnd.smpFrame])
        return;
    // The bits in tess.dlightBits count from the scene's first light, so bit 0 is the light at
    // firstDlight and not the first of the whole frame.
    const SceneDynamicLight *lights = backEndData[backEnd.smpFrame]->dlights + backEnd.scene.firstDlight;
    int count = std::min(backEnd.scene.numDlights, MAX_SCENE_DLIGHTS);
    // The work arrays are static because they are too large for the stack. They are refilled for
    // each light, so two calls must not overlap.
    static float texCoords[SHADER_MAX_VERTEXES][2];
    static uint8_t colors[SHADER_MAX_VERTEXES][4];
    static uint8_t clipBits[SHADER_MAX_VERTEXES];
    static uint32_t hitIndexes[SHADER_MAX_INDEXES];
    const Orientation &o = backEnd.orientation;
    for (int l = 0; l < count; l++) {
        if (!(tess.dlightBits & (1 << l)))
            continue;
        const SceneDynamicLight &light = lights[l];
        float radius = light.radius;
        if (radius <= 0)
            continue;
        // The light image spans two thirds of the radius to each side. For radius 300 the scale is
        // 0.0025, so an offset of 200 gives 200 * 0.0025 + 0.5 = 1, the edge of the image.
        float scale = 0.75f / radius;
        float color[3] = {light.color[0] * 255, light.color[1] * 255, light.color[2] * 255};
        float delta[3] = {light.origin[0] - o.origin[0], light.origin[1] - o.origin[1], light.origin[2] - o.origin[2]};
        float origin[3];
        // Projecting the offset on the three axes moves the light into the space of the batch's
        // vertices, so the vertices need no transforming.
        for (int k = 0; k < 3; k++)
            origin[k] = delta[0] * o.axis[k][0] + delta[1] * o.axis[k][1] + delta[2] * o.axis[k][2];
        for (int i = 0; i < tess.numVertexes; i++) {
            const float *normal = tess.normal[i];
            float d[3] = {origin[0] - tess.xyz[i][0], origin[1] - tess.xyz[i][1], origin[2] - tess.xyz[i][2]};
            float ax = std::fabs(normal[0]), ay = std::fabs(normal[1]), az = std::fabs(normal[2]);
            float s, t;
            // The image is projected along the largest part of the normal, so it is stretched
            // least: a floor with normal (0, 0, 1) takes s from x and t from y. On a tie x loses,
            // and z wins over y.
            if (ax > ay && ax > az) {
                s = d[1] * scale + 0.5f;
                t = d[2] * scale + 0.5f;
            } else if (az >= ay) {
                s = d[0] * scale + 0.5f;
                t = d[1] * scale + 0.5f;
            } else {
                s = d[0] * scale + 0.5f;
                t = d[2] * scale + 0.5f;
            }
            texCoords[i][0] = s;
            texCoords[i][1] = t;
            // One bit for each edge of the light image that the vertex lies beyond.
            uint8_t bits = 0;
            if (s < 0)
                bits |= 1;
            else if (s > 1)
                bits |= 2;
            if (t < 0)
                bits |= 4;
            else if (t > 1)
                bits |= 8;
            clipBits[i] = bits;
            float p = normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2];
            // p is the distance from the light to the surface along the normal, and the product
            // reduces to 1 - |p| / radius. For radius 300 and p = 75 it is 0.0025 * 225 * 4/3 =
            // 0.75. The absolute value lights a surface from either side.
            float modulate = (p > radius || p < -radius) ? 0.0f : scale * (radius - std::fabs(p)) * (4.0f / 3.0f);
            // Light colours above 1 can pass 255, and the clamp keeps them from wrapping when
            // stored in a byte.
            for (int k = 0; k < 3; k++)
                colors[i][k] = static_cast<uint8_t>(std::clamp(R_TruncateToInt(color[k] * modulate), 0, 255));
            colors[i][3] = 255;
            backEnd.pc.dlightVertexes++;
        }
        int kept = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            // A common bit means all three corners lie beyond the same edge, so the image cannot
            // touch the triangle. Bits 1, 1 and 5 share bit 1 and are dropped; 1, 2 and 4 share
            // none and are kept, since the triangle may cross the image.
            if (clipBits[a] & clipBits[b] & clipBits[c])
                continue;
            hitIndexes[kept++] = a;
            hitIndexes[kept++] = b;
            hitIndexes[kept++] = c;
        }
        if (!kept)
            continue;
        kglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        SetTexCoordArray(0, &texCoords[0][0], 2);
        kglEnableClientState(GL_COLOR_ARRAY);
        SetColorArray(&colors[0][0]);
        GL_Bind(tr.dlightImage);
        // Type bit 4 blends as light * (1 - dst) + dst, which brightens dark pixels most and
        // cannot exceed white. The other form, light * dst + dst, scales what is already there.
        // Equal depth limits both to pixels this surface won.
        if (light.type & 4)
            GL_State(GSB_SRCBLEND_ONE_MINUS_DST_COLOR | GSB_DSTBLEND_ONE | GSB_DEPTH_EQUAL);
        else
            GL_State(GSB_SRCBLEND_DST_COLOR | GSB_DSTBLEND_ONE | GSB_DEPTH_EQUAL);
        RB_DrawIndexed(kept, hitIndexes);
        backEnd.pc.totalIndexes += kept;
        backEnd.pc.dlightIndexes += kept;
    }
}

void RB_DrawVertexNormals(const Tessellator *input, int depthTested) {
    // The white image keeps the line colour from being tinted by whatever texture was last bound.
    GL_Bind(trImages.whiteImage);
    kglColor3f(1, 1, 1);
    // Without the depth test the normals are pulled to the nearest depth and show through walls.
    // The range is restored at the end in both cases.
    if (!depthTested)
        kglDepthRange(0, 0);
    GL_State(GSB_DEPTH_WRITE);
    kglBegin(GL_LINES);
    for (int i = 0; i < input->numVertexes; i++) {
        const float *xyz = input->xyz[i];
        const float *n = input->normal[i];
        kglVertex3fv(xyz);
        // Each line is twice the normal's length, so 2 units for a unit normal.
        kglVertex3f(xyz[0] + 2 * n[0], xyz[1] + 2 * n[1], xyz[2] + 2 * n[2]);
    }
    kglEnd();
    RB_RestoreDepthRange();
}
