// The 2-D calls of the export table, the immediate-mode layer over the back end's batch, and
// debug numbers. Every call that draws first flushes the command queue, so that what was queued
// earlier is already on screen and, with r_smp, the render thread has let go of GL.
#include "renderer/tr_draw2d.h"

#include "renderer/tr_world.h"

#include "renderer/tr_image.h"

#include "core/text/shared_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The immediate layer's current colour and texture coordinate.
struct ImmediateState {
    // Both values outlive a batch: RB_ImmediateVertex3f copies whatever was set last into the new
    // vertex, so a caller sets colour and coordinate before the vertex they belong to.
    uint8_t color[4] = {255, 255, 255, 255};
    float st[2] = {0, 0};
} immediate;

constexpr GLenum LINE_STIPPLE = 0x0B24;  // GL_LINE_STIPPLE
constexpr uint32_t STATE_2D_BLENDED = 0x465;   // no depth test, src alpha, one minus src alpha
constexpr uint32_t STATE_2D_ADDITIVE = 0x422;  // no depth test, one, one

// The fraction is cut off before the clamp, not rounded: 127.5 becomes 127, 300 becomes 255 and -3
// becomes 0.
uint8_t ToByte(float value) {
    int v = static_cast<int>(value);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Appends the strip of the vertexes from start to the batch's end as triangles.
void EmitStrip(int start) {
    // The caller must have left index room for 3 * (count - 2) entries. With fewer than three
    // vertexes the loop does not run and the batch gains no triangle.
    int count = tess.numVertexes - start;
    for (int i = 0; i + 2 < count; i++) {
        uint32_t *out = tess.indexes + tess.numIndexes;
        uint32_t a = static_cast<uint32_t>(start + i);
        // Each odd triangle swaps its first two vertexes so that all of them wind the same way.
        // Four vertexes from start 0 give 0,1,2 and then 2,1,3.
        if (i & 1) {
            out[0] = a + 1, out[1] = a, out[2] = a + 2;
        } else {
            out[0] = a, out[1] = a + 1, out[2] = a + 2;
        }
        tess.numIndexes += 3;
    }
}

// The batch is full in the middle of a strip: draw what it holds and go on in a new batch that
// starts with the strip's last two vertexes, in the order that keeps the winding.
void RestartStrip() {
    // Only the vertexes since stripStart belong to the strip; earlier ones in the batch already
    // have their indexes. The locals below are needed because the new batch reuses the same slots.
    int count = tess.numVertexes - backEnd.stripStart;
    float xyz[2][4];
    float st[2][2];
    uint8_t color[2][4];
    int carried = count >= 2 ? 2 : 0;
    // With 5 vertexes in the strip the next triangle would be 4,3,5, so vertex 4 goes to slot 0
    // and vertex 3 to slot 1. With 4 vertexes it would be 2,3,4 and the order stays.
    for (int k = 0; k < carried; k++) {
        // The next triangle of an odd place takes its first two vertexes swapped.
        int from = tess.numVertexes - 2 + ((count & 1) ? 1 - k : k);
        std::memcpy(xyz[k], tess.xyz[from], sizeof(xyz[k]));
        std::memcpy(st[k], tess.texCoords[from][0], sizeof(st[k]));
        std::memcpy(color[k], tess.vertexColors[from], sizeof(color[k]));
    }
    // The pending triangles must get their indexes before RB_EndSurface draws the batch, and
    // shader and fog are read first so that the new batch can be opened with the same pair.
    EmitStrip(backEnd.stripStart);
    RenderShader *shader = tess.shader;
    int fog = tess.fogNum;
    RB_EndSurface();
    RB_BeginBatch(shader, fog);
    for (int k = 0; k < carried; k++) {
        std::memcpy(tess.xyz[k], xyz[k], sizeof(xyz[k]));
        std::memcpy(tess.texCoords[k][0], st[k], sizeof(st[k]));
        std::memcpy(tess.vertexColors[k], color[k], sizeof(color[k]));
    }
    tess.numVertexes = carried;
    tess.vertexColorValid = 1;
    // The carried vertexes sit at the front of the new batch, so the strip now starts at slot 0
    // and its next triangle counts as an even one.
    backEnd.stripStart = 0;
}

RenderShader *ShaderFor(ShaderHandle handle) {
    // Handle 0 selects the default shader once there is one; before that it goes through the
    // ordinary lookup like other handles.
    if (handle == 0 && trShaders.defaultShader)
        return trShaders.defaultShader;
    return R_GetShaderByHandle(handle);
}

// Image 0 of bundle 0 of the shader's first stage; null for a shader without one.
const TextureImage *FirstImage(const RenderShader *shader) {
    if (!shader || shader->numStages < 1 || !shader->stages[0])
        return nullptr;
    const TextureBundle &bundle = shader->stages[0]->bundles[0];
    return bundle.images[0];
}

// RE_SetDrawColor has already scaled color2D by lightScaleByte, and RB_ImmediateColor4f would
// scale it a second time. With a scale of 127, white is stored as 127 and would come out as 63;
// the copy at the end puts 127 back.
void SetImmediateColorFrom2D() {
    RB_ImmediateColor4f(backEnd.color2D[0] / 255.0f, backEnd.color2D[1] / 255.0f, backEnd.color2D[2] / 255.0f,
                        backEnd.color2D[3] / 255.0f);
    // The byte colour is the 2-D colour itself, not scaled again by the identity light.
    std::memcpy(immediate.color, backEnd.color2D, 4);
}

// Corners come in strip order, not around the rectangle: both of one y, then both of the other.
// EmitStrip turns them into triangles 0,1,2 and 2,1,3, so a circular order would fold the quad.
void Quad(RenderShader *shader, const float corners[4][2], const float st[4][2]) {
    SetImmediateColorFrom2D();
    RB_ImmediateBegin(shader, 0);
    for (int i = 0; i < 4; i++) {
        RB_ImmediateTexCoord2f(st[i][0], st[i][1]);
        RB_ImmediateVertex2f(corners[i][0], corners[i][1]);
    }
    RB_ImmediateEnd();
}

// Draws straight through GL instead of the batch, which is why the queue is flushed first and the
// colour is set by hand. Texturing is off only for the quad, and is turned on again because the
// other calls here expect it.
void FillRect(float x, float y, float w, float h, uint32_t state) {
    R_SubmitCommandList();
    kglColor4ubv(backEnd.color2D);
    kglDisable(GL_TEXTURE_2D);
    GL_State(state);
    kglBegin(GL_QUADS);
    kglVertex2f(x, y);
    kglVertex2f(x + w, y);
    kglVertex2f(x + w, y + h);
    kglVertex2f(x, y + h);
    kglEnd();
    kglEnable(GL_TEXTURE_2D);
}

// Doubles from 1 until value is reached: 256 stops at 256 and passes, 300 stops at 512 and fails.
// Zero and negative values stop at 1 and fail too. The 1 << 30 limit keeps the shift from
// overflowing.
bool PowerOfTwo(int value) {
    int power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power == value;
}

// Debug number glyphs: segments in units of the scaled right and up vectors.
const float SEGMENTS[12][4] = {
    {-4, 8, 4, 8}, {-4, 4, 4, 4}, {-4, 0, 4, 0}, {4, 8, 4, 4},  {4, 4, 4, 0},  {-4, 8, -4, 4},
    {-4, 4, -4, 0}, {4, 8, -4, 0}, {-1, 2, 1, 2}, {1, 2, 1, 0}, {-1, 0, 1, 0}, {-1, 0, -1, 2},
};
// Each entry is a SEGMENTS row number counted from 1, so that 0 can end the list; {4, 5} means
// SEGMENTS[3] and SEGMENTS[4]. POINT and MINUS use the same form.
const int8_t DIGITS[10][8] = {
    {1, 3, 4, 5, 6, 7}, {4, 5}, {1, 4, 2, 7, 3}, {1, 4, 2, 5, 3}, {6, 4, 2, 5},
    {1, 6, 2, 5, 3}, {1, 6, 2, 5, 7, 3}, {1, 8}, {1, 2, 3, 4, 5, 6, 7}, {1, 6, 4, 2, 5, 3},
};
const int8_t POINT[8] = {9, 10, 11, 12};
const int8_t MINUS[8] = {2};

}  // namespace

