// The renderer's immediate drawing: the 2-D calls, the immediate-mode layer over the back end's
// batch, bitmap fonts, swipe trails and debug numbers.
//
// Index of this file
// [SECTION] fonts
// [SECTION] swipes
// [SECTION] the immediate layer
// [SECTION] 2-D calls
#pragma once

#include "renderer/tr_local.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_shader.h"

#include <cstdint>

// [SECTION] fonts
constexpr int MAX_FONTS = 255;
constexpr int FONT_NAME_SIZE = 256;

struct RendererFont {
    int32_t indirections[256];   // glyph per character code, -1 for none
    float locations[256][4];     // s, t, width, height in texture units
    char name[FONT_NAME_SIZE];
    float height;                // line and glyph height in 2-D units
    float aspect;
    RenderShader *shader;        // null until loaded
    int32_t registration;        // the registration sequence the shader belongs to
};

RendererFont *LoadFont(const char *name);
void R_LoadFontShader(RendererFont *font);
void RE_DrawFontString(const RendererFont *font, const char *text, float x, float y, int maxLength);
float RE_MeasureFontHeight(const RendererFont *font);
// The string's width; there is no maximum length (the argument is the slot's and unused).
float RE_MeasureFontString(const RendererFont *font, const char *text, int maxLength);

// One glyph of a laid-out string: its rectangle and texture rectangle.
struct FontQuad {
    float x, y, w, h;
    float s, t, sw, th;
};
// Lays the string out as RE_DrawFontString draws it; calls emit per glyph and returns the count.
int R_LayoutFontString(const RendererFont *font, const char *text, float x, float y, int maxLength,
                       void (*emit)(const FontQuad &quad, void *context), void *context);

// [SECTION] swipes
constexpr int MAX_SWIPES = 32;
constexpr int MAX_SWIPE_POINTS = 1024;

struct SwipeEdge {
    float first[3];
    float second[3];
    float time;    // milliseconds
};
static_assert(sizeof(SwipeEdge) == 28, "a swipe point is 28 bytes");

struct SwipeTrail {
    int32_t surfaceType;   // always 13, the swipe entry of the surface dispatch
    float life;            // milliseconds over which a point fades
    float time;            // the trail's current time, milliseconds
    int32_t lastUpdate;    // scene time of the last queue, 0 for never
    ShaderHandle shader;
    int32_t numPoints;
    SwipeEdge points[MAX_SWIPE_POINTS];
};

void RE_SwipeBegin(float time, float life, ShaderHandle shader);
void RE_SwipeAddPoint(const float *first, const float *second, float time);
// Advances the begun trails to the scene time (once per scene, whatever the number of views)
// and copies each trail that has points into the frame block being filled; the back end draws
// those copies, so the table may change while it works. Returns the number of copies; copies[i]
// is the surface to queue with R_GetShaderByHandle(copies[i]->shader).
int R_PrepareSwipeSurfaces(int sceneTime, SwipeTrail **copies);
// Queues the trails R_PrepareSwipeSurfaces copied, with the world entity (every view of a scene
// that has a world).
void R_AddSwipeSurfaces();
// A point's alpha at the trail's time: 1 - age / life, at most 1; 0 or less (or NaN) is faded.
float R_SwipeAlpha(const SwipeTrail &trail, const SwipeEdge &point);
void RB_TessSwipe(SwipeTrail *trail);

// [SECTION] the immediate layer
void RB_ImmediateBegin(RenderShader *shader, int fogNum);
void RB_ImmediateColor4f(float r, float g, float b, float a);
void RB_ImmediateTexCoord2f(float s, float t);
void RB_ImmediateVertex3fv(const float *xyz);
void RB_ImmediateVertex3f(float x, float y, float z);
void RB_ImmediateVertex2f(float x, float y);
void RB_ImmediateEnd();
void RB_StripBegin();
void RB_StripEnd();
// Ends and reopens the batch with its shader and fog when vertexes and indexes more would not fit.
void RB_Check2DRoom(int vertexes, int indexes);

// [SECTION] 2-D calls
void RE_SetDrawColor(const float *rgba);
void RE_Set2DWindow(int x, int y, int width, int height, float left, float right, float bottom, float top, float zNear,
                    float zFar);
void RE_DrawPicStretched(float x, float y, float w, float h, float s1, float t1, float s2, float t2, ShaderHandle shader);
void RE_DrawPicTiled(float x, float y, float w, float h, ShaderHandle shader);
void RE_DrawPicTiledOffset(float x, float y, float w, float h, ShaderHandle shader, int offsetX, int offsetY);
void Draw_StretchRaw(int x, int y, int w, int h, int columns, int rows, int components, const uint8_t *pixels);
void RE_FillRectBlended(float x, float y, float w, float h);
void RE_FillRectAdditive(float x, float y, float w, float h);
void RE_SetScissor(int x, int y, int width, int height);
void RE_DrawLineLoop(const float *points, int count, int stippleFactor, int stipplePattern);
int RE_ShaderImageWidth(ShaderHandle shader);
int RE_ShaderImageHeight(ShaderHandle shader);
// Draws value as line segments at origin in the view plane (right and up of the given axes).
void R_DrawDebugNumber(const float *origin, float value, float scale, float r, float g, float b, int decimals);
// The segments of a debug number, as R_DrawDebugNumber adds them (tests): from, to per segment.
using DebugSegmentFn = void (*)(const float *from, const float *to, float r, float g, float b, float alpha);
// Where R_DrawDebugNumber's segments go: the front end's debug lines (R_DebugLine).
extern DebugSegmentFn debugNumberLine;
void R_DebugNumberSegments(const float *origin, const float *right, const float *up, float value, int decimals,
                           float r, float g, float b, DebugSegmentFn add);
