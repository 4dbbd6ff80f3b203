// UIWindowSizer: the size grip; dragging it with the left button resizes its target window,
// never below 32 x 16.
#pragma once

#include "uilib/ui_widget.h"

constexpr float UI_SIZER_MIN_WIDTH = 32;
constexpr float UI_SIZER_MIN_HEIGHT = 16;

class UIWindowSizer : public UIWidget {
    CLASS_PROTOTYPE(UIWindowSizer);

public:
    UIWindowSizer() = default;
    explicit UIWindowSizer(UIWidget *target) : target(target) {}

    void SetTarget(UIWidget *widget) { target = widget; }
    UIWidget *Target() const { return target.Get(); }

    void DrawContent() override;
    void OnFrameSetup() override;

    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseDragged(Event *ev);
    void OnLeftMouseUp(Event *ev);

    WatchRef<UIWidget> target;  // not owned; clears itself when the target dies
    int dragging = 0;
    UIPointF lastMouse;
};
