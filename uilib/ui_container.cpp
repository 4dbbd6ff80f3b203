// Menu containers: the screen fill, centring and the keyboard order of the controls.
#include "uilib/ui_container.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <cmath>

Event EV_Container_BgFill("bgfill", -1, "ffff", "red green blue alpha", "Set a color to fill the entire background");
Event EV_Container_Fullscreen("fullscreen", -1, "b", "fullscreen",
                              "Set container to be fullscreen.  This will disable the game rendering if it's active");
Event EV_Container_VidMode("vidmode", -1, "i", "vidmode", "Set container's vidmode to change to when it's active");

CLASS_DECLARATION(UIWidget, UIWidgetContainer, nullptr){
    {&EV_Container_BgFill, &UIWidgetContainer::EvBgFill},
    {&EV_Container_Fullscreen, &UIWidgetContainer::EvFullscreen},
    {&EV_Container_VidMode, &UIWidgetContainer::EvVidMode},
    {nullptr, nullptr},
};

UIWidgetContainer::UIWidgetContainer() { SetFocusable(false); }

void UIWidgetContainer::DrawContent() {
    int W = uiFrameState.screenWidth, H = uiFrameState.screenHeight;
    uiImports.RE_Set2DWindow(0, 0, W, H, 0, static_cast<float>(W), static_cast<float>(H), 0, -1, 1);
    uiImports.RE_SetScissor(0, 0, W, H);
    if (bgfill.a != 0) UI_FillRect(0, 0, static_cast<float>(W), static_cast<float>(H), bgfill, drawAlpha);
    SetDrawRegion();
}

void UIWidgetContainer::ApplyScreenAlignment() {
    float W = static_cast<float>(uiFrameState.screenWidth), H = static_cast<float>(uiFrameState.screenHeight);
    float x, y;
    if (alignFlags & WA_RIGHT) x = W - frame.width;
    else if (alignFlags & WA_LEFT) x = 0;
    else x = (W - frame.width) * 0.5f;
    if (alignFlags & WA_BOTTOM) y = H - frame.height;
    else if (alignFlags & WA_TOP) y = 0;
    else y = (H - frame.height) * 0.5f;
    MoveResize({x, y, frame.width, frame.height});
    homeOrigin = {x, y};
}

void UIWidgetContainer::OnScreenResized() { UIWidget::ApplyScreenAlignment(); }

void UIWidgetContainer::CountOrder() {
    orderCount = 0;
    for (int i = 1; i <= NumChildren(); i++)
        if (ChildAt(i)->orderNumber != 0) orderCount++;
}

UIWidget *UIWidgetContainer::ChildWithOrder(int n) const {
    if (n < 1) return nullptr;  // children outside the order carry 0
    for (int i = 1; i <= NumChildren(); i++)
        if (ChildAt(i)->orderNumber == n) return ChildAt(i);
    return nullptr;
}

void UIWidgetContainer::FocusCurrentOrder() {
    if (currentOrder == 0) currentOrder = 1;
    // An entry that cannot take the focus now hands it on to the next one that can.
    UIWidget *current = ChildWithOrder(currentOrder);
    if (current && !(current->CanTakeFocus() && current->IsEnabled())) StepOrder(1);
    FocusOrder(currentOrder);
}

void UIWidgetContainer::FocusOrder(int n) {
    WatchRef<UIWidget> self(this);
    for (int i = 1; self && i <= NumChildren(); i++) {
        UIWidget *child = ChildAt(i);
        if (child->orderNumber == n)
            uiWindowManager.SetActiveWidget(child);
        else
            child->highlighted = false;
    }
}

void UIWidgetContainer::NoteOrderOf(UIWidget *widget) {
    if (widget && widget->Parent() == this) currentOrder = widget->orderNumber;
}

// A step through the order passes over entries that cannot take the focus now (hidden or
// disabled, such as a way back to a game that is not running): the focus would stay put on them.
// A number no child carries is still a step of its own.
UIWidget *UIWidgetContainer::StepOrder(int step) {
    if (orderCount == 0) CountOrder();
    UIWidget *found = nullptr;
    for (int tries = 0; tries < orderCount; tries++) {
        currentOrder += step;
        if (currentOrder > orderCount) currentOrder = 1;
        if (currentOrder < 1) currentOrder = orderCount;
        found = ChildWithOrder(currentOrder);
        if (!found || (found->CanTakeFocus() && found->IsEnabled())) return found;
    }
    return found;
}

UIWidget *UIWidgetContainer::NextInOrder() { return StepOrder(1); }

UIWidget *UIWidgetContainer::PrevInOrder() { return StepOrder(-1); }

void UIWidgetContainer::EvBgFill(Event *ev) {
    float v[4];
    for (int i = 0; i < 4; i++) {
        v[i] = ev->GetFloat(i + 1);
        if (!std::isfinite(v[i])) return;
    }
    bgfill = UIColorRGBA(v[0], v[1], v[2], v[3]);
}

void UIWidgetContainer::EvFullscreen(Event *ev) { fullscreen = ev->GetInteger(1) != 0 ? 1 : 0; }
void UIWidgetContainer::EvVidMode(Event *ev) { vidmode = ev->GetInteger(1); }
