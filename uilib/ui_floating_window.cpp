// UIFloatingWindow: the frame, title bar and its buttons, dragging, activation and the
// client area; UIDialogWindow's label with Ok and Cancel.
#include "uilib/ui_floating_window.h"

#include "core/console/cvar.h"
#include "core/text/msec_clock.h"
#include "uilib/ui_button.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_label.h"
#include "uilib/ui_window_manager.h"

// clang-format off
Event EV_FloatingWindow_ClosePressed("floatingwindow_close_pressed", -1, nullptr, nullptr, "Signal that the window was closed");
// Raised by the minimize button and by a double click in the window; both end in
// OnMinimizePressed, which toggles the state.
Event EV_FloatingWindow_MinimizePressed("floatingwindow_minimize_pressed", -1, nullptr, nullptr, "Signal that the window was minimized");
// clang-format on


CLASS_DECLARATION(UIWidget, UIChildSpaceWidget, nullptr){
    {nullptr, nullptr},
};

CLASS_DECLARATION(UIWidget, UIFloatingWindow, nullptr){
    {&EV_Mouse_LeftDown, &UIFloatingWindow::OnLeftMouseDown},
    {&EV_Mouse_LeftDragged, &UIFloatingWindow::OnLeftMouseDragged},
    {&EV_Mouse_LeftUp, &UIFloatingWindow::OnLeftMouseUp},
    {&EV_FloatingWindow_ClosePressed, &Listener::RemoveLater},
    {&EV_FloatingWindow_MinimizePressed, &UIFloatingWindow::OnMinimizePressed},
    {&EV_Widget_SizeChanged, &UIFloatingWindow::OnSizeChanged},
    {&EV_Widget_Activated, &UIFloatingWindow::OnActivated},
    {nullptr, nullptr},
};

bool UIChildSpaceWidget::HandleKey(int key, int) { return parent ? parent->HandleKey(key, 0) : false; }

namespace {
// A part not yet placed in the tree belongs to its maker; once placed, the tree deletes it.
template <class T>
void DeleteUnplaced(WatchRef<T> &part, const UIWidget *owner) {
    T *widget = part.Get();
    // Deleting a part that is already a child would destroy it twice, since the tree deletes it as
    // well. A part that is gone already reads as null and is skipped.
    if (widget && widget->Parent() != owner) delete widget;
    part = nullptr;
}
}  // namespace

UIFloatingWindow::UIFloatingWindow() {
    // The parts are only allocated here. They get their parent, place and links in OnFrameSetup,
    // and until then the destructor is responsible for them.
    focusable = true;
    closeButton = new UIButton;
    minimizeButton = new UIButton;
    childSpace = new UIChildSpaceWidget;
}

UIFloatingWindow::~UIFloatingWindow() {
    DeleteUnplaced(minimizeButton, this);
    DeleteUnplaced(closeButton, this);
    DeleteUnplaced(childSpace, this);
}

void UIFloatingWindow::Create(UIWidget *parentWidget, const UIFrameRect &rect, const char *titleText,
                              const UIColorRGBA &barColor, const UIColorRGBA &textColor) {
    titleBarColor = barColor;
    titleTextColor = textColor;
    SetTitle(titleText ? titleText : "");
    // DrawContent paints the border and the title bar itself, so no border is asked for here.
    SetupFrame(parentWidget, rect.x, rect.y, rect.width, rect.height, BORDER_NONE, "verdana-14");
}

void UIFloatingWindow::OnFrameSetup() {
    // For a window 200 wide, the close button covers x 182 to 198 and the minimize button 164 to
    // 180. The client area starts below the 20 pixel bar and leaves 2 pixels at the left, right
    // and bottom. OnSizeChanged repeats these numbers, so both places have to change together.
    float w = frame.width, h = frame.height;
    UIButton *close = closeButton.Get();
    UIButton *minimize = minimizeButton.Get();
    UIChildSpaceWidget *client = childSpace.Get();
    if (close) {
        close->SetupFrame(this, w - 18, 2, 16, 16, -1, "marlett");
        close->SetTitle("r");
        close->Link(this, EV_Button_Pressed, EV_FloatingWindow_ClosePressed);
    }
    if (minimize) {
        minimize->SetupFrame(this, w - 36, 2, 16, 16, -1, "marlett");
        // The glyph is taken from the current state, so a repeated setup of a minimized window
        // keeps the restore sign.
        minimize->SetTitle(minimized ? "1" : "0");
        minimize->Link(this, EV_Button_Pressed, EV_FloatingWindow_MinimizePressed);
    }
    // The window listens to its own signals: this is how a resize reaches OnSizeChanged and an
    // activation reaches OnActivated.
    Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged);
    Link(this, EV_Widget_Activated, EV_Widget_Activated);
    if (client) {
        client->SetupFrame(this, 2, 20, w - 4, h - 22, BORDER_NONE, "verdana-12");
        client->SetTitle("Child space");
        client->SetFocusable(true);
    }
}

