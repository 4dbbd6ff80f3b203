// The joints where the later renderer areas (images, shaders, skins, models, scenes, surfaces,
// 2-D drawing, flares, the world) come in. Until each lands, its entries here do the least that
// keeps the renderer's start, frames and shutdown whole: nothing is loaded, nothing is drawn,
// handles are 0.
#include "renderer/tr_local.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_world.h"
#include "renderer/tr_shader.h"

#include "core/text/text_parse.h"

#include <cmath>
#include <cstdlib>

namespace {

float noiseTable[256];

void NoColor(const float *) {}
void NoWindow2D(int, int, int, int, float, float, float, float, float, float) {}
void NoPicStretched(float, float, float, float, float, float, float, float, int) {}
void NoPicTiled(float, float, float, float, int) {}
void NoPicTiledOffset(float, float, float, float, int, int, int) {}
void NoStretchRaw(int, int, int, int, int, int, int, const uint8_t *) {}
void NoDebugLine(const float *, const float *, float, float, float, float) {}
void NoRect(float, float, float, float) {}
void NoScissor(int, int, int, int) {}
void NoLineLoop(const float *, int, int, int) {}
void NoTag(TagOrientation *, int, int, int, float, const char *) {}
void NoBounds(int, float *mins, float *maxs) {
    for (int i = 0; i < 3; i++)
        mins[i] = maxs[i] = 0;
}
float NoRadius(int) { return 0; }
int NoTiki(int) { return -1; }
void NoReload() {}
void NoFontString(const RendererFont *, const char *, float, float, int) {}
float NoFontHeight(const RendererFont *) { return 0; }
float NoFontWidth(const RendererFont *, const char *, int) { return 0; }
RendererFont *NoFont(const char *) { return nullptr; }
void NoSwipeBegin(float, float, int) {}
void NoSwipePoint(const float *, const float *, float) {}
float NoiseSample(float, float, float, float) { return 0; }
int NoImageSize(int) { return 0; }

}  // namespace

void R_FillPlaceholderExports(RendererExports *e) {
    e->RegisterModel = RE_RegisterModel;
    e->RegisterSkin = RE_RegisterSkin;
    e->RegisterShaderMipped = RE_RegisterShaderMipped;
    e->RegisterShaderUnmipped = RE_RegisterShaderUnmipped;
    e->RegisterShaderRefresh = RE_RegisterShaderRefresh;
    e->SetWorldVisibility = RE_SetWorldVisibility;
    e->LoadWorldMap = RE_LoadWorldMap;
    e->ResetScene = RE_ResetScene;
    e->AddRefEntityToScene = RE_AddRefEntityToScene;
    e->AddSpriteToScene = RE_AddSpriteToScene;
    e->AddPolygonToScene = RE_AddPolygonToScene;
    e->AddDynamicLightToScene = RE_AddDynamicLightToScene;
    e->RenderScene = RE_RenderScene;
    e->GetSceneEntity = RE_GetSceneEntity;
    e->SetDrawColor = NoColor;
    e->Set2DWindow = NoWindow2D;
    e->DrawPicStretched = NoPicStretched;
    e->DrawPicTiled = NoPicTiled;
    e->DrawPicTiledOffset = NoPicTiledOffset;
    e->DrawStretchRaw = NoStretchRaw;
    e->DebugLine = NoDebugLine;
    e->FillRectBlended = NoRect;
    e->FillRectAdditive = NoRect;
    e->SetScissor = NoScissor;
    e->DrawLineLoop = NoLineLoop;
    e->GetMarkFragments = RE_GetMarkFragments;
    e->LerpModelTag = NoTag;
    e->ModelBoundingBox = NoBounds;
    e->ModelBoundingRadius = NoRadius;
    e->GetModelTiki = NoTiki;
    e->ReloadTikiModels = NoReload;
    e->DrawFontString = NoFontString;
    e->MeasureFontHeight = NoFontHeight;
    e->MeasureFontString = NoFontWidth;
    e->LoadFont = NoFont;
    e->SwipeBegin = NoSwipeBegin;
    e->SwipeAddPoint = NoSwipePoint;
    e->SampleNoise = NoiseSample;
    e->ShaderImageWidth = NoImageSize;
    e->ShaderImageHeight = NoImageSize;
}


void R_BuildNoiseTables() {
    std::srand(1001);
    for (float &value : noiseTable)
        value = static_cast<float>(std::rand()) / RAND_MAX * 2.0f - 1.0f;
}

void R_ClearSkyPortal() {}
void RB_StageIteratorGeneric() {}
void RB_StageIteratorVertexLitTexturedUnfogged() {}
void RB_StageIteratorLightmappedMultitextureUnfogged() {}
void RB_DrawSkyStages() {}
void R_BuildCloudTexCoords(float) {}

// Stand-ins for routines the sky and noise areas build; their definitions replace these at link
// time.
__attribute__((weak)) void R_ParseShaderSkyParms(RenderShader *, const char **text, int) {
    Text_SkipRestOfLine(text);
}
namespace {
uint32_t standInRandomState = 1;
}
__attribute__((weak)) void R_SeedRandom(uint32_t seed) { standInRandomState = seed; }
__attribute__((weak)) int R_Random() {
    standInRandomState = standInRandomState * 214013u + 2531011u;
    return static_cast<int>((standInRandomState >> 16) & 0x7fff);
}
void R_ClearFlares() {}
void R_LoadFlareDefinitions() {}

void RE_ResetScene() {
    for (int i = 0; i < 5; i++)
        tr.firstSceneCounts[i] = tr.sceneCounts[i];
    tr.firstSceneDrawSurf = tr.numDrawSurfs;
    tr.firstSceneSpriteSurf = tr.numSpriteSurfs;
}

void RB_EndOpenBatch() { tess.numIndexes = tess.numVertexes = 0; }
void RB_DrawSurface(const SortedSurface &surface) {
    // The dispatch index is checked before any table is indexed with it.
    int kind = surface.surface ? *surface.surface : -1;
    if (kind < 0 || kind > 14)
        RB_DropError("RB_DrawSurface: bad surface kind %i", kind);
    if (kind == 0)
        ri.Printf(RPRINT_ALWAYS, "Bad surface tesselated.\n");
}

void R_ModelListCommand() {}
