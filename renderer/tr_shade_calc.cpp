// Waves, deforms, colour and alpha sources, fog factors and texture-coordinate generation for the
// batch being drawn. Everything works on the tessellator's arrays in place; waves, bulges,
// turbulence and rotation read the 1024-entry tables.
//
// Index of this file
// [SECTION] helpers
// [SECTION] waves
// [SECTION] deforms
// [SECTION] colours and alpha
// [SECTION] fog
// [SECTION] texture coordinates
#include "renderer/tr_shade.h"

#include "renderer/tr_image.h"
#include "renderer/tr_shadow.h"

#include "core/text/shared_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Recomputes a batch's vertices on the CPU before drawing: RB_ShapeTessGeometry moves or replaces
// the geometry, then the colour and coordinate functions fill per-vertex arrays handed in by the
// caller from the resulting positions and normals. Shader time, the current entity's record and
// the view drive the results, through tess, backEnd and tr. Wave parameters may hold a marker
// meaning that the entity supplies the value, and RB_ResolveWave swaps it for the real number
// before use. Coordinate modifiers change their array in place, so their order matters.
// RB_FogPassColor and RB_FactorModulate read tess.fogFactors, so RB_FogFactors or
// RB_FarplaneFactors has to run first.
ShadeInputs shadeInputs;

// [SECTION] helpers
namespace {

// Only the five periodic shapes have a table. Any other function, GF_NOISE included, ends in a
// drop error that doesn't return, so callers must send noise waves elsewhere before asking for a
// table.
const float *TableForFunc(int func) {
    switch (func) {
    case GF_SIN: return tr.sinTable;
    case GF_SQUARE: return tr.squareTable;
    case GF_TRIANGLE: return tr.triangleTable;
    case GF_SAWTOOTH: return tr.sawToothTable;
    case GF_INVERSE_SAWTOOTH: return tr.inverseSawToothTable;
    default: break;
    }
    RB_ShadeDropError("TableForFunc called with invalid function '%d' in shader '%s'\n", func,
                      tess.shader ? tess.shader->name : "");
}

// A colour or alpha factor held in 0..1, NaN counting as 0.
float ClampUnit(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result is measured from the next lower whole number, so negative input also lands in the 0
// to 1 range: -0.25 gives 0.75.
float Frac(float x) { return x - std::floor(x); }

uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

const uint8_t *RB_EntityBytes() {
    return backEnd.currentEntity ? backEnd.currentEntity->refEntity : nullptr;
}

// The world, or no entity at all, takes the shared world colour; any other entity takes the four
// bytes from its own record.
void RB_EntityShaderColor(uint8_t out[4]) {
    const SceneEntity *entity = backEnd.currentEntity;
    if (!entity || entity == &worldEntity) {
        std::memcpy(out, tr.worldEntityColor, 4);
        return;
    }
    std::memcpy(out, entity->refEntity + REFENTITY_SHADER_RGBA, 4);
}

// Copied byte by byte because the record is a plain byte array, with no promise that the offset
// suits an int16 read. Without a current entity the value is 0.
int16_t RB_EntityShort(int offset) {
    const uint8_t *bytes = RB_EntityBytes();
    if (!bytes)
        return 0;
    int16_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

// [SECTION] waves
WaveForm RB_ResolveWave(const WaveForm &wave) {
    // Works on a copy, since the wave belongs to the shader and the next entity may supply other
    // values.
    WaveForm out = wave;
    const uint8_t *bytes = RB_EntityBytes();
    // These zeros stand in when there is no current entity, so a marked base or phase then becomes
    // -8 and a marked amplitude or frequency 0.
    uint8_t fromEntity[4] = {0, 0, 0, 0};
    if (bytes)
        std::memcpy(fromEntity, bytes + REFENTITY_WAVE_BYTES, 4);
    // Base and phase are signed, in sixteenths from -8 up to 7.9375; amplitude and frequency run
    // from 0 to 15.9375. A base byte of 136 gives 136 / 16 - 8 = 0.5, and an amplitude byte of 24
    // gives 1.5.
    if (out.base == WAVEVALUE_FROM_ENTITY)
        out.base = fromEntity[0] / 16.0f - 8.0f;
    if (out.amplitude == WAVEVALUE_FROM_ENTITY)
        out.amplitude = fromEntity[1] / 16.0f;
    if (out.phase == WAVEVALUE_FROM_ENTITY)
        out.phase = fromEntity[2] / 16.0f - 8.0f;
    if (out.frequency == WAVEVALUE_FROM_ENTITY)
        out.frequency = fromEntity[3] / 16.0f;
    return out;
}

float R_EvalWave(const WaveForm &given) {
    const float *table = TableForFunc(given.func);
    WaveForm wave = RB_ResolveWave(given);
    // Phase and time times frequency count whole cycles, so multiplying by the table size turns
    // them into a table position, and the mask drops complete cycles. With phase 0.25 at time 0
    // and 1024 entries the slot is 256, a quarter of the way through.
    int slot = R_RoundedTableSlot((wave.phase + tess.shaderTime * wave.frequency) * FUNCTABLE_SIZE, FUNCTABLE_SIZE - 1);
    return wave.base + wave.amplitude * table[slot];
}

// [SECTION] deforms
namespace {

void DeformWave(const VertexDeform &deform) {
    WaveForm wave = RB_ResolveWave(deform.wave);
    // A wave with no frequency gives one displacement for the whole batch, so the table is read
    // once and the spread isn't used. The test comes after resolving because the entity may be the
    // one supplying the zero.
    if (wave.frequency == 0) {
        float scale = R_EvalWave(wave);
        for (int i = 0; i < tess.numVertexes; i++)
            for (int k = 0; k < 3; k++)
                tess.xyz[i][k] += tess.normal[i][k] * scale;
        return;
    }
    const float *table = TableForFunc(wave.func);
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        // The position shifts the wave's phase, so the displacement ripples across the surface. It
        // has to be read before the loop below moves this vertex.
        float offset = (xyz[0] + xyz[1] + xyz[2]) * deform.spread;
        int slot = R_RoundedTableSlot((wave.phase + offset + tess.shaderTime * wave.frequency) * FUNCTABLE_SIZE,
                                      FUNCTABLE_SIZE - 1);
        float scale = wave.base + wave.amplitude * table[slot];
        for (int k = 0; k < 3; k++)
            xyz[k] += tess.normal[i][k] * scale;
    }
}

// Perturbs only the normals; positions stay put. Lighting, environment mapping and later deforms
// that read normals see the change.
void DeformNormals(const VertexDeform &deform) {
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        float *normal = tess.normal[i];
        float t = tess.shaderTime * deform.wave.frequency;
        float x = 0.98f * xyz[0], y = 0.98f * xyz[1], z = 0.98f * xyz[2];
        normal[0] += RE_SampleNoise(x, y, z, t) * deform.wave.amplitude;
        // The x offsets of 100 and 200 sample other places in the noise, so the three components
        // don't all change by the same amount.
        normal[1] += RE_SampleNoise(x + 100, y, z, t) * deform.wave.amplitude;
        normal[2] += RE_SampleNoise(x + 200, y, z, t) * deform.wave.amplitude;
        // The added noise changes the length, and later code uses the normal as a direction of
        // unit length.
        Vec_NormalizeFast(normal);
    }
}

void DeformBulge(const VertexDeform &deform) {
    float now = static_cast<float>(backEnd.scene.time) * deform.bulgeSpeed * 0.001f;
    for (int i = 0; i < tess.numVertexes; i++) {
        // The first texture coordinate sets the phase, so the swelling travels along the surface
        // in the s direction, and vertices with the same s move by the same amount. The slot is
        // truncated here, while R_EvalWave rounds.
        int slot = R_TableSlot((now + deform.bulgeWidth * tess.texCoords[i][0][0]) * 162.97466f, FUNCTABLE_SIZE - 1);
        float scale = tr.sinTable[slot] * deform.bulgeHeight;
        for (int k = 0; k < 3; k++)
            tess.xyz[i][k] += tess.normal[i][k] * scale;
    }
}

// Shifts the batch as a rigid whole: each vertex gets the same vector, whatever its normal or
// position.
void DeformMove(const VertexDeform &deform) {
    float scale = R_EvalWave(deform.wave);
    for (int i = 0; i < tess.numVertexes; i++)
        for (int k = 0; k < 3; k++)
            tess.xyz[i][k] += deform.moveVector[k] * scale;
}

// A view axis in the current entity's frame.
void AxisInEntity(const float *axis, float out[3]) {
    // World geometry is already in world space, so the axis is used unchanged. For other entities,
    // the dot products with the entity's three axes express it in the space the vertices are in.
    if (!backEnd.currentEntity || backEnd.currentEntity == &worldEntity) {
        for (int k = 0; k < 3; k++)
            out[k] = axis[k];
        return;
    }
    for (int k = 0; k < 3; k++)
        out[k] = Dot(axis, backEnd.orientation.axis[k]);
}

// Appends a quad centred at origin spanning left and up, with its own texture coordinates.
void StampQuad(const float *origin, const float *left, const float *up, const uint8_t *color, float s0, float t0,
               float s1, float t1) {
    // A quad that would reach the batch limits is silently left out, so callers can't count on one
    // being added. The check comes before any write, so a refused quad leaves the batch as it was.
    if (tess.numVertexes + 4 >= SHADER_MAX_VERTEXES || tess.numIndexes + 6 >= SHADER_MAX_INDEXES)
        return;
    int v = tess.numVertexes;
    // Left and up are half extents: the corners lie one of each away from the origin, which makes
    // the quad twice as wide and high as the vectors are long. The corners run around the outline,
    // and the index order below relies on that.
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    float normal[3];
    Vec_Cross(left, up, normal);
    Vec_NormalizeFast(normal);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[v + i][k] = origin[k] + signs[i][0] * left[k] + signs[i][1] * up[k];
            tess.normal[v + i][k] = normal[k];
        }
        // Both coordinate sets get the same values, so a stage reading either one sees the quad's
        // own mapping.
        tess.texCoords[v + i][0][0] = tess.texCoords[v + i][1][0] = st[i][0];
        tess.texCoords[v + i][0][1] = tess.texCoords[v + i][1][1] = st[i][1];
        std::memcpy(tess.vertexColors[v + i], color, 4);
    }
    const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
    for (uint32_t index : order)
        tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(v) + index;
    tess.numVertexes += 4;
}

