// View3D: focus hand-over between the game and the UI, the world field and the screen prints.
#include "gameui/view3d.h"

#include "gameui/ui_client.h"
#include "gameui/ui_local.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int kLocationLimit = 4096;  // far off the 640 by 480 screen of location prints
}  // namespace

CLASS_DECLARATION(UIWidget, View3D, nullptr){
    {&EV_Widget_Activated, &View3D::OnActivated},
    {&EV_Widget_Deactivated, &View3D::OnDeactivated},
    {&EV_Mouse_LeftDown, &View3D::OnLeftMouseDown},
    {nullptr, nullptr},
};

View3D::View3D() {
    ApplyBackgroundColor(UIColorClear, true);
    SetBorderStyle(0);
    SetFocusable(true);
}

void View3D::OnFrameSetup() {
    Link(this, EV_Widget_Activated, EV_Widget_Activated);
    Link(this, EV_Widget_Deactivated, EV_Widget_Deactivated);
}

void View3D::DrawContent() {
    if (UI_ClientState() != UI_CA_OFFLINE) gameUiClientSeam.DrawScreenField();
    SetDrawRegion();
    View3D_DrawOverlays(this);
}

void View3D::SetCenterPrint(const char *text, float alpha) {
    printText = text;
    printShader = text[0] == '@' ? uiWindowManager.FindOrLoadShader(text + 1) : nullptr;
    printAlpha = alpha;
    locationPrint = false;
    printTime = 4000;
}

void View3D::SetLocationPrint(int x, int y, const char *text, float alpha) {
    printText = text;
    printAlpha = alpha;
    printTime = 4000;
    // The place comes from the server or a command line: held far off the 640 by 480 screen at
    // most, so that its scale to the view's pixels stays a number an int holds.
    printX = std::clamp(x, -kLocationLimit, kLocationLimit);
    printY = std::clamp(y, -kLocationLimit, kLocationLimit);
    locationPrint = true;
}

void View3D::ReturnToGame() {
    gameUiClientSeam.DisableUIMouse();
    OnActivated(nullptr);
}

void View3D::OnActivated(Event *) {
    UI_CloseInventory();
    gameUiClientSeam.SetKeyCatchers(gameUiClientSeam.KeyCatchers() & ~UI_CATCH_UI);
    UIWidget *owner = Parent();
    if (!owner) return;
    // Raising reorders the parent's children: collect first.
    std::vector<WatchRef<UIWidget>> behind;
    for (int i = 1; i <= owner->NumChildren(); i++) {
        UIWidget *sibling = owner->ChildAt(i);
        if (sibling != this && (sibling->flags & WF_KEEP_BEHIND)) behind.emplace_back(sibling);
    }
    for (WatchRef<UIWidget> &sibling : behind)
        if (UIWidget *w = sibling.Get()) w->RaiseWindowChain();
}

void View3D::OnDeactivated(Event *) {
    gameUiClientSeam.SetKeyCatchers(gameUiClientSeam.KeyCatchers() | UI_CATCH_UI);
}

void View3D::OnLeftMouseDown(Event *) { ReturnToGame(); }
