// The game view's 2-D overlays, drawn over the world field in the view's draw region: the
// full-screen colour blend and the letterbox bars from the player state, the frame-rate block,
// the debug graph, the client-game module's own overlay and the centre or location print.
// A "saveshot" frame keeps only the world and the letterbox bars, so saved-game pictures show
// the scene without counters or prints.
#include "gameui/view3d.h"

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "core/console/cvar.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "uilib/ui_imports.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr float kPrintTime = 4000;          // ms a print stays
constexpr float kPrintFade = 750;           // ms of fading in and of fading out
constexpr float kLetterboxFull = 32767;     // stats value that covers the whole height
constexpr float kFpsSmooth = 23.94f;        // white above this rate
constexpr float kFpsLow = 18;               // yellow above this, red at or below
constexpr float kLocationWidth = 640;       // location prints are placed in 640 by 480
constexpr float kLocationHeight = 480;

bool CvarSet(const char *name) {
    const ConsoleVar *var = Cvar_Lookup(name);
    return var && var->integer != 0;
}

void SetDrawColor(float r, float g, float b, float a) {
    const float rgba[4] = {r, g, b, a};
    uiImports.RE_SetDrawColor(rgba);
}

void DrawBlend(View3D &view, const PlayerNetState &ps, RendererExports *re) {
    if (ps.blend[3] <= 0) return;
    const UIFrameRect r = view.LocalBounds();
    uiImports.RE_SetDrawColor(ps.blend);
    if (ps.stats[UI_STAT_BLEND_ADD] != 0) {
        if (re) re->FillRectAdditive(r.x, r.y, r.width, r.height);
    } else {
        uiImports.RE_FillRectBlended(r.x, r.y, r.width, r.height);
    }
}

void DrawLetterbox(View3D &view, const PlayerNetState &ps) {
    float fraction = static_cast<float>(ps.stats[UI_STAT_LETTERBOX]) / kLetterboxFull;
    view.letterboxShown = fraction > 0;
    if (!view.letterboxShown) return;
    const float w = view.GetFrame().width, h = view.GetFrame().height;
    SetDrawColor(0, 0, 0, 1);
    uiImports.RE_FillRectBlended(0, 0, w, fraction * h);
    // Reaches below the view; the view's clipping cuts it.
    uiImports.RE_FillRectBlended(0, h - fraction * h, w, h);
}

void DrawFrameRate(View3D &view) {
    UITypeface *font = view.font;
    if (!font) return;
    const float rate = gameUiClientSeam.FrameRate();
    const float line = static_cast<float>(font->Height());
    const float bottom = view.GetFrame().y + view.GetFrame().height;
    // The client keeps the counters in the order the renderer hands them over: triangles,
    // vertices, texture bytes, then the world's triangles, vertices and clusters.
    const int *counts = gameUiClientSeam.RenderCounts();
    const int triangles = counts[0], vertices = counts[1], textureBytes = counts[2];
    const int worldTriangles = counts[3], worldVertices = counts[4], clusters = counts[5];
    char text[96];

    font->SetColor(rate > kFpsSmooth ? UIColorWhite : rate > kFpsLow ? UIColorYellow : UIColorRed);
    std::snprintf(text, sizeof text, "FPS %4.1f", rate);
    font->Print(line, bottom - 3 * line, text);
    font->SetColor(UIColorWhite);
    std::snprintf(text, sizeof text, "wt%5d wv%5d cl%d", worldTriangles, worldVertices, clusters);
    font->Print(line, bottom - 2 * line, text);
    std::snprintf(text, sizeof text, "t%5d v%5d Mtex%5.2f", triangles, vertices,
                  static_cast<double>(textureBytes) * 0.000001);
    font->Print(line, bottom - line, text);
    font->SetColor(UIColorBlack);
}

// The shadow one pixel right and down in black, then the text in white, both at alpha c.
void PrintShadowed(UITypeface &font, UIFrameRect rect, int horizontal, int vertical, const char *text, float c) {
    font.SetColor(0, 0, 0, c);
    font.PrintAligned({rect.x + 1, rect.y + 1, rect.width, rect.height}, horizontal, vertical, text);
    font.SetColor(1, 1, 1, c);
    font.PrintAligned(rect, horizontal, vertical, text);
    font.SetColor(UIColorBlack);
}