// Sprite deforms treat the batch as independent quads, four vertices and six indexes each, so 8
// vertices must come with exactly 12 indexes. With fatal set, a mismatch raises a drop error and
// doesn't return; otherwise it is logged and false tells the caller to leave the batch alone.
bool CheckSpriteCounts(bool fatal) {
    const char *name = tess.shader ? tess.shader->name : "";
    bool good = true;
    if (tess.numVertexes & 3) {
        if (fatal)
            RB_ShadeDropError("Autosprite shader %s had odd vertex count", name);
        ri.Printf(RPRINT_WARNING, "Autosprite shader %s had odd vertex count", name);
        good = false;
    }
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6) {
        if (fatal)
            RB_ShadeDropError("Autosprite shader %s had odd index count", name);
        ri.Printf(RPRINT_WARNING, "Autosprite shader %s had odd index count", name);
        good = false;
    }
    return good;
}

// Replaces each quad with a square of similar size at the same centre, facing the viewer. The
// original orientation and texture coordinates are lost, and the new square takes the colour of
// the old first corner.
void AutoSprite() {
    CheckSpriteCounts(true);
    float left[3], up[3];
    AxisInEntity(backEnd.view.orientation.axis[1], left);
    AxisInEntity(backEnd.view.orientation.axis[2], up);
    int oldVertexes = tess.numVertexes;
    // StampQuad writes from the start of the same tessellator arrays, so the old corners and
    // colours are copied out first; otherwise new quads would overwrite input still to be read.
    // The buffers are static, so calls share them and must not overlap.
    static float xyz[SHADER_MAX_VERTEXES][4];
    static uint8_t colors[SHADER_MAX_VERTEXES][4];
    std::memcpy(xyz, tess.xyz, sizeof(float) * 4 * oldVertexes);
    std::memcpy(colors, tess.vertexColors, 4 * oldVertexes);
    tess.numVertexes = tess.numIndexes = 0;
    for (int i = 0; i + 3 < oldVertexes; i += 4) {
        float mid[3];
        for (int k = 0; k < 3; k++)
            mid[k] = (xyz[i][k] + xyz[i + 1][k] + xyz[i + 2][k] + xyz[i + 3][k]) * 0.25f;
        float delta[3] = {xyz[i][0] - mid[0], xyz[i][1] - mid[1], xyz[i][2] - mid[2]};
        // Converts the centre-to-corner distance into half a side. For a square of side 20 the
        // corner lies 14.14 from the centre, and 14.14 * 0.707 is about 10.
        float radius = Vec_Length(delta) * 0.707f;
        float l[3], u[3];
        Vec_Scale(left, radius, l);
        Vec_Scale(up, radius, u);
        // A mirrored view reverses the winding on screen. Flipping the left vector reverses the
        // quad's too, so it still shows its front.
        if (backEnd.view.isMirror)
            Vec_Negate(l);
        StampQuad(mid, l, u, colors[i], 0, 0, 1, 1);
    }
}