void UIFloatingWindow::DrawContent() {
    // The title colours depend on a focused child, not on the window's own focus; without one the
    // bar turns grey with black text.
    bool active = FocusedChild() != nullptr;
    UIColorRGBA fill, text, edge;
    if (active) {
        fill = titleBarColor;
        text = titleTextColor;
        edge = UIBorderShades::FromColor(titleBarColor).light;
    } else {
        fill = UIColorGrey;
        text = UIColorBlack;
        edge = {UIColorGrey.r * 2 / 3, UIColorGrey.g * 2 / 3, UIColorGrey.b * 2 / 3, UIColorGrey.a};
    }
    ApplyForegroundColor(text);
    for (UIButton *button : {closeButton.Get(), minimizeButton.Get()}) {
        if (!button) continue;
        button->ApplyForegroundColor(text);
        button->ApplyBackgroundColor(fill, true);
    }
    // The value 2 selects the border without the fill. A minimized window is only its title bar,
    // so the border is left out.
    if (!minimized) UI_DrawFramedRect(LocalBounds(), UIColorGrey, UIColorGrey, 1, 2, drawAlpha);
    float t = frame.height < UI_TITLE_BAR_HEIGHT ? frame.height : UI_TITLE_BAR_HEIGHT;
    UI_FillRect(0, 0, frame.width, t, fill, drawAlpha);
    UIBorderShades shades;
    // With one colour for all three shades the bevel loses its relief and becomes a plain outline,
    // one pixel at the left and top and two at the right and bottom.
    shades.dark = shades.darker = shades.light = edge;
    shades.base = UIColorBlack;
    UI_DrawBevel(0, 0, frame.width, t, false, shades, drawAlpha);
    PrintTitle(3, 3);
}

void UIFloatingWindow::OnLeftMouseDown(Event *ev) {
    grabPoint = MouseEventToLocal(ev);
    int now = uiFrameState.time;
    float dx = grabPoint.x - lastClickPoint.x, dy = grabPoint.y - lastClickPoint.y;
    // A double click needs less than 500 ms and at most 2 pixels of movement on each axis since
    // the last press.
    if (Msec_Since(now, lastClickTime) < UI_DOUBLE_CLICK_MSEC && dx >= -UI_DOUBLE_CLICK_SLOP && dx <= UI_DOUBLE_CLICK_SLOP &&
        dy >= -UI_DOUBLE_CLICK_SLOP && dy <= UI_DOUBLE_CLICK_SLOP) {
        ProcessEvent(new Event(EV_FloatingWindow_MinimizePressed));
        // Resetting the time keeps a third quick press from counting as another double click:
        // presses at 1000 and 1300 toggle the window, and one at 1500 only starts a new pair.
        lastClickTime = -20000;
    } else {
        lastClickTime = now;
    }
    lastClickPoint = grabPoint;
    if (grabPoint.y <= UI_TITLE_DRAG_LIMIT) {
        // The capture is paired with the release in OnLeftMouseUp, and the dragging flag tells
        // that handler whether there is one to give back.
        uiWindowManager.CaptureMouse(this);
        dragging = true;
    }
}

void UIFloatingWindow::OnLeftMouseDragged(Event *ev) {
    if (!dragging) return;
    UIPointF p = MouseEventToLocal(ev);
    // The point is relative to the window, so its distance from the grab point is the movement
    // still to make. Grabbed at x 10 with the mouse now at 14, a window at 100 moves to 104, which
    // puts the mouse back at 10.
    MoveResize({frame.x + p.x - grabPoint.x, frame.y + p.y - grabPoint.y, frame.width, frame.height});
}

void UIFloatingWindow::OnLeftMouseUp(Event *) {
    if (!dragging) return;
    uiWindowManager.CaptureMouse(nullptr);
    dragging = false;
    // After a drag the focus is handed into the client area, as on an activation.
    OnActivated();
}

void UIFloatingWindow::OnActivated(Event *) {
    // Passes the focus on only when the window has it; the first client child able to take it gets
    // it, and if there is none the focus stays where it is.
    if (!HasFocus()) return;
    UIChildSpaceWidget *client = childSpace.Get();
    if (!client) return;
    for (int i = 1; i <= client->NumChildren(); i++) {
        UIWidget *child = client->ChildAt(i);
        if (child->CanTakeFocus()) {
            uiWindowManager.SetActiveWidget(child);
            return;
        }
    }
}

void UIFloatingWindow::OnMinimizePressed(Event *) {
    UIButton *minimize = minimizeButton.Get();
    if (minimized) {
        minimized = false;
        SetSize(frame.width, restoreHeight);
        if (minimize) minimize->SetTitle("0");
    } else {
        minimized = true;
        // The height has to be saved before the resize overwrites it: a window 200 high stores
        // 200, shrinks to 20 and later returns to 200. The width is not saved, so it stays as it
        // is at the time of restoring.
        restoreHeight = frame.height;
        SetSize(frame.width, UI_TITLE_BAR_HEIGHT);
        if (minimize) minimize->SetTitle("1");
    }
    uiWindowManager.SetActiveWidget(this);
}

