// UIButtonBase and UIButton: pressing with mouse capture, the hover and click sounds, the
// button's signal and command, and the push button's normal and pressed faces.
#include "uilib/ui_button.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// clang-format off
Event EV_Button_Pressed("button_pressed", -1, nullptr, nullptr, "Signal that the button was pressed");
// The sound name is the first argument, which OnHoverSound stores.
Event EV_Button_HoverSound("hoversound", -1, nullptr, nullptr, nullptr);
// clang-format on

CLASS_DECLARATION(UIWidget, UIButtonBase, nullptr){
    {&EV_Mouse_LeftDown, &UIButtonBase::OnLeftMouseDown},
    {&EV_Mouse_LeftDragged, &UIButtonBase::OnLeftMouseDragged},
    {&EV_Mouse_LeftUp, &UIButtonBase::OnLeftMouseUp},
    {&EV_Mouse_Entered, &UIButtonBase::OnMouseEntered},
    {&EV_Mouse_Exited, &UIButtonBase::OnMouseExited},
    {&EV_Button_HoverSound, &UIButtonBase::OnHoverSound},
    {nullptr, nullptr},
};

// Adds no Events of its own: the mouse handling comes from the UIButtonBase table.
CLASS_DECLARATION(UIButtonBase, UIButton, nullptr){
    {nullptr, nullptr},
};

UIButtonBase::UIButtonBase() { focusable = true; }

// The right and bottom edges are outside: with a width of 100, x = 0 counts as inside and x = 100
// does not.
bool UIButtonBase::LocalPointInside(Event *ev) const {
    UIPointF p = MouseEventToLocal(ev);
    return p.x >= 0 && p.y >= 0 && p.x < frame.width && p.y < frame.height;
}

// An empty sound or command is skipped. The added line end closes the command, so text queued
// later does not run into it.
void UIButtonBase::Activate() {
    if (clickSound.length()) uiImports.S_PlayLocalAlias(clickSound);
    if (command.length()) uiImports.Cbuf_AddText(command + "\n");
}

// Capturing the mouse keeps drag and release coming to this button after the pointer has left it;
// OnLeftMouseUp gives the capture back.
void UIButtonBase::OnLeftMouseDown(Event *) {
    pressed = 1;
    highlighted = true;
    uiWindowManager.CaptureMouse(this);
}

// While the button is held, the highlight follows the pointer out of the frame and back in.
void UIButtonBase::OnLeftMouseDragged(Event *ev) { highlighted = LocalPointInside(ev); }

void UIButtonBase::OnLeftMouseUp(Event *ev) {
    // A release without a press that began here must not activate the button.
    if (pressed != 1) {
        pressed = 0;
        return;
    }
    // Released only if this button still holds it, so a capture taken by another widget in the
    // meantime is left alone.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
    pressed = 0;
    // Letting go outside cancels the click: no sound, command or signal.
    if (!LocalPointInside(ev)) {
        highlighted = false;
        return;
    }
    Activate();
    EmitSignal(EV_Button_Pressed);
}

void UIButtonBase::OnMouseEntered(Event *) {
    // Under a pointer at rest the button neither lights up nor takes the focus: its light would
    // stay on when the pointer left, and the focus stays where it was put.
    if (uiWindowManager.PointerAtRest()) return;
    highlighted = true;
    uiWindowManager.SetActiveWidget(this);
    if (hoverSound.length()) uiImports.S_PlayLocalAlias(hoverSound);
}

// Leaving changes nothing: highlighted stays as it was set.
void UIButtonBase::OnMouseExited(Event *) {}

void UIButtonBase::OnHoverSound(Event *ev) { hoverSound = ev->GetString(1); }

UIButton::UIButton() { borderStyle = BORDER_NONE; }

// Works from the current mouse position in screen coordinates, so a held button shows its normal
// face while the pointer is outside.
void UIButton::DrawContent() {
    float mx = static_cast<float>(uiFrameState.mouseX), my = static_cast<float>(uiFrameState.mouseY);
    bool inside = mx >= globalOrigin.x && my >= globalOrigin.y && mx < globalOrigin.x + frame.width &&
                  my < globalOrigin.y + frame.height;
    if (pressed == 1 && inside)
        DrawPressedFace();
    else
        DrawNormalFace();
}

void UIButton::DrawPressedFace() {
    if (borderStyle == BORDER_NONE)
        UI_DrawFramedRect(LocalBounds(), UIColorWhite, UIColorWhite, 2, 2, drawAlpha);
    else
        UI_DrawBevelRect(LocalBounds(), true, borderShades, drawAlpha);
    if (!font) return;
    font->SetColor(foregroundColor);
    // The rectangle keeps its size but starts at 1, 1, which moves the centred title one unit
    // right and down.
    font->PrintAligned({1, 1, frame.width, frame.height}, 0, 1, title);
}

void UIButton::DrawNormalFace() {
    if (!font) return;
    UIColorRGBA c = foregroundColor;
    // c is a copy, so the title takes drawAlpha without changing foregroundColor.
    c.a = drawAlpha;
    font->SetColor(c);
    font->PrintAligned(LocalBounds(), 0, 1, title);
}

// Enter acts like a click but sends no signal, since only OnLeftMouseUp emits it. False tells the
// caller that the key was not used.
bool UIButton::HandleKey(int key, int) {
    if (key != K_ENTER) return false;
    Activate();
    return true;
}