// Turns each quad about its own long axis towards the viewer, as suits beams and flames. Corners
// are moved in place, so indexes, colours and texture coordinates stay valid.
void AutoSprite2() {
    if (!CheckSpriteCounts(false))
        return;
    float forward[3];
    AxisInEntity(backEnd.view.orientation.axis[0], forward);
    // The six ways to pair four corners: four sides and two diagonals. Trying them all means the
    // corners may come in any order.
    static const int EDGES[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int i = 0, indexes = 0; i + 3 < tess.numVertexes; i += 4, indexes += 6) {
        float *v = tess.xyz[i];
        float lengths[2] = {999999, 999999};
        int nums[2] = {0, 0};
        for (int e = 0; e < 6; e++) {
            const float *a = v + 4 * EDGES[e][0];
            const float *b = v + 4 * EDGES[e][1];
            float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            float l = Dot(d, d);
            // Keeps the two shortest pairs by squared length, which are the ends of a long quad.
            // With corners (0,0), (2,0), (2,10), (0,10), pair 0-1 scores 4 and takes first place.
            // The second place goes from 104 to 100 and finally to pair 2-3, also 4. The strict
            // comparison leaves the first of two equal pairs in front.
            if (l < lengths[0]) {
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = e;
                lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = e;
                lengths[1] = l;
            }
        }
        float mids[2][3];
        for (int j = 0; j < 2; j++) {
            const float *a = v + 4 * EDGES[nums[j]][0];
            const float *b = v + 4 * EDGES[nums[j]][1];
            for (int k = 0; k < 3; k++)
                mids[j][k] = (a[k] + b[k]) * 0.5f;
        }
        // The major axis joins the midpoints of the two short edges. Its cross product with the
        // view direction is at right angles to both, so spreading the corners along it shows the
        // quad at full width.
        float major[3], minor[3];
        Vec_Subtract(mids[1], mids[0], major);
        Vec_Cross(major, forward, minor);
        Vec_Normalize(minor);
        for (int j = 0; j < 2; j++) {
            int first = EDGES[nums[j]][0], second = EDGES[nums[j]][1];
            float *a = v + 4 * first;
            float *b = v + 4 * second;
            // The lengths were compared squared, so the root is taken only for the two chosen
            // edges. Each keeps its own length, so a tapered quad stays tapered.
            float half = std::sqrt(lengths[j]) * 0.5f;
            // The winding of the group's indexes tells which end goes to which side.
            bool inOrder = false;
            for (int k = 0; k < 5 && indexes + k + 1 < tess.numIndexes; k++) {
                if (tess.indexes[indexes + k] == static_cast<uint32_t>(i + first) &&
                    tess.indexes[indexes + k + 1] == static_cast<uint32_t>(i + second))
                    inOrder = true;
            }
            // The two corners of an edge go to opposite sides of its midpoint. Picking the side
            // from the index order keeps the quad from being twisted or turned to its back.
            float sign = inOrder ? 1.0f : -1.0f;
            for (int k = 0; k < 3; k++) {
                a[k] = mids[j][k] - sign * minor[k] * half;
                b[k] = mids[j][k] + sign * minor[k] * half;
            }
        }
    }
}

// Replaces the batch with one quad per visible character, using its first four vertices as the
// sign that gives centre, height and facing. An empty string leaves an empty batch.
void DeformText(const char *text) {
    if (tess.numVertexes < 4)
        return;
    float mid[3] = {0, 0, 0};
    float top = -999999, bottom = 999999;
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++)
            mid[k] += tess.xyz[i][k] * 0.25f;
        top = std::max(top, tess.xyz[i][2]);
        bottom = std::min(bottom, tess.xyz[i][2]);
    }
    float height = (top - bottom) * 0.5f;
    const float down[3] = {0, 0, -1};
    float width[3];
    // Must be read before any quad is stamped, because StampQuad overwrites the first normal. The
    // width vector is three quarters of the half height, so characters are 1.5 half heights wide
    // and 2 high.
    Vec_Cross(tess.normal[0], down, width);
    Vec_Scale(width, -0.75f * height, width);
    float up[3] = {0, 0, height};
    tess.numVertexes = tess.numIndexes = 0;
    int length = static_cast<int>(std::strlen(text));
    float pen[3];
    // Starts half the text's length to one side, so that the line is centred. Each step below is
    // two width vectors: three characters sit at +2, 0 and -2 widths from the middle.
    Vec_MA(mid, static_cast<float>(length - 1), width, pen);
    static const uint8_t WHITE[4] = {255, 255, 255, 255};
    for (int i = 0; i < length; i++) {
        int c = static_cast<uint8_t>(text[i]);
        // A space still moves the pen but takes up no vertices.
        if (c != ' ') {
            // The font image is a grid of 16 by 16 cells, with the low four bits of the character
            // giving the column and the high four the row. 'A' is 65, so column 1 and row 4, or s
            // = 0.0625 and t = 0.25.
            float s = (c & 15) / 16.0f, t = (c >> 4) / 16.0f;
            StampQuad(pen, width, up, WHITE, s, t, s + 1.0f / 16, t + 1.0f / 16);
        }
        Vec_MA(pen, -2.0f, width, pen);
    }
}

}  // namespace

