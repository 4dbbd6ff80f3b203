// UIOxilLabel: stats as numbers or bars, item names and hand models from the player state.
//
// Indices come from layout files and values from the server, so both are checked before they
// touch an array or a configstring: a layout index outside 0..31 is refused at its keyword, and
// an item value naming no item configstring (an empty hand is -1) draws nothing.
#include "gameui/ui_labels.h"

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "core/text/msec_clock.h"
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_imports.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// clang-format off
Event EV_OxilLabel_PlayerStat("playerstat", -1, "i", "playerstatValue", "set playerstat for layout\n");
Event EV_OxilLabel_MaxPlayerStat("maxplayerstat", -1, "i", "maxPlayerstatValue", "set the playerstat that holds the max value for that stat.  Used for statbars\n");
Event EV_OxilLabel_ItemStat("itemstat", -1, "i", "itemstatValue", "set itemstat for layout\n");
Event EV_OxilLabel_InvModelRender("invmodelrender", -1, "i", "handindex", "set the specified hand index to render a 3d model\n");
Event EV_OxilLabel_StatBar("statbar", -1, "s", "orientation", "make this label present the stat using a graphical bar");
Event EV_OxilLabel_StatBarShader("statbar_shader", -1, "s", "shader", "set the shader for this statbar");
Event EV_OxilLabel_StatBarTileShader("statbar_tileshader", -1, "s", "shader", "set the tile shader for this statbar");
Event EV_OxilLabel_StatBarShaderFlash("statbar_shader_flash", -1, "s", "shader", "set the flash shader for this statbar");
Event EV_OxilLabel_StatBarTileShaderFlash("statbar_tileshader_flash", -1, "s", "shader", "set the flash tile shader for this statbar");
// clang-format on

CLASS_DECLARATION(UILabel, UIOxilLabel, nullptr){
    {&EV_OxilLabel_PlayerStat, &UIOxilLabel::OnPlayerStat},
    {&EV_OxilLabel_MaxPlayerStat, &UIOxilLabel::OnMaxPlayerStat},
    {&EV_OxilLabel_ItemStat, &UIOxilLabel::OnItemStat},
    {&EV_OxilLabel_InvModelRender, &UIOxilLabel::OnInvModelRender},
    {&EV_OxilLabel_StatBar, &UIOxilLabel::OnStatBar},
    {&EV_OxilLabel_StatBarShader, &UIOxilLabel::OnStatBarShader},
    {&EV_OxilLabel_StatBarTileShader, &UIOxilLabel::OnStatBarTileShader},
    {&EV_OxilLabel_StatBarShaderFlash, &UIOxilLabel::OnStatBarShaderFlash},
    {&EV_OxilLabel_StatBarTileShaderFlash, &UIOxilLabel::OnStatBarTileShaderFlash},
    {nullptr, nullptr},
};

namespace {

constexpr float kFlashTime = 750;          // ms the flash picture fades over
constexpr int kLookupPeriod = 1000;        // the hand's item is looked up again in the second
constexpr int kLookupFrom = 500;           // half of each second of real time
constexpr float kModelTimeScale = 0.003003003f;  // UI ms to the bob and spin parameter

}  // namespace

// [SECTION] layout keywords

void UIOxilLabel::SetIndex(int &field, Event *ev, const char *keyword) {
    const int index = ev->GetInteger(1);
    if (index != -1 && (index < 0 || index >= MAX_PLAYER_ARRAY)) {
        ReportWarning("LayoutIndex", "%s %d is outside 0..%d; ignored", keyword, index, MAX_PLAYER_ARRAY - 1);
        return;
    }
    field = index;
}

void UIOxilLabel::OnPlayerStat(Event *ev) { SetIndex(playerStat, ev, "playerstat"); }
void UIOxilLabel::OnMaxPlayerStat(Event *ev) { SetIndex(maxPlayerStat, ev, "maxplayerstat"); }
void UIOxilLabel::OnItemStat(Event *ev) { SetIndex(itemStat, ev, "itemstat"); }
void UIOxilLabel::OnInvModelRender(Event *ev) { SetIndex(handIndex, ev, "invmodelrender"); }

void UIOxilLabel::OnStatBar(Event *ev) {
    const str word = ev->GetString(1);
    if (!str::icmp(word, "horizontal"))
        barOrientation = BAR_HORIZONTAL;
    else if (!str::icmp(word, "vertical"))
        barOrientation = BAR_VERTICAL;
    else
        ReportWarning("LayoutPlayerStat", "Invalid statbar orientation: \"%s\"", word.c_str());
    if (ev->NumArgs() >= 2) {
        barMin = ev->GetFloat(2);
        barMax = ev->GetFloat(3);
    }
}

void UIOxilLabel::OnStatBarShader(Event *ev) { barShader = uiWindowManager.FindOrLoadShader(ev->GetString(1)); }

void UIOxilLabel::OnStatBarTileShader(Event *ev) {
    OnStatBarShader(ev);
    flags |= WF_TILE_SHADER;
}