// R_DrawDebugNumber reads this pointer on each call, so assigning another function redirects its
// segments. R_DebugNumberSegments ignores it and uses the function it is handed.
DebugSegmentFn debugNumberLine = R_DebugLine;

// [SECTION] the immediate layer
void RB_ImmediateBegin(RenderShader *shader, int fogNum) {
    RB_BeginBatch(shader, fogNum);
    // A new batch starts empty, so its strip begins at vertex 0. Colour and texture coordinate are
    // left alone, which lets callers set the colour before this call.
    backEnd.stripStart = 0;
}

void RB_ImmediateColor4f(float r, float g, float b, float a) {
    // Red, green and blue are scaled by lightScaleByte but alpha by the full 255. With a scale of
    // 127, an input of (1, 1, 1, 0.5) is stored as 127, 127, 127, 127.
    float light = static_cast<float>(trImages.lightScaleByte);
    immediate.color[0] = ToByte(light * r);
    immediate.color[1] = ToByte(light * g);
    immediate.color[2] = ToByte(light * b);
    immediate.color[3] = ToByte(255 * a);
}

void RB_ImmediateTexCoord2f(float s, float t) {
    immediate.st[0] = s;
    immediate.st[1] = t;
}

void RB_ImmediateVertex3f(float x, float y, float z) {
    // The last vertex slot is the batch's guard: a full batch is drawn and the strip goes on.
    if (tess.numVertexes >= SHADER_MAX_VERTEXES - 1 || tess.numIndexes + 3 >= SHADER_MAX_INDEXES - 1)
        RestartStrip();
    // Only the vertex is stored here. Its triangles appear when EmitStrip runs at the end of the
    // strip or in RestartStrip, so numIndexes does not move in between.
    int n = tess.numVertexes++;
    tess.xyz[n][0] = x;
    tess.xyz[n][1] = y;
    tess.xyz[n][2] = z;
    tess.texCoords[n][0][0] = immediate.st[0];
    tess.texCoords[n][0][1] = immediate.st[1];
    std::memcpy(tess.vertexColors[n], immediate.color, 4);
    tess.vertexColorValid = 1;
}

