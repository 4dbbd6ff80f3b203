// UIWindowSizer: the grip's place in its parent, its picture, and resizing the target
// window while dragged, never below 32 x 16.
#include "uilib/ui_window_sizer.h"

#include "uilib/ui_window_manager.h"

#include <algorithm>

CLASS_DECLARATION(UIWidget, UIWindowSizer, nullptr){
    {&EV_Mouse_LeftDown, &UIWindowSizer::OnLeftMouseDown},
    {&EV_Mouse_LeftDragged, &UIWindowSizer::OnLeftMouseDragged},
    {&EV_Mouse_LeftUp, &UIWindowSizer::OnLeftMouseUp},
    {nullptr, nullptr},
};

void UIWindowSizer::OnFrameSetup() { SetFont("marlett"); }

// The letters print as grip shapes only because OnFrameSetup picks marlett, a symbol font; white
// and black parts share one origin.
void UIWindowSizer::DrawContent() {
    if (!font) return;
    font->SetColor(UIColorWhite);
    font->Print(0, 0, "o");
    font->SetColor(UIColorBlack);
    font->Print(0, 0, "p");
}

void UIWindowSizer::OnLeftMouseDown(Event *ev) {
    lastMouse = {ev->GetFloat(1), ev->GetFloat(2)};
    dragging = 1;
    uiWindowManager.CaptureMouse(this);
}

void UIWindowSizer::OnLeftMouseDragged(Event *ev) {
    if (!dragging) return;
    float x = ev->GetFloat(1), y = ev->GetFloat(2);
    float dx = x - lastMouse.x, dy = y - lastMouse.y;
    if (dx == 0 && dy == 0) return;
    // Moves on with each drag, so dx and dy are the step since the previous event, not the
    // distance from the press.
    lastMouse = {x, y};
    UIWidget *widget = target.Get();
    if (!widget) return;
    UIPointF size = widget->GetSize();
    // The minimum applies per axis: at width 40, a dx of -20 gives 20, which is raised to 32.
    widget->SetSize(std::max(UI_SIZER_MIN_WIDTH, size.x + dx), std::max(UI_SIZER_MIN_HEIGHT, size.y + dy));
}

void UIWindowSizer::OnLeftMouseUp(Event *) {
    // Releases the capture only while this grip holds it, so one since taken by another widget
    // stays.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
    dragging = 0;
}