void RB_ShapeTessGeometry() {
    const RenderShader *shader = tess.shader;
    if (!shader)
        return;
    // Deforms run in the shader's order and each one works on what the previous one left,
    // including new vertex and index counts after a sprite or text deform.
    for (int d = 0; d < shader->numDeforms && d < MAX_SHADER_DEFORMS; d++) {
        const VertexDeform &deform = shader->deforms[d];
        switch (deform.kind) {
        case DEFORM_WAVE: DeformWave(deform); break;
        case DEFORM_NORMALS: DeformNormals(deform); break;
        case DEFORM_BULGE: DeformBulge(deform); break;
        case DEFORM_MOVE: DeformMove(deform); break;
        case DEFORM_PROJECTION_SHADOW: RB_FlattenToShadowPlane(); break;
        case DEFORM_AUTOSPRITE: AutoSprite(); break;
        case DEFORM_AUTOSPRITE2: AutoSprite2(); break;
        default:
            if (deform.kind >= DEFORM_TEXT0 && deform.kind <= DEFORM_TEXT7) {
                const char *text = shadeInputs.text[deform.kind - DEFORM_TEXT0];
                // An unset text slot leaves the sign's own geometry in the batch.
                if (text)
                    DeformText(text);
            }
            break;
        }
    }
}

// [SECTION] colours and alpha
void RB_EntityColor(uint8_t (*out)[4]) {
    uint8_t color[4];
    RB_EntityShaderColor(color);
    float scale = trImages.lightScale;
    // The light scale applies to the three colour channels only; alpha carries blending and stays
    // as the entity gave it.
    if (scale != 1.0f) {
        for (int k = 0; k < 3; k++)
            color[k] = static_cast<uint8_t>(color[k] * scale);
    }
    for (int i = 0; i < tess.numVertexes; i++)
        std::memcpy(out[i], color, 4);
}

void RB_OneMinusEntityColor(uint8_t (*out)[4]) {
    uint8_t color[4];
    RB_EntityShaderColor(color);
    // The loop covers all four bytes, so alpha is inverted along with the colour.
    for (uint8_t &c : color)
        c = static_cast<uint8_t>(255 - c);
    for (int i = 0; i < tess.numVertexes; i++)
        std::memcpy(out[i], color, 4);
}

// The colour loops take the count and the value into locals first: a byte store may change
// anything, so the compiler would otherwise read them again after every vertex.
void RB_ConstantColor(uint8_t (*out)[4], const uint8_t *color) {
    const int n = tess.numVertexes;
    // The colour is read into a local before the first write, so the source may even lie inside
    // the output array.
    uint32_t value;
    std::memcpy(&value, color, 4);
    for (int i = 0; i < n; i++)
        std::memcpy(out[i], &value, 4);
}

// Sixteen bytes: four colours of the alpha loop (the compiler's vector type).
using ColourQuad = uint8_t __attribute__((vector_size(16)));

void RB_ConstantAlpha(uint8_t (*out)[4], uint8_t alpha) {
    const int n = tess.numVertexes;
    int i = 0;
    // Four colours a step: their alpha bytes replaced, the others kept.
    const ColourQuad keep = {0xff, 0xff, 0xff, 0, 0xff, 0xff, 0xff, 0, 0xff, 0xff, 0xff, 0, 0xff, 0xff, 0xff, 0};
    // The inverted mask is set only in every fourth byte, so this holds the new alpha in the four
    // alpha places and zero elsewhere, ready to be combined with the kept colour bytes.
    const ColourQuad alphas = ~keep & alpha;
    for (; i + 4 <= n; i += 4) {
        ColourQuad v;
        std::memcpy(&v, out[i], sizeof v);
        v = (v & keep) | alphas;
        std::memcpy(out[i], &v, sizeof v);
    }
    // Finishes the vertices left over from the groups of four: with 7 vertices, the vector loop
    // does 0 to 3 and this one 4 to 6.
    for (; i < n; i++)
        out[i][3] = alpha;
}

void RB_EntityAlpha(uint8_t (*out)[4]) {
    // With no current entity, the alpha already in the array is kept.
    if (!backEnd.currentEntity)
        return;
    uint8_t color[4];
    RB_EntityShaderColor(color);
    RB_ConstantAlpha(out, color[3]);
}

void RB_OneMinusEntityAlpha(uint8_t (*out)[4]) {
    if (!backEnd.currentEntity)
        return;
    uint8_t color[4];
    RB_EntityShaderColor(color);
    RB_ConstantAlpha(out, static_cast<uint8_t>(255 - color[3]));
}

void RB_WaveColor(uint8_t (*out)[4], const WaveForm &wave, const uint8_t *constantColor) {
    float v;
    // Noise has no table, so it can't go through R_EvalWave. Here the phase is added to the time
    // before multiplying by the frequency, and the light scale is not applied.
    if (wave.func == GF_NOISE) {
        WaveForm w = RB_ResolveWave(wave);
        v = w.base + w.amplitude * RE_SampleNoise(0, 0, 0, (tess.shaderTime + w.phase) * w.frequency);
    } else {
        v = R_EvalWave(wave) * trImages.lightScale;
    }
    v = ClampUnit(v);
    uint8_t color[4];
    if (constantColor) {
        // A constant colour is truncated while grey is rounded: with v = 0.5 a channel of 200
        // becomes 100, and the grey level 127.5 becomes 128.
        for (int k = 0; k < 3; k++)
            color[k] = static_cast<uint8_t>(static_cast<int>(v * constantColor[k]));
    } else {
        int byte = static_cast<int>(std::lround(v * 255));
        color[0] = color[1] = color[2] = static_cast<uint8_t>(byte);
    }
    // Alpha is overwritten with opaque, so a separate alpha generator has to run after this one.
    color[3] = 255;
    RB_ConstantColor(out, color);
}