void RB_ImmediateVertex3fv(const float *xyz) { RB_ImmediateVertex3f(xyz[0], xyz[1], xyz[2]); }
void RB_ImmediateVertex2f(float x, float y) { RB_ImmediateVertex3f(x, y, 0); }

void RB_ImmediateEnd() {
    EmitStrip(backEnd.stripStart);
    RB_EndSurface();
}

// Marks a strip inside a batch that is already open, so several strips can share one draw.
// RB_StripEnd adds the indexes but leaves the batch open.
void RB_StripBegin() { backEnd.stripStart = tess.numVertexes; }

void RB_StripEnd() {
    // One or two vertexes make no triangle, so they are taken back out of the batch and the next
    // strip reuses their slots.
    if (tess.numVertexes - backEnd.stripStart < 3) {
        tess.numVertexes = backEnd.stripStart;
        return;
    }
    EmitStrip(backEnd.stripStart);
}

// Call this before RB_StripBegin, not inside a strip: reopening the batch restarts the vertex
// count, while stripStart keeps its old value and no indexes are made for pending vertexes. A
// request must fit into an empty batch, as the room is not tested again after reopening.
void RB_Check2DRoom(int vertexes, int indexes) {
    if (tess.numVertexes + vertexes < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
        return;
    RenderShader *shader = tess.shader;
    int fog = tess.fogNum;
    RB_EndSurface();
    RB_BeginBatch(shader, fog);
}

// [SECTION] 2-D calls
void RE_SetDrawColor(const float *rgba) {
    static const float WHITE[4] = {1, 1, 1, 1};
    if (!rgba)
        rgba = WHITE;
    // With r_smp the render thread may hold GL: the colour waits for it.
    R_SubmitCommandList();
    // The scaled bytes are kept in color2D for later quads and filled rectangles, and are also
    // made the current GL colour, which Draw_StretchRaw and RE_DrawLineLoop use without setting
    // one of their own.
    float light = static_cast<float>(trImages.lightScaleByte);
    backEnd.color2D[0] = ToByte(light * rgba[0]);
    backEnd.color2D[1] = ToByte(light * rgba[1]);
    backEnd.color2D[2] = ToByte(light * rgba[2]);
    backEnd.color2D[3] = ToByte(255 * rgba[3]);
    kglColor4ubv(backEnd.color2D);
}

void RE_Set2DWindow(int x, int y, int width, int height, float left, float right, float bottom, float top, float zNear,
                    float zFar) {
    R_SubmitCommandList();
    kglViewport(x, y, width, height);
    // The scissor is set to the whole window as well, which undoes a smaller rectangle left by
    // RE_SetScissor.
    kglScissor(x, y, width, height);
    kglMatrixMode(GL_PROJECTION);
    kglLoadIdentity();
    kglOrtho(left, right, bottom, top, zNear, zFar);
    kglMatrixMode(GL_MODELVIEW);
    kglLoadIdentity();
    GL_State(STATE_2D_BLENDED);
    kglEnable(GL_BLEND);
    kglDisable(GL_CULL_FACE);
    kglDisable(GL_CLIP_PLANE0);
    // The clock is read only on the switch into 2-D. Later calls find projection2D set and keep
    // that time, so a clock value of 2500 stays 2.5 seconds for shaders until the flag is cleared.
    if (!backEnd.projection2D) {
        backEnd.scene.time = ri.Milliseconds();
        backEnd.scene.floatTime = backEnd.scene.time * 0.001f;
        backEnd.floatTime = backEnd.scene.floatTime;
        backEnd.projection2D = 1;
    }
}

void RE_SetScissor(int x, int y, int width, int height) {
    R_SubmitCommandList();
    kglEnable(GL_SCISSOR_TEST);
    kglScissor(x, y, width, height);
}

void RE_DrawPicStretched(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         ShaderHandle handle) {
    R_SubmitCommandList();
    RenderShader *shader = ShaderFor(handle);
    // A width of 0 or less asks for the image's own size and replaces the height as well, whatever
    // was passed. If the shader has no first image there is no size to take, and nothing is drawn.
    if (w <= 0) {
        const TextureImage *image = FirstImage(shader);
        if (!image)
            return;
        w = static_cast<float>(image->width);
        h = static_cast<float>(image->height);
    }
    const float corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s1, t2}, {s2, t2}};
    Quad(shader, corners, st);
}

