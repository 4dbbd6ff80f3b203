// The joints where the later renderer areas (images, shaders, skins, models, scenes, surfaces,
// 2-D drawing, the world) come in. Until each lands, its entries here do the least that
// keeps the renderer's start, frames and shutdown whole: nothing is loaded, nothing is drawn,
// handles are 0.
#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_world.h"
#include "renderer/tr_draw2d.h"
#include "renderer/tr_shader.h"

#include "core/text/text_parse.h"

#include <cmath>
#include <cstdlib>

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
    e->SetDrawColor = RE_SetDrawColor;
    e->Set2DWindow = RE_Set2DWindow;
    e->DrawPicStretched = RE_DrawPicStretched;
    e->DrawPicTiled = RE_DrawPicTiled;
    e->DrawPicTiledOffset = RE_DrawPicTiledOffset;
    e->DrawStretchRaw = Draw_StretchRaw;
    e->DebugLine = R_DebugLine;
    e->FillRectBlended = RE_FillRectBlended;
    e->FillRectAdditive = RE_FillRectAdditive;
    e->SetScissor = RE_SetScissor;
    e->DrawLineLoop = RE_DrawLineLoop;
    e->GetMarkFragments = RE_GetMarkFragments;
    e->LerpModelTag = RE_LerpModelTag;
    e->ModelBoundingBox = RE_ModelBoundingBox;
    e->ModelBoundingRadius = RE_ModelBoundingRadius;
    e->GetModelTiki = RE_GetModelTiki;
    e->ReloadTikiModels = RE_ReloadTikiModels;
    e->DrawFontString = RE_DrawFontString;
    e->MeasureFontHeight = RE_MeasureFontHeight;
    e->MeasureFontString = RE_MeasureFontString;
    e->LoadFont = LoadFont;
    e->SwipeBegin = RE_SwipeBegin;
    e->SwipeAddPoint = RE_SwipeAddPoint;
    e->ShaderImageWidth = RE_ShaderImageWidth;
    e->ShaderImageHeight = RE_ShaderImageHeight;
}



void RE_ResetScene() {
    for (int i = 0; i < 5; i++)
        tr.firstSceneCounts[i] = tr.sceneCounts[i];
    tr.firstSceneDrawSurf = tr.numDrawSurfs;
    tr.firstSceneSpriteSurf = tr.numSpriteSurfs;
}