void RB_WaveAlpha(uint8_t (*out)[4], const WaveForm &wave) {
    float v = ClampUnit(R_EvalWave(wave));
    RB_ConstantAlpha(out, static_cast<uint8_t>(static_cast<int>(v * 255)));
}

// Alpha depends on how directly the surface faces the eye. Eye and vertices are both in the
// entity's space, so no transform is needed.
void RB_DotAlpha(uint8_t (*out)[4], float alphaMin, float alphaMax, bool oneMinus) {
    const float *eye = backEnd.orientation.viewOrigin;
    for (int i = 0; i < tess.numVertexes; i++) {
        float v[3];
        Vec_Subtract(eye, tess.xyz[i], v);
        Vec_NormalizeFast(v);
        float dot = Dot(v, tess.normal[i]);
        float d;
        // The inverted form squares 1 - dot, and surfaces facing away would exceed 1, hence the
        // cap. For alphas from 0.2 to 0.8 and a dot of 0.5, d is 0.25 and alpha 0.35, byte 89; the
        // plain form gives about 0.5.
        if (oneMinus) {
            float f = 1.0f - dot;
            d = std::min(f * f, 1.0f);
        } else {
            d = std::max(dot, 0.0f);
        }
        out[i][3] = ClampByte(R_TruncateToInt((alphaMin + d * (alphaMax - alphaMin)) * 255));
    }
}

void RB_PortalAlpha(uint8_t (*out)[4], float portalRange) {
    const float *eye = backEnd.orientation.viewOrigin;
    for (int i = 0; i < tess.numVertexes; i++) {
        float v[3];
        Vec_Subtract(tess.xyz[i], eye, v);
        // Alpha grows with distance and is full from the portal range outwards: at 64 units of a
        // 256 range it is 63. A range of zero counts as full alpha and avoids the division.
        float d = portalRange != 0 ? Vec_Length(v) / portalRange : 1.0f;
        out[i][3] = d < 0 ? 0 : (d > 1 ? 255 : static_cast<uint8_t>(R_TruncateToInt(d * 255)));
    }
}

uint32_t RB_FarPlaneColor() {
    uint8_t c[4];
    for (int k = 0; k < 3; k++)
        c[k] = ClampByte(R_TruncateToInt(backEnd.view.farPlaneColor[k] * 255));
    c[3] = 255;
    uint32_t packed;
    // Copying the bytes keeps red first in memory on any byte order, matching how the packed
    // colour is copied back into the vertices.
    std::memcpy(&packed, c, 4);
    return packed;
}

// Null means that the batch has no fog volume: number 0, a number outside the table, or no table.
// The far plane's special number is no table entry, so callers that support it test for it first.
const ShadeFog *RB_BatchFog() {
    if (tess.fogNum <= 0 || tess.fogNum >= shadeInputs.numFogs || !shadeInputs.fogs)
        return nullptr;
    return &shadeInputs.fogs[tess.fogNum];
}

void RB_FogPassColor(uint8_t (*out)[4]) {
    uint32_t packed;
    if (tess.fogNum == FOGNUM_FARPLANE) {
        packed = RB_FarPlaneColor();
    } else {
        const ShadeFog *fog = RB_BatchFog();
        packed = fog ? fog->colorInt : 0;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        std::memcpy(out[i], &packed, 4);
        // The alpha is the fog amount computed earlier in tess.fogFactors, so a vertex with no fog
        // gets alpha 0 whatever the colour.
        out[i][3] = ClampByte(R_TruncateToInt(tess.fogFactors[i] * 255));
    }
}

// [SECTION] fog
void RB_FarplaneFactors() {
    // A far plane distance of zero gives zero factors, which means no fog. Otherwise fog grows
    // linearly with distance: 512 units with the plane at 1024 gives 0.5.
    float inverse = backEnd.view.farPlaneDistance != 0 ? 1.0f / backEnd.view.farPlaneDistance : 0.0f;
    const float *eye = backEnd.orientation.viewOrigin;
    for (int i = 0; i < tess.numVertexes; i++) {
        float d[3];
        Vec_Subtract(tess.xyz[i], eye, d);
        tess.fogFactors[i] = std::min(Vec_Length(d) * inverse, 1.0f);
    }
}

namespace {

// The fog's coordinate scale, refreshed from its wave when it has one.
float FogScale(ShadeFog &fog) {
    // The result is stored in the fog's entry, so later readers see the refreshed scale. Holding
    // the wave to at least 1 avoids dividing by zero and limits the scale to 8; a wave value of 4
    // gives 2.
    if (fog.shader && fog.shader->fogWave.func != 0)
        fog.tcScale = 8.0f / std::max(R_EvalWave(fog.shader->fogWave), 1.0f);
    return fog.tcScale;
}

}  // namespace

void RB_FogFactors() {
    if (tess.fogNum == FOGNUM_FARPLANE) {
        RB_FarplaneFactors();
        return;
    }
    ShadeFog *fog = const_cast<ShadeFog *>(RB_BatchFog());
    if (!fog) {
        for (int i = 0; i < tess.numVertexes; i++)
            tess.fogFactors[i] = 0;
        return;
    }
    float s = FogScale(*fog);
    const Orientation &o = backEnd.orientation;
    const float *n = fog->surfaceNormal;
    // Moves the fog surface into the entity's space once, so vertices can be tested without
    // transforming each of them. The scale is folded in, so v and eye below are scaled depths,
    // positive inside the fog.
    float plane[3] = {s * Dot(n, o.axis[0]), s * Dot(n, o.axis[1]), s * Dot(n, o.axis[2])};
    float plane3 = s * (fog->surfaceDist - Dot(n, o.origin));
    float eye = Dot(plane, o.viewOrigin) - plane3;
    for (int i = 0; i < tess.numVertexes; i++) {
        float v = Dot(plane, tess.xyz[i]) - plane3;
        // Vertices on the clear side of the surface get no fog, even when the eye is inside it.
        if (v < 0) {
            tess.fogFactors[i] = 0;
            continue;
        }
        float d[3];
        Vec_Subtract(o.viewOrigin, tess.xyz[i], d);
        float dist = Vec_Length(d);
        // With the eye in the fog, the amount is the average depth of both ends times the
        // distance. With the eye outside, only the share v / (v - eye) of the ray lies in the fog;
        // for v = 1, eye = -1 and distance 1 that gives 0.5 * 1 / 2 = 0.25. Here eye is negative
        // and v is not, so the divisor stays above zero.
        if (eye >= 0)
            tess.fogFactors[i] = std::min((v + eye) * dist * 0.5f, 1.0f);
        else
            tess.fogFactors[i] = std::min(v * 0.5f * dist * v / (v - eye), 1.0f);
    }
}