void UIFloatingWindow::OnSizeChanged(Event *) {
    float w = frame.width, h = frame.height;
    // A minimized window is 20 high, which would give the client area a height of -2. Returning
    // here keeps the parts at their last layout.
    if (w - 4 <= 0 || h - 22 <= 0) return;
    if (UIChildSpaceWidget *client = childSpace.Get()) client->MoveResize({2, 20, w - 4, h - 22});
    if (UIButton *close = closeButton.Get()) close->MoveResize({w - 18, 2, 16, 16});
    if (UIButton *minimize = minimizeButton.Get()) minimize->MoveResize({w - 36, 2, 16, 16});
}

// [SECTION] the dialog

namespace {
// The dialog's Ok and Cancel: Enter presses the one in focus as a click does, so the dialog is
// answered from the keyboard too (a plain button's Enter only runs its command).
class UIDialogButton : public UIButton {
public:
    bool HandleKey(int key, int time) override {
        if (key != K_ENTER && key != K_KP_ENTER) return UIButton::HandleKey(key, time);
        // The button's own action runs before the signal, because the dialog links that signal to
        // its close event.
        Activate();
        EmitSignal(EV_Button_Pressed);
        return true;
    }
};
}  // namespace

void UIDialogWindow::OnFrameSetup() {
    // The base setup comes first because it places and sizes the client area, from which the
    // layout below is computed.
    UIFloatingWindow::OnFrameSetup();
    UIChildSpaceWidget *client = childSpace.Get();
    if (!client) return;
    UIPointF size = client->GetSize();
    float cw = size.x, ch = size.y;
    // A second frame setup moves the parts it built the first time instead of building more.
    UILabel *text = label.Get();
    if (!text) label = text = new UILabel;
    text->SetupFrame(client, 0, 0, cw, ch, BORDER_NONE, "verdana-12");
    UIButton *ok = okButton.Get();
    if (!ok) okButton = ok = new UIDialogButton;
    ok->SetTitle("Ok");
    // In a client area 200 by 100 the buttons start at y 62 and end at 94, 6 pixels above the
    // bottom; Cancel spans x 130 to 194, matching the 6 pixel margin of Ok.
    ok->SetupFrame(client, 6, ch - 38, 64, 32, BORDER_3D, "verdana-12");
    UIButton *cancel = cancelButton.Get();
    if (!cancel) cancelButton = cancel = new UIDialogButton;
    cancel->SetTitle("Cancel");
    cancel->SetupFrame(client, cw - 70, ch - 38, 64, 32, BORDER_3D, "verdana-12");
    // Both answers close the window; what sets Ok apart is the command given through SetOkCommand.
    ok->Link(this, EV_Button_Pressed, EV_FloatingWindow_ClosePressed);
    cancel->Link(this, EV_Button_Pressed, EV_FloatingWindow_ClosePressed);
    if (UIButton *minimize = minimizeButton.Get()) minimize->ProcessEvent(new Event(EV_Widget_Hide));
}

void UIDialogWindow::SetLinkedCvar(const char *name) {
    // The label exists only after the frame setup, so an earlier call does nothing. The value is
    // copied once, and later changes of the variable do not reach the label.
    UILabel *text = label.Get();
    if (!text || !name) return;
    ConsoleVar *cv = UI_FindCvar(name);
    if (!cv) return;
    // The current value: a latched text waiting for a restart is not what the dialog reports.
    std::string value = cv->string ? cv->string : "";
    std::string head = value.substr(0, static_cast<size_t>(UI_DIALOG_TEXT_MAX));
    std::string result;
    size_t start = 0;
    // Each '$' becomes a line break and the last piece gets one too: "a$b" turns into two lines,
    // and an empty value into a single line break.
    for (;;) {
        size_t cut = head.find('$', start);
        result += head.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        result += "\n";
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    text->SetText(result.c_str());
}

namespace {
void SetPicture(UIWidget *widget, UIShaderRef *picture) {
    if (!widget) return;
    widget->shader = picture;
    // The title is cleared so that no words are left with the picture.
    widget->SetTitle("");
}
}  // namespace

void UIDialogWindow::SetLabelShader(UIShaderRef *picture) { SetPicture(label.Get(), picture); }
void UIDialogWindow::SetOkShader(UIShaderRef *picture) { SetPicture(okButton.Get(), picture); }
void UIDialogWindow::SetCancelShader(UIShaderRef *picture) { SetPicture(cancelButton.Get(), picture); }

void UIDialogWindow::SetOkCommand(const char *text) {
    // Before the frame setup there is no Ok button, and the command is dropped.
    if (UIButton *ok = okButton.Get()) ok->SetCommand(text ? text : "");
}
