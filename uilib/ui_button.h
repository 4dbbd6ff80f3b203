// UIButtonBase: the clickable part of every button (press with capture, release inside runs the
// click sound, the command and the "button_pressed" signal); UIButton draws a push button.
#pragma once

#include "uilib/ui_widget.h"

extern Event EV_Button_Pressed;     // button_pressed (signal)
extern Event EV_Button_HoverSound;  // hoversound

class UIButtonBase : public UIWidget {
    CLASS_PROTOTYPE(UIButtonBase);

public:
    UIButtonBase();

    // The click sound and the command with a line end; no signal (keyboard activation).
    void Activate();

    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseDragged(Event *ev);
    void OnLeftMouseUp(Event *ev);
    void OnMouseEntered(Event *ev);
    void OnMouseExited(Event *ev);
    void OnHoverSound(Event *ev);

    int pressed = 0;
    str hoverSound;

protected:
    bool LocalPointInside(Event *ev) const;
};

class UIButton : public UIButtonBase {
    CLASS_PROTOTYPE(UIButton);

public:
    UIButton();

    virtual void DrawPressedFace();
    virtual void DrawNormalFace();
    void DrawContent() override;
    bool HandleKey(int key, int time) override;
};