void UIOxilLabel::OnStatBarShaderFlash(Event *ev) { flashShader = uiWindowManager.FindOrLoadShader(ev->GetString(1)); }

void UIOxilLabel::OnStatBarTileShaderFlash(Event *ev) {
    OnStatBarShaderFlash(ev);
    flags |= WF_TILE_SHADER;
}

// [SECTION] drawing

float UIOxilLabel::BarFraction(float value) const {
    // Without a maximum stat the range's width is the whole, and the value is not counted from
    // the range's start: HUD layouts give their ranges for this reading (from 0 in practice).
    const float whole = maxPlayerStat >= 0 ? static_cast<float>(UI_PlayerState().stats[maxPlayerStat])
                                           : barMax - barMin;
    if (whole == 0) return value > 0 ? 1.0f : 0.0f;
    const float fraction = value / whole;
    // A layout's range that is not a number gives no bar, not a rectangle of no size.
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
}

void UIOxilLabel::DrawContent() {
    if (playerStat == -1 && itemStat == -1 && handIndex == -1) {
        UILabel::DrawContent();
        return;
    }
    const PlayerNetState &ps = UI_PlayerState();
    if (playerStat != -1) {
        const int value = ps.stats[playerStat];
        if (barOrientation != BAR_NONE) {
            DrawStatBar(BarFraction(static_cast<float>(value)));
        } else if (font) {
            // The stat as "%d" would print it; the label draws every frame, and the formatted
            // print costs more than the rest of its draw.
            char text[16];
            *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
            font->SetColor(foregroundColor);
            font->PrintAligned(LocalBounds(), 0, 1, text);
        }
        return;
    }
    if (itemStat != -1) {
        const char *name = UI_ItemConfigString(ps.items[itemStat]);
        if (!name || !name[0] || !font) return;
        font->SetColor(foregroundColor);
        font->PrintAligned(LocalBounds(), 0, 1, name);
        return;
    }
    if (Msec_InCycle(UI_RealTime(), kLookupPeriod) > kLookupFrom) {
        const char *name = UI_ItemConfigString(ps.items[handIndex]);
        item = name ? UI_FindInventoryItem(&uiInventoryConfig, name) : nullptr;
    }
    if (item) DrawHandModel();
}

void UIOxilLabel::DrawHandModel() {
    RendererExports *re = gameUiClientSeam.Renderer();
    if (!re) return;
    const ItemModelView &view = item.Get()->hudView;
    const int model = re->RegisterModel(view.model);
    const float t = static_cast<float>(uiFrameState.time) * kModelTimeScale;
    vec3_t angles;
    for (int i = 0; i < 3; i++) {
        angles[i] = view.angles[i];
        if (view.move == 1) angles[i] += std::sin(t) * view.angleDeltas[i];
        if (view.move == 2) angles[i] += t * view.angleDeltas[i];
    }
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0}, origin;
    re->ModelBoundingBox(model, mins, maxs);
    UI_ItemModelOrigin(mins, maxs, view.scale, origin);
    UI_RenderItemModel(globalOrigin.x, globalOrigin.y, globalSize.x, globalSize.y, model, origin, view.rotateOffset,
                       view.offset, angles, "");
    SetDrawRegion();
}

void UIOxilLabel::DrawStatBar(float fraction) {
    if (fraction <= 0) return;
    if (lastFraction < 0)
        lastFraction = fraction;
    else if (fraction != lastFraction) {
        flashed = true;
        flashStart = uiFrameState.time;
        lastFraction = fraction;
    }
    // Counted in whole milliseconds across the UI time's wrap (float milliseconds of a clock that
    // ran for weeks step by more than 100).
    const float since = static_cast<float>(Msec_Since(uiFrameState.time, flashStart));
    const float f = flashed ? std::clamp(1 - since / kFlashTime, 0.0f, 1.0f) : 0.0f;
    const float w = frame.width, h = frame.height;
    if (!barShader) {
        UI_FillRect(0, 0, fraction * w, h, foregroundColor, 1);
        return;
    }
    // A vertical bar keeps its full height and is cut by the widget's clipping at the bottom.
    const UIFrameRect r = barOrientation == BAR_VERTICAL ? UIFrameRect{0, h * (1 - fraction), w, h}
                                                         : UIFrameRect{0, 0, fraction * w, h};
    auto draw = [&](const UIShaderRef *picture) {
        if (flags & WF_TILE_SHADER)
            uiImports.RE_DrawPicTiled(r.x, r.y, r.width, r.height, picture->handle);
        else
            uiImports.RE_DrawPicStretched(r.x, r.y, r.width, r.height, 0, 0, 1, 1, picture->handle);
    };
    // The picture in its own colours, white at the widget's alpha. This departs from drawing in
    // the current draw colour on purpose: that colour is whatever the label's background fill
    // left, which would tint the bar's picture with the background.
    UI_SetDrawColor(UIColorWhite, drawAlpha);
    draw(barShader);
    if (f > 0 && flashShader) {
        const float flash[4] = {f, f, f, f};
        uiImports.RE_SetDrawColor(flash);
        draw(flashShader);
    }
}