void CountDown(View3D &view) { view.printTime = std::max(0.0f, view.printTime - gameUiClientSeam.FrameTime()); }

void DrawCenterPrint(View3D &view) {
    if (view.printTime <= 0) return;
    const float c = View3D_PrintAlpha(view.printTime, view.printAlpha);
    if (!view.printShader) {
        if (view.font) PrintShadowed(*view.font, view.LocalBounds(), 0, 1, view.printText, c);
    } else if (view.printShader->handle) {
        const UIShaderHandle shader = view.printShader->handle;
        const UIFrameRect &f = view.GetFrame();
        SetDrawColor(c, c, c, c);
        const float w = static_cast<float>(uiImports.RE_ShaderImageWidth(shader));
        const float h = static_cast<float>(uiImports.RE_ShaderImageHeight(shader));
        uiImports.RE_DrawPicStretched((f.x + f.width - w) / 2, (f.y + f.height - h) / 2, w, h, 0, 0, 1, 1, shader);
    }
    CountDown(view);
}

void DrawLocationPrint(View3D &view) {
    if (view.printTime <= 0) {
        view.locationPrint = false;
        return;
    }
    const float c = View3D_PrintAlpha(view.printTime, view.printAlpha);
    if (view.font) {
        const float w = view.GetFrame().width, h = view.GetFrame().height;
        const float line = static_cast<float>(view.font->Height());
        const bool placedX = view.printX != -1, placedY = view.printY != -1;
        // y counts up from the bottom in 480 lines: the text's top is one line above its place.
        // Print places come from commands: any int, so the products may leave the int range.
        const int dx = placedX ? UI_FloatToInt(static_cast<float>(view.printX) / kLocationWidth * w) : 0;
        const int dy = placedY ? UI_FloatToInt((kLocationHeight - static_cast<float>(view.printY) - line) /
                                               kLocationHeight * h)
                               : 0;
        UIFrameRect rect = view.LocalBounds();
        rect.x += static_cast<float>(dx);
        rect.y += static_cast<float>(dy);
        PrintShadowed(*view.font, rect, placedX ? 1 : 0, placedY ? 0 : 1, view.printText, c);
    }
    CountDown(view);
}

}  // namespace

// The print's alpha: the given alpha times an envelope that rises over the first 750 ms and
// falls over the last 750 ms. The alpha scales the whole envelope, not only its two slopes: with
// the slopes alone scaled (1 - a x rise while fading in, a x fall while fading out, and 1 between)
// any alpha other than 1 would draw the print at full strength for most of its time and make it
// jump from 1 down to the given alpha 750 ms before its end. With an alpha of 1 both readings
// are the same curve, and the engine's own prints always give 1.
float View3D_PrintAlpha(float printTime, float printAlpha) {
    float envelope = 1;
    if (printTime > kPrintTime - kPrintFade)
        envelope = 1 - (printTime - (kPrintTime - kPrintFade)) / kPrintFade;
    else if (printTime < kPrintFade)
        envelope = printTime / kPrintFade;
    return std::clamp(printAlpha * envelope, 0.0f, 1.0f);
}

void View3D_DrawOverlays(View3D *view) {
    RendererExports *re = gameUiClientSeam.Renderer();
    if (re) re->SavePerfCounters();
    const PlayerNetState &ps = UI_PlayerState();
    const bool shot = gameUiClientSeam.SavingShot();
    if (!shot) DrawBlend(*view, ps, re);
    DrawLetterbox(*view, ps);
    if (shot) return;
    if (CvarSet("fps")) DrawFrameRate(*view);
    if (CvarSet("debuggraph") || CvarSet("timegraph")) gameUiClientSeam.DrawGraph();
    if (gameUiClientSeam.CGameLoaded()) gameUiClientSeam.CGameDraw2D();
    if (view->locationPrint)
        DrawLocationPrint(*view);
    else
        DrawCenterPrint(*view);
}