// Builds fog image coordinates: s is the scaled distance along the view direction, and t tells how
// the vertex and eye lie relative to the fog surface.
void RB_FogTexCoords(float (*out)[2]) {
    ShadeFog *fog = const_cast<ShadeFog *>(RB_BatchFog());
    if (!fog) {
        for (int i = 0; i < tess.numVertexes; i++)
            out[i][0] = out[i][1] = 0;
        return;
    }
    float s = FogScale(*fog);
    const Orientation &o = backEnd.orientation;
    const float *m = o.modelMatrix;
    float distance[3] = {-s * m[2], -s * m[6], -s * m[10]};
    float local[3];
    Vec_Subtract(o.origin, backEnd.view.orientation.origin, local);
    float distance3 = s * Dot(local, backEnd.view.orientation.axis[0]) + 1.0f / 512;
    float depth[3] = {0, 0, 0};
    float depth3 = 0, eyeT = 0;
    bool outside = false;
    if (fog->hasSurface) {
        const float *n = fog->surfaceNormal;
        depth[0] = Dot(n, o.axis[0]);
        depth[1] = Dot(n, o.axis[1]);
        depth[2] = Dot(n, o.axis[2]);
        depth3 = Dot(n, o.origin) - fog->surfaceDist;
        eyeT = Dot(depth, o.viewOrigin) + depth3;
        // Only a fog with a surface can have the eye outside it; without one, the eye and all
        // vertices count as inside.
        outside = eyeT < 0;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        float sv = Dot(distance, tess.xyz[i]) + distance3;
        float t = fog->hasSurface ? Dot(depth, tess.xyz[i]) + depth3 : 0.0f;
        // From outside, t rises from 1/32 towards 31/32 with the share of the ray that lies in the
        // fog: a depth of 10 seen from eyeT = -10 gives 1/32 + 15/32 = 0.5. From inside, it is
        // simply one end or the other.
        if (outside)
            t = t < 1 ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        else
            t = (!fog->hasSurface || t >= 0) ? 31.0f / 32 : 1.0f / 32;
        out[i][0] = sv;
        out[i][1] = t;
    }
}

namespace {

void ModulateChannels(uint8_t (*out)[4], const float *factors, bool inverted, int first, int last) {
    for (int i = 0; i < tess.numVertexes; i++) {
        // Fog factors say how much fog there is, so they are inverted into the share of colour
        // that remains: a factor of 0.25 turns a channel of 200 into 150.
        float f = inverted ? 1.0f - factors[i] : factors[i];
        for (int k = first; k <= last; k++)
            out[i][k] = static_cast<uint8_t>(R_TruncateToInt(f * out[i][k]));
    }
}

// The channel range includes both ends: 3 to 3 for alpha, 0 to 2 for colour, and 0 to 3 for any
// other mode.
void ChannelsFor(int adjust, int *first, int *last) {
    *first = adjust == ACFF_MODULATE_ALPHA ? 3 : 0;
    *last = adjust == ACFF_MODULATE_RGB ? 2 : 3;
}

void FogCoordinateFactors(float *factors) {
    static float st[SHADER_MAX_VERTEXES][2];
    RB_FogTexCoords(st);
    // Works out on the CPU the share that the fog lets through, using both coordinates. With t =
    // 31/32 and s = 1/512 it is 1 - 0.71875 * 0.5, about 0.64. Dense fog would go below zero and
    // is held at 0.
    for (int i = 0; i < tess.numVertexes; i++)
        factors[i] = std::max(1.0f - (st[i][1] - 0.25f) * st[i][0] * 256.0f, 0.0f);
}

}  // namespace

// Uses the factors already stored in tess.fogFactors, whereas RB_FogModulate computes its own from
// the fog coordinates and passes them on without inversion.
void RB_FactorModulate(uint8_t (*out)[4], int adjust) {
    int first, last;
    ChannelsFor(adjust, &first, &last);
    ModulateChannels(out, tess.fogFactors, true, first, last);
}

void RB_FogModulate(uint8_t (*out)[4], int adjust) {
    static float factors[SHADER_MAX_VERTEXES];
    FogCoordinateFactors(factors);
    int first, last;
    ChannelsFor(adjust, &first, &last);
    ModulateChannels(out, factors, false, first, last);
}

void RB_FactorModulateRGB(uint8_t (*out)[4]) { RB_FactorModulate(out, ACFF_MODULATE_RGB); }
void RB_FactorModulateAlpha(uint8_t (*out)[4]) { RB_FactorModulate(out, ACFF_MODULATE_ALPHA); }
void RB_FactorModulateRGBA(uint8_t (*out)[4]) { RB_FactorModulate(out, ACFF_MODULATE_RGBA); }
void RB_FogModulateRGB(uint8_t (*out)[4]) { RB_FogModulate(out, ACFF_MODULATE_RGB); }
void RB_FogModulateAlpha(uint8_t (*out)[4]) { RB_FogModulate(out, ACFF_MODULATE_ALPHA); }
void RB_FogModulateRGBA(uint8_t (*out)[4]) { RB_FogModulate(out, ACFF_MODULATE_RGBA); }

