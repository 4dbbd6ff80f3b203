// For fuzzing, benchmarks and tests: the renderer's tables and the last frame's records read
// back, and the font and flare parsers on a text in memory.
#pragma once

#include "renderer/tr_draw2d.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shade.h"

// Reads font text into a record whose indirections are -1 and height and aspect 0; false on a
// parse error (its warnings printed).
bool R_ParseFontText(RendererFont *font, const char *text);
int R_FontCount();
// The swipe table.
int R_SwipeCount();
SwipeTrail *R_SwipeTrail(int index);

// The frame block's lines.
const LightLine *R_FrameLightLines(int block, int *count);
// A flare section's loaded state.
struct FlareDefinitionInfo {
    int loaded;
    float dotMin;
    float fullScale;
    int numElements;
    FlareElement elements[MAX_FLARE_ELEMENTS];
    RenderShader *fullscreenShader;
    int hasFullscreen;
    int fullFade;
    int timeLastVisible;
    int visible;
};
// section: 0 sun, 1 entity, 2 dlight.
FlareDefinitionInfo R_FlareInfo(int section);
// Loads one section into a scratch definition: true when it loaded.
bool R_ParseFlareSection(const char *text, const char *section, FlareDefinitionInfo *out);

StripCounts RB_LastStripCounts();
const SkyBounds &R_SkyBounds();
// The cloud coordinates and dome distance stored for a side's grid point (t, s in 0..8).
void R_CloudTexCoords(int side, int t, int s, float out[2], float *distance);
float R_NoiseValue(int index);
int R_NoisePerm(int index);

// The procedural textures as the tests look at them.
struct ProceduralTexture;
int R_NumProceduralTextures();
ProceduralTexture *R_ProceduralTextureAt(int index);   // 1-based
const uint32_t *R_ProceduralPixels(const ProceduralTexture *texture, int *width, int *height);
TextureImage *R_ProceduralImage(const ProceduralTexture *texture);
int R_ProceduralParticleCount(const ProceduralTexture *texture);
void R_ProceduralDrawLine(ProceduralTexture *texture, int x0, int y0, int x1, int y1, uint32_t color);

// The bones the current scene holds (front end).
int R_TikiSceneBoneCount();
int R_ModelCount();
