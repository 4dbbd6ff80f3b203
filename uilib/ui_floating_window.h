// UIFloatingWindow: a movable framed window with a title bar, a close and a minimize button
// (marlett glyphs) and a client area (UIChildSpaceWidget) for its content. UIDialogWindow adds a
// label and Ok and Cancel buttons.
#pragma once

#include "uilib/ui_widget.h"

#include "uilib/ui_button.h"
#include "uilib/ui_label.h"

extern Event EV_FloatingWindow_ClosePressed;     // floatingwindow_close_pressed
extern Event EV_FloatingWindow_MinimizePressed;  // floatingwindow_minimize_pressed

constexpr int UI_DOUBLE_CLICK_MSEC = 500;
constexpr float UI_DOUBLE_CLICK_SLOP = 2;
constexpr float UI_TITLE_BAR_HEIGHT = 20;
constexpr float UI_TITLE_DRAG_LIMIT = 18;
constexpr int UI_DIALOG_TEXT_MAX = 127;

// The client area: keys go on to the window with the time 0.
class UIChildSpaceWidget : public UIWidget {
    CLASS_PROTOTYPE(UIChildSpaceWidget);

public:
    bool HandleKey(int key, int time) override;
};

class UIFloatingWindow : public UIWidget {
    CLASS_PROTOTYPE(UIFloatingWindow);

public:
    UIFloatingWindow();
    ~UIFloatingWindow() override;

    void Create(UIWidget *parentWidget, const UIFrameRect &rect, const char *titleText, const UIColorRGBA &barColor,
                const UIColorRGBA &textColor);
    UIChildSpaceWidget *ChildSpace() const { return childSpace.Get(); }
    UIButton *CloseButton() const { return closeButton.Get(); }
    UIButton *MinimizeButton() const { return minimizeButton.Get(); }
    bool IsMinimized() const { return minimized; }

    void DrawContent() override;
    void OnFrameSetup() override;

    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseDragged(Event *ev);
    void OnLeftMouseUp(Event *ev);
    void OnMinimizePressed(Event *ev);
    void OnSizeChanged(Event *ev);
    void OnActivated(Event *ev = nullptr);

    UIPointF grabPoint;
    bool dragging = false;
    UIColorRGBA titleBarColor{0, 0, 0, 1};
    UIColorRGBA titleTextColor{0, 0, 0, 1};
    // The parts are children once the frame is set up; the tree owns them from then on and these
    // references clear themselves when the tree deletes them.
    WatchRef<UIChildSpaceWidget> childSpace;
    bool minimized = false;
    float restoreHeight = 0;
    UIPointF lastClickPoint{-20, -20};
    int lastClickTime = -20000;
    WatchRef<UIButton> closeButton;
    WatchRef<UIButton> minimizeButton;
};

class UIDialogWindow : public UIFloatingWindow {
public:
    void OnFrameSetup() override;
    void SetLinkedCvar(const char *name) override;
    void SetLabelShader(UIShaderRef *picture);
    void SetOkShader(UIShaderRef *picture);
    void SetCancelShader(UIShaderRef *picture);
    void SetOkCommand(const char *text);

    UILabel *Label() const { return label.Get(); }
    UIButton *OkButton() const { return okButton.Get(); }
    UIButton *CancelButton() const { return cancelButton.Get(); }

    WatchRef<UILabel> label;
    WatchRef<UIButton> okButton;
    WatchRef<UIButton> cancelButton;
};
