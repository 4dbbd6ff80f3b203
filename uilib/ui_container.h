// UIWidgetContainer: the top-level widget of one menu. Fills the whole screen with its bgfill
// colour behind its controls, carries the menu's fullscreen and video-mode settings, centres
// itself on the screen unless aligned, and keeps the keyboard order of its controls.
#pragma once

#include "uilib/ui_widget.h"

extern Event EV_Container_BgFill;
extern Event EV_Container_Fullscreen;
extern Event EV_Container_VidMode;

class UIWidgetContainer : public UIWidget {
    CLASS_PROTOTYPE(UIWidgetContainer);

public:
    UIWidgetContainer();

    void DrawContent() override;
    void ApplyScreenAlignment() override;
    void OnScreenResized() override;

    void FocusCurrentOrder();
    void FocusOrder(int n);
    void NoteOrderOf(UIWidget *widget);
    UIWidget *NextInOrder();
    UIWidget *PrevInOrder();

    void EvBgFill(Event *ev);
    void EvFullscreen(Event *ev);
    void EvVidMode(Event *ev);

    UIColorRGBA bgfill{0, 0, 0, 0};
    int fullscreen = 0;
    int vidmode = -1;
    int currentOrder = 0;
    int orderCount = 0;

private:
    void CountOrder();
    UIWidget *ChildWithOrder(int n) const;
    UIWidget *StepOrder(int step);
};