void RE_DrawPicTiledOffset(float x, float y, float w, float h, ShaderHandle handle, int offsetX, int offsetY) {
    R_SubmitCommandList();
    RenderShader *shader = ShaderFor(handle);
    const TextureImage *image = FirstImage(shader);
    // The uploaded size divides the coordinates below, so an image without one cannot be tiled.
    if (!image || image->uploadWidth <= 0 || image->uploadHeight <= 0)
        return;
    if (w <= 0) {
        w = static_cast<float>(image->width);
        h = static_cast<float>(image->height);
    }
    float uw = static_cast<float>(image->uploadWidth), uh = static_cast<float>(image->uploadHeight);
    // Coordinates follow the screen position, so neighbouring rectangles continue one pattern.
    // With an upload width of 64, x 32 and w 128, s runs from 0.5 to 2.5. The offset moves only
    // the corners below, not the pattern's phase.
    const float st[4][2] = {{x / uw, y / uh}, {(x + w) / uw, y / uh}, {x / uw, (y + h) / uh}, {(x + w) / uw, (y + h) / uh}};
    float px = x + static_cast<float>(offsetX), py = y + static_cast<float>(offsetY);
    const float corners[4][2] = {{px, py}, {px + w, py}, {px, py + h}, {px + w, py + h}};
    Quad(shader, corners, st);
}

void RE_DrawPicTiled(float x, float y, float w, float h, ShaderHandle handle) {
    RE_DrawPicTiledOffset(x, y, w, h, handle, 0, 0);
}