// [SECTION] texture coordinates
void RB_EnvironmentTexCoords(float (*out)[2]) {
    const float *eye = backEnd.orientation.viewOrigin;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *normal = tess.normal[i];
        float v[3];
        Vec_Subtract(eye, tess.xyz[i], v);
        Vec_NormalizeFast(v);
        float d = 2.0f * Dot(normal, v);
        // Reflects the eye direction about the normal and maps the y and z parts from -1..1 to
        // 0..1. A reflection pointing straight up, (0, 0, 1), gives (0.5, 0).
        float r[3] = {d * normal[0] - v[0], d * normal[1] - v[1], d * normal[2] - v[2]};
        out[i][0] = 0.5f + r[1] * 0.5f;
        out[i][1] = 0.5f - r[2] * 0.5f;
    }
}

// The coordinate loops take their factors into locals first: the coordinates are floats like
// the factors, so a store to them would otherwise make the compiler read the factors again.
namespace {

// Four floats or ints: two vertices' coordinate pairs at a time in the turbulence loop (the
// compiler's vector types, which every target it builds for supports). Each lane takes the very
// operations the one-vertex loop does, in the same order, so the results are the same bits.
using FloatQuad = float __attribute__((vector_size(16)));
using IntQuad = int32_t __attribute__((vector_size(16)));
using UIntQuad = uint32_t __attribute__((vector_size(16)));

}  // namespace

// Sways the coordinates by a sine that depends on position: x + z drives s and y drives t, so
// neighbouring vertices move out of step. One full cycle spans 1024 units.
void RB_TurbTexCoords(float (*st)[2], const WaveForm &wave) {
    const float now = wave.phase + tess.shaderTime * wave.frequency;
    const float amplitude = wave.amplitude;
    const int n = tess.numVertexes;
    const float *table = tr.sinTable;
    int i = 0;
    // Two vertices a step: the table positions of their four coordinates are worked out together
    // and only the four table reads go one by one.
    for (; i + 2 <= n; i += 2) {
        const float *a = tess.xyz[i], *b = tess.xyz[i + 1];
        const FloatQuad along = {a[0] + a[2], a[1], b[0] + b[2], b[1]};
        const FloatQuad position = (now + along * (1.0f / 1024)) * static_cast<float>(FUNCTABLE_SIZE);
        // Taken unsigned once masked, so each lane reaches the table without a widening step. The
        // lanes convert together while all lie inside the int range; a pair with one outside it
        // (NaN, infinite or huge) takes the slots one by one.
        const IntQuad inRange = (position > -0x1p31f) & (position < 0x1p31f);
        UIntQuad index;
        if (inRange[0] & inRange[1] & inRange[2] & inRange[3]) {
            // Masking the two's complement value wraps negative positions to the end of the table,
            // so -1 becomes 1023, just as R_TableSlot does.
            index = reinterpret_cast<UIntQuad>(__builtin_convertvector(position, IntQuad)) &
                    static_cast<uint32_t>(FUNCTABLE_SIZE - 1);
        } else {
            for (int k = 0; k < 4; k++)
                index[k] = static_cast<uint32_t>(R_TableSlot(position[k], FUNCTABLE_SIZE - 1));
        }
        const FloatQuad wave4 = {table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
        FloatQuad coords;
        std::memcpy(&coords, st[i], sizeof coords);
        coords += wave4 * amplitude;
        std::memcpy(st[i], &coords, sizeof coords);
    }
    // Handles the last vertex of an odd count with the same arithmetic.
    for (; i < n; i++) {
        const float *xyz = tess.xyz[i];
        int si = R_TableSlot((now + (xyz[0] + xyz[2]) * (1.0f / 1024)) * FUNCTABLE_SIZE, FUNCTABLE_SIZE - 1);
        int ti = R_TableSlot((now + xyz[1] * (1.0f / 1024)) * FUNCTABLE_SIZE, FUNCTABLE_SIZE - 1);
        st[i][0] += tr.sinTable[si] * amplitude;
        st[i][1] += tr.sinTable[ti] * amplitude;
    }
}

void RB_ScaleTexCoords(float (*st)[2], const float *scale) {
    for (int i = 0; i < tess.numVertexes; i++) {
        st[i][0] *= scale[0];
        st[i][1] *= scale[1];
    }
}

void RB_OffsetTexCoords(float (*st)[2], const float *amounts) {
    float offset[2];
    // An entity value is a signed short where 16384 means one full texture width or height. The s
    // and t values are two bytes apart in the record.
    for (int k = 0; k < 2; k++)
        offset[k] = amounts[k] == WAVEVALUE_FROM_ENTITY
                        ? RB_EntityShort(REFENTITY_TEXTURE_SHORTS + 2 * k) / 16384.0f
                        : amounts[k];
    for (int i = 0; i < tess.numVertexes; i++) {
        st[i][0] += offset[0];
        st[i][1] += offset[1];
    }
}

void RB_ParallaxTexCoords(float (*st)[2], const float *rates) {
    // The shift follows the viewer's world position and is the same for the whole batch, so the
    // image slides against the surface as the view moves.
    float s = backEnd.view.orientation.origin[0] * rates[0];
    float t = backEnd.view.orientation.origin[1] * rates[1];
    for (int i = 0; i < tess.numVertexes; i++) {
        st[i][0] += s;
        st[i][1] += t;
    }
}

void R_MacroAxes(const float *normal, float sAxis[3], float tAxis[3]) {
    static const float ROWS[6][3][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},    // up
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},   // down
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},    // +x
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   // -x
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},    // +y
        {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},   // -y
    };
    // A normal lying exactly on an axis is matched directly, which avoids the six dot products in
    // the common case.
    int row = -1;
    if (normal[0] == 1 && normal[1] == 0 && normal[2] == 0)
        row = 2;
    else if (normal[0] == -1 && normal[1] == 0 && normal[2] == 0)
        row = 3;
    else if (normal[0] == 0 && normal[1] == 1 && normal[2] == 0)
        row = 4;
    else if (normal[0] == 0 && normal[1] == -1 && normal[2] == 0)
        row = 5;
    else if (normal[0] == 0 && normal[1] == 0 && normal[2] == 1)
        row = 0;
    else if (normal[0] == 0 && normal[1] == 0 && normal[2] == -1)
        row = 1;
    if (row < 0) {
        row = 0;
        float best = 0;
        for (int r = 0; r < 6; r++) {
            float d = Dot(normal, ROWS[r][0]);
            // Other normals take the axis they lean towards most: (0.6, 0, 0.8) picks up, with s
            // along x and t along -y. A tie keeps the earlier row, and a zero normal falls back to
            // row 0.
            if (d > best) {
                best = d;
                row = r;
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        sAxis[k] = ROWS[row][1][k];
        tAxis[k] = ROWS[row][2][k];
    }
}

void RB_MacroTexCoords(float (*st)[2], const float *scale) {
    float width = 1, height = 1;
    const RenderShader *shader = tess.shader;
    // The image size comes from the shader's first stage, whichever stage is being drawn. A
    // missing image or size counts as 1, so the division below is always valid.
    if (shader && shader->numStages > 0 && shader->stages[0] && shader->stages[0]->bundles[0].images[0]) {
        const TextureImage *image = shader->stages[0]->bundles[0].images[0];
        width = image->uploadWidth > 0 ? static_cast<float>(image->uploadWidth) : 1.0f;
        height = image->uploadHeight > 0 ? static_cast<float>(image->uploadHeight) : 1.0f;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        float sAxis[3], tAxis[3];
        R_MacroAxes(tess.normal[i], sAxis, tAxis);
        Vec_Scale(sAxis, scale[0], sAxis);
        Vec_Scale(tAxis, scale[1], tAxis);
        // Replaces the coordinates with ones projected from the position, so the image runs on
        // across neighbouring surfaces. With scale 1 and an image 128 wide, 128 units make one
        // repeat.
        st[i][0] = Dot(sAxis, tess.xyz[i]) / width;
        st[i][1] = Dot(tAxis, tess.xyz[i]) / height;
    }
}

void RB_ScrollTexCoords(float (*st)[2], const float *speeds) {
    float speed[2];
    for (int k = 0; k < 2; k++)
        speed[k] = speeds[k] == WAVEVALUE_FROM_ENTITY
                       ? RB_EntityShort(REFENTITY_TEXTURE_SHORTS + 2 * k) / 2048.0f
                       : speeds[k];
    // Only the fraction is added: whole repeats look the same on a tiling image, and small
    // coordinates keep their precision however long the shader runs. An entity value of 2048 means
    // one repeat per second.
    float s = Frac(tess.shaderTime * speed[0]);
    float t = Frac(tess.shaderTime * speed[1]);
    for (int i = 0; i < tess.numVertexes; i++) {
        st[i][0] += s;
        st[i][1] += t;
    }
}

void RB_TransformTexCoords(float (*st)[2], const TexCoordMod &mod) {
    const float m00 = mod.matrix[0][0], m10 = mod.matrix[1][0], m01 = mod.matrix[0][1], m11 = mod.matrix[1][1];
    const float t0 = mod.translate[0], t1 = mod.translate[1];
    const int n = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        // Both inputs are saved first, because the new s is stored before t is computed from the
        // old one.
        float s = st[i][0], t = st[i][1];
        st[i][0] = s * m00 + t * m10 + t0;
        st[i][1] = s * m01 + t * m11 + t1;
    }
}

