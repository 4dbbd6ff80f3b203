// UIWindowManager: the root of the widget tree and the only way input reaches widgets. It routes
// keys and characters, turns each frame's mouse state into mouse Events, keeps the focus, the
// modal widget and the mouse capture, draws the tree and the cursor, and keeps the shader cache
// and the key bindings of widget commands that widgets share.
#pragma once

#include "uilib/ui_widget.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// A key binding of a widget command; keys are -1 where none.
struct UICommandBinding {
    str command;
    int key1 = -1;
    int key2 = -1;
};

extern Event EV_Mouse_Exited;
extern Event EV_Mouse_Entered;
extern Event EV_Mouse_LeftDragged;
extern Event EV_Mouse_RightDragged;
extern Event EV_Mouse_CenterDragged;
extern Event EV_Mouse_Moved;
extern Event EV_Mouse_LeftDown;
extern Event EV_Mouse_LeftUp;
extern Event EV_Mouse_RightDown;
extern Event EV_Mouse_RightUp;
extern Event EV_Mouse_CenterDown;
extern Event EV_Mouse_CenterUp;
extern Event EV_Mouse_AnyDown;
extern Event EV_Mouse_AnyUp;

constexpr const char *UI_DEFAULT_CURSOR = "gfx/2d/mouse_arrow";

class UIWindowManager : public UIWidget {
    CLASS_PROTOTYPE(UIWindowManager);

public:
    UIWindowManager();
    ~UIWindowManager() override;

    void DestroyChildren() override;
    bool HandleKey(int key, int time) override;
    void HandleChar(int character) override;

    void ProcessMouse();
    void DrawAll();

    void SetActiveWidget(UIWidget *widget);
    // The focus follows the pointer onto a widget that takes it on entry (a button, a check box,
    // a slider, a list): only when the pointer moved there. A widget that came under a pointer at
    // rest (a window opened or a menu slid in beneath it) leaves the focus where it was put; the
    // pointer's first move over it enters it again, as a move onto it.
    void FocusEnteredWidget(UIWidget *widget);
    // True while the entry Events of a pointer at rest are sent.
    bool PointerAtRest() const { return enteringAtRest; }
    UIWidget *ActiveWidget() const { return activeWidget.Get(); }
    void ClearActiveWidget();
    void MoveFocusAway();

    void CaptureMouse(UIWidget *widget);
    UIWidget *CapturedWidget() const;
    UIWidget *HitTest(UIPointF point);
    void SendMouseEvent(UIWidget *widget, const Event &ev, UIPointF point, int buttons);

    void SetModalWidget(UIWidget *widget) { modalWidget = widget; }
    UIWidget *ModalWidget() const { return modalWidget.Get(); }

    void SetCursorShader(const char *shaderName);
    UIShaderRef *FindOrLoadShader(const char *shaderName);
    void ReloadShader(const char *shaderName);
    void ReloadAllShaders();
    int NumCachedShaders() const { return shaderCache.NumObjects(); }

    int AddCommandBinding(const char *commandText);
    str KeyNameForBinding(const char *commandText, int index, bool second, int *key1Out = nullptr,
                          int *key2Out = nullptr);
    void BindKeyToCommand(const char *commandText, int key, int index, bool second);
    int NumCommandBindings() const { return commandBindings.NumObjects(); }

    void SetupRoot(const UIFrameRect &rect, const char *fontName);

    int lastButtons = 0;
    UIPointF lastMouse;
    WatchRef<UIWidget> underMouse;
    WatchRef<UIWidget> capture;
    WatchRef<UIWidget> activeWidget;
    UIShaderRef *cursor = nullptr;
    str cursorName;
    Container<UIShaderRef *> shaderCache;
    bool destroying = false;
    WatchRef<UIWidget> modalWidget;
    Container<UICommandBinding *> commandBindings;

private:
    // Set by a Tab the manager took for itself (switching windows, moving the focus), until the
    // next key or character: the press's tab character is then not typed.
    bool tookTabKey = false;
    bool enteringAtRest = false;
    WatchRef<UIWidget> enteredAtRest;  // entered by a pointer at rest and not yet moved over
    UICommandBinding *BindingAt(int index) const;
    void CycleTopLevelFocus();
    // Name to cache entry, beside the cache's own order; looked up by std::string_view, so a
    // lookup by a C string makes no temporary std::string (a heap block at most names' length).
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, UIShaderRef *, NameHash, std::equal_to<>> shaderIndex;
};

extern UIWindowManager uiWindowManager;

// False from the start of the window manager's destruction at exit: widgets then neither send
// signals nor look for the focus (the manager is no longer whole).
bool UI_WindowManagerAlive();

// Deletes every menu and builds one per top-level container, hidden (the game UI calls it after
// reading the layout files).
void UI_CreateMenusFromLayouts();