void Draw_StretchRaw(int x, int y, int w, int h, int columns, int rows, int, const uint8_t *pixels) {
    R_SubmitCommandList();
    if (!PowerOfTwo(columns) || !PowerOfTwo(rows))
        ri.Error(SEVERITY_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", columns, rows);
    TextureImage *scratch = trImages.scratchImage;
    if (!scratch || !pixels)
        return;
    GL_Bind(scratch);
    // Pixels of the same size as last time replace the texels in place. Another size defines the
    // texture anew and records that size in the image, so the next call with it can take the short
    // path.
    if (scratch->width == columns && scratch->height == rows) {
        kglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } else {
        scratch->width = scratch->uploadWidth = columns;
        scratch->height = scratch->uploadHeight = rows;
        kglTexImage2D(GL_TEXTURE_2D, 0, 3, columns, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        kglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // Coordinates are drawn in by half a texel so that the edges sample texel centres and linear
    // filtering does not reach past the border. With 4 columns s runs from 0.125 to 0.875.
    float c = static_cast<float>(columns), r = static_cast<float>(rows);
    kglBegin(GL_QUADS);
    kglTexCoord2f(0.5f / c, 0.5f / r);
    kglVertex2f(static_cast<float>(x), static_cast<float>(y));
    kglTexCoord2f((c - 0.5f) / c, 0.5f / r);
    kglVertex2f(static_cast<float>(x + w), static_cast<float>(y));
    kglTexCoord2f((c - 0.5f) / c, (r - 0.5f) / r);
    kglVertex2f(static_cast<float>(x + w), static_cast<float>(y + h));
    kglTexCoord2f(0.5f / c, (r - 0.5f) / r);
    kglVertex2f(static_cast<float>(x), static_cast<float>(y + h));
    kglEnd();
}

void RE_FillRectBlended(float x, float y, float w, float h) { FillRect(x, y, w, h, STATE_2D_BLENDED); }
void RE_FillRectAdditive(float x, float y, float w, float h) { FillRect(x, y, w, h, STATE_2D_ADDITIVE); }

void RE_DrawLineLoop(const float *points, int count, int stippleFactor, int stipplePattern) {
    R_SubmitCommandList();
    kglDisable(GL_TEXTURE_2D);
    // A factor of 0 means a solid line. Stippling is turned off again at the end, since it would
    // otherwise show in later lines.
    if (stippleFactor) {
        kglEnable(LINE_STIPPLE);
        kglLineStipple(stippleFactor, static_cast<GLushort>(stipplePattern));
    }
    kglBegin(GL_LINE_LOOP);
    // Coordinates lose their fraction here, and a null points array gives an empty loop while the
    // GL state is still restored below.
    for (int i = 0; points && i < count; i++)
        kglVertex2i(static_cast<GLint>(points[2 * i]), static_cast<GLint>(points[2 * i + 1]));
    kglEnd();
    kglEnable(GL_TEXTURE_2D);
    if (stippleFactor)
        kglDisable(LINE_STIPPLE);
}

int RE_ShaderImageWidth(ShaderHandle handle) {
    // The uploaded size is returned, which can differ from the width that RE_DrawPicStretched uses
    // as the natural size. Without an image the answer is 0.
    const TextureImage *image = FirstImage(ShaderFor(handle));
    return image ? image->uploadWidth : 0;
}

int RE_ShaderImageHeight(ShaderHandle handle) {
    const TextureImage *image = FirstImage(ShaderFor(handle));
    return image ? image->uploadHeight : 0;
}

// [SECTION] debug numbers
void R_DebugNumberSegments(const float *origin, const float *right, const float *up, float value, int decimals,
                           float r, float g, float b, DebugSegmentFn add) {
    char text[64];
    // Without decimals the value is cut towards zero, so -2.7 is shown as -2.
    if (decimals <= 0) {
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    } else {
        char format[16];
        // Builds a format such as "%.2f". The limit of 20 decimals also keeps the text within its
        // 64 bytes: the largest float has 39 digits before the point, which with sign, point,
        // decimals and terminator makes 62.
        std::snprintf(format, sizeof(format), "%%.%df", decimals > 20 ? 20 : decimals);
        std::snprintf(text, sizeof(text), format, value);
    }
    int length = static_cast<int>(std::strlen(text));
    float pos[3];
    // Cells are 10 units wide and glyphs are drawn around their cell's middle, so this centres the
    // text on origin. Three characters start at -10 and continue at 0 and 10.
    for (int k = 0; k < 3; k++)
        pos[k] = origin[k] + right[k] * (5.0f - 5.0f * static_cast<float>(length));
    for (int i = 0; i < length; i++) {
        char c = text[i];
        // Anything but digits, the point and the minus (inf, nan) keeps its cell empty.
        const int8_t *glyph = c == '.' ? POINT : c == '-' ? MINUS : (c >= '0' && c <= '9') ? DIGITS[c - '0'] : nullptr;
        for (int s = 0; glyph && s < 8 && glyph[s]; s++) {
            const float *seg = SEGMENTS[glyph[s] - 1];
            float from[3], to[3];
            for (int k = 0; k < 3; k++) {
                from[k] = pos[k] + right[k] * seg[0] + up[k] * seg[1];
                to[k] = pos[k] + right[k] * seg[2] + up[k] * seg[3];
            }
            add(from, to, r, g, b, 1.0f);
        }
        // The step is taken for an empty cell too, so the characters after it keep their places.
        for (int k = 0; k < 3; k++)
            pos[k] += right[k] * 10.0f;
    }
}

void R_DrawDebugNumber(const float *origin, float value, float scale, float r, float g, float b, int decimals) {
    const float *left = tr.view.orientation.axis[1];
    const float *upAxis = tr.view.orientation.axis[2];
    // The view's axis[1] points left, so it is negated to make the digits read from left to right.
    float right[3] = {-left[0], -left[1], -left[2]};
    float up[3] = {upAxis[0], upAxis[1], upAxis[2]};
    // Each vector gets the length scale, so one glyph unit is scale world units: at 0.5 a digit is
    // 4 units high and cells are 5 apart. A zero vector stays zero instead of dividing by zero.
    for (float *v : {right, up}) {
        float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        float k = length > 0 ? scale / length : 0;
        for (int i = 0; i < 3; i++)
            v[i] *= k;
    }
    R_DebugNumberSegments(origin, right, up, value, decimals, r, g, b, debugNumberLine);
}