void RB_RotateTexCoords(float (*st)[2], float degreesPerSecond) {
    // An entity value is in 64ths of a degree per second, so 5760 means 90.
    float speed = degreesPerSecond == WAVEVALUE_FROM_ENTITY
                      ? RB_EntityShort(REFENTITY_TEXTURE_SHORTS) / 64.0f
                      : degreesPerSecond;
    // At 90 degrees per second after one second the position is -256, which wraps to slot 768 of
    // 1024. The cosine is read from the same sine table a quarter turn further on, here slot 0.
    int slot = R_TableSlot(-speed * tess.shaderTime * FUNCTABLE_SIZE / 360.0f, FUNCTABLE_SIZE - 1);
    float sn = tr.sinTable[slot];
    float cs = tr.sinTable[(slot + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
    TexCoordMod mod{};
    mod.matrix[0][0] = cs;
    mod.matrix[1][0] = -sn;
    // The translations keep the image's centre (0.5, 0.5) in place; without them it would turn
    // about its corner.
    mod.translate[0] = 0.5f - 0.5f * cs + 0.5f * sn;
    mod.matrix[0][1] = sn;
    mod.matrix[1][1] = cs;
    mod.translate[1] = 0.5f - 0.5f * sn - 0.5f * cs;
    RB_TransformTexCoords(st, mod);
}

void RB_StretchTexCoords(float (*st)[2], const WaveForm &wave) {
    float p = R_EvalWave(wave);
    // Coordinates are divided by the wave, so a larger value enlarges the image: at 2, the range
    // 0..1 becomes 0.25..0.75, still centred on 0.5. A wave of zero leaves the coordinates as they
    // are.
    float inverse = p != 0 ? 1.0f / p : 1.0f;
    TexCoordMod mod{};
    mod.matrix[0][0] = inverse;
    mod.matrix[1][1] = inverse;
    mod.translate[0] = 0.5f - 0.5f * inverse;
    mod.translate[1] = 0.5f - 0.5f * inverse;
    RB_TransformTexCoords(st, mod);
}

void RB_EntityTranslateTexCoords(float (*st)[2]) {
    // Without a current entity both speeds stay 0 and the coordinates don't move.
    float speeds[2] = {0, 0};
    if (const uint8_t *bytes = RB_EntityBytes())
        std::memcpy(speeds, bytes + REFENTITY_SHADER_TEXCOORD, sizeof(speeds));
    for (float &s : speeds) {
        if (s == WAVEVALUE_FROM_ENTITY)
            s = 0;  // never read the marker back as a speed
    }
    float s = Frac(tess.shaderTime * speeds[0]);
    float t = Frac(tess.shaderTime * speeds[1]);
    for (int i = 0; i < tess.numVertexes; i++) {
        st[i][0] += s;
        st[i][1] += t;
    }
}
