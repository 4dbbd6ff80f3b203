// UIStatusBar: a one-line text strip (the widget's title) that can keep itself along the bottom
// of its parent and carry a size grip for a target window in its bottom-right corner.
#pragma once

#include "uilib/ui_widget.h"

#include "uilib/ui_window_sizer.h"

enum : int { STATUSBAR_ALIGN_NONE = 0, STATUSBAR_ALIGN_BOTTOM = 1 };

class UIStatusBar : public UIWidget {
    CLASS_PROTOTYPE(UIStatusBar);

public:
    UIStatusBar() = default;
    UIStatusBar(int alignment, float height) : barHeight(height), alignment(alignment) {}

    void SetAlignment(int value, float height) { alignment = value, barHeight = height; }
    void SetResizeTarget(UIWidget *widget);
    UIWindowSizer *Sizer() const { return sizer.Get(); }

    void DrawContent() override;
    void OnFrameSetup() override;

    void UpdateSizer(Event *ev = nullptr);
    void Realign(Event *ev = nullptr);

    float barHeight = 0;
    int alignment = STATUSBAR_ALIGN_NONE;
    WatchRef<UIWidget> resizeTarget;  // not owned
    bool frameReady = false;
    WatchRef<UIWindowSizer> sizer;  // a child: the tree owns it
};
