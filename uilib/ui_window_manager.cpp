// The window manager: key routing, mouse Events, focus, capture, drawing with the cursor, the
// shader cache and widget-command key bindings.
#include "uilib/ui_window_manager.h"

#include "uilib/ui_container.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_menu.h"

// clang-format off
Event EV_Mouse_Exited("mouse_exited", -1, "ffi", "xpos ypos buttons", "Mouse exiting a widget event");
// The mouse events share one argument list, x, y and the button bits, in the order SendMouseEvent
// appends them; MouseEventToLocal relies on x and y being arguments 1 and 2.
Event EV_Mouse_Entered("mouse_entered", -1, "ffi", "xpos ypos buttons", "Mouse entered a widget event");
Event EV_Mouse_LeftDragged("left_mousedragged", -1, "ffi", "xpos ypos buttons", "Mouse was moved in a widget with the left button down");
Event EV_Mouse_RightDragged("right_mousedragged", -1, "ffi", "xpos ypos buttons", "Mouse was moved in a widget with the right button down");
Event EV_Mouse_CenterDragged("center_mousedragged", -1, "ffi", "xpos ypos buttons", "Mouse was moved in a widget with the center button down");
Event EV_Mouse_Moved("mouse_moved", -1, "ffi", "xpos ypos buttons", "Mouse was moved in a widget with no buttons down");
Event EV_Mouse_LeftDown("left_mouse_down", -1, "ffi", "xpos ypos buttons", "Left mouse button has been pressed down");
Event EV_Mouse_LeftUp("left_mouse_up", -1, "ffi", "xpos ypos buttons", "Left mouse button has been released");
Event EV_Mouse_RightDown("right_mouse_down", -1, "ffi", "xpos ypos buttons", "Right mouse button has been pressed down");
Event EV_Mouse_RightUp("right_mouse_up", -1, "ffi", "xpos ypos buttons", "Right mouse button has been released");
Event EV_Mouse_CenterDown("center_mouse_down", -1, "ffi", "xpos ypos buttons", "Center mouse button has been pressed down");
Event EV_Mouse_CenterUp("center_mouse_up", -1, "ffi", "xpos ypos buttons", "Center mouse button has been released");
Event EV_Mouse_AnyDown("any_mouse_down", -1, "ffi", "xpos ypos buttons", "Any mouse button has been pressed");
Event EV_Mouse_AnyUp("any_mouse_up", -1, "ffi", "xpos ypos buttons", "Any mouse button has been released");
// clang-format on

CLASS_DECLARATION(UIWidget, UIWindowManager, nullptr){
    {nullptr, nullptr},
};

namespace {
// Constant-initialised, so it already reads false before the manager's constructor has run,
// whatever the order in which global objects are built.
bool managerAlive = false;
}

UIWindowManager uiWindowManager;

bool UI_WindowManagerAlive() { return managerAlive; }

namespace {
enum : int { BUTTON_LEFT = 1, BUTTON_RIGHT = 2, BUTTON_CENTER = 4 };
}

UIWindowManager::UIWindowManager() {
    borderStyle = BORDER_NONE;
    // Capturing itself is how the manager says that no widget holds the mouse; HitTest and
    // CapturedWidget both compare against this.
    capture = this;
    managerAlive = true;
}

UIWindowManager::~UIWindowManager() {
    // Both flags change before anything is freed, and the UIWidget destructor runs only after this
    // body, so code reached from there already sees the manager as gone.
    destroying = true;
    managerAlive = false;
    for (int i = shaderCache.NumObjects(); i >= 1; i--) delete shaderCache.ObjectAt(i);
    for (int i = commandBindings.NumObjects(); i >= 1; i--) delete commandBindings.ObjectAt(i);
}

void UIWindowManager::DestroyChildren() {
    // The shader entries go before the children do, so a child's destructor must not read through
    // its shader or hoverShader pointer.
    for (int i = shaderCache.NumObjects(); i >= 1; i--) delete shaderCache.ObjectAt(i);
    shaderCache.FreeStorage();
    // The index points at the entries just deleted. Left filled, it would make FindOrLoadShader
    // hand out freed memory.
    shaderIndex.clear();
    cursor = nullptr;
    for (int i = commandBindings.NumObjects(); i >= 1; i--) delete commandBindings.ObjectAt(i);
    commandBindings.FreeStorage();
    UIWidget::DestroyChildren();
    // Cached pointers into the freed cache must not survive a later start.
    cursorName = "";
    modalWidget = nullptr;
    // A button still held across the restart then counts as newly pressed in the next
    // ProcessMouse.
    lastButtons = 0;
}

// [SECTION] keys

void UIWindowManager::CycleTopLevelFocus() {
    UIWidget *focused = ActiveWidget();
    UIWidget *current = focused ? focused->TopLevel() : nullptr;
    auto qualifies = [](UIWidget *w) { return !(w->flags & WF_KEEP_BEHIND) && w->CanTakeFocus(); };
    // The search starts behind the current window and wraps around. With four windows and the
    // second one current, the order is 3, 4, 1. With no current window it starts at 1. If none
    // qualifies, the focus stays where it is.
    int start = current ? children.IndexOfObject(current) + 1 : 1;
    for (int i = start; i <= children.NumObjects(); i++)
        if (qualifies(children.ObjectAt(i))) {
            SetActiveWidget(children.ObjectAt(i));
            return;
        }
    for (int i = 1; i <= children.NumObjects() && children.ObjectAt(i) != current; i++)
        if (qualifies(children.ObjectAt(i))) {
            SetActiveWidget(children.ObjectAt(i));
            return;
        }
}

bool UIWindowManager::HandleKey(int key, int time) {
    // Cleared on each key press, so a Tab taken earlier cannot swallow the character of a later
    // one.
    tookTabKey = false;
    if (key == K_TAB && uiImports.UI_IsKeyDown(K_CTRL)) {
        CycleTopLevelFocus();
        // The same press also arrives as a tab character: it switched windows and types nothing.
        tookTabKey = true;
        return true;
    }
    if (UIWidget *modal = ModalWidget()) {
        // The modal widget's answer is ignored: while it is up, keys stop here whether it used
        // them or not, and neither the focused widget nor the arrow navigation sees them.
        modal->HandleKey(key, time);
        return true;
    }
    UIWidget *focused = ActiveWidget();
    if (!focused) return true;
    // The key handler may delete the focused widget, so it is watched and checked again before its
    // top-level window is looked up.
    WatchRef<UIWidget> watched(focused);
    if (focused->HandleKey(key, time)) return true;
    // An arrow or Tab the focused widget left alone moves the focus through its menu's order
    // (Shift+Tab backwards), so a menu works with the keyboard alone.
    bool tab = key == K_TAB;
    bool back = key == K_UPARROW || (tab && uiImports.UI_IsKeyDown(K_SHIFT));
    if (key != K_UPARROW && key != K_DOWNARROW && !tab) return true;
    if (!watched) return true;
    UIWidget *top = watched->TopLevel();
    // The class record is checked first because the static_cast is only valid for a
    // UIWidgetContainer or a class derived from it.
    if (top && ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, top->GetClassRecord())) {
        auto *container = static_cast<UIWidgetContainer *>(top);
        UIWidget *next = back ? container->PrevInOrder() : container->NextInOrder();
        if (next) SetActiveWidget(next);
        // The press's tab character must not reach the widget the focus went to.
        tookTabKey = tab;
    }
    return true;
}

void UIWindowManager::HandleChar(int character) {
    bool switchedWindows = tookTabKey && character == K_TAB;
    // The flag covers one character. It is cleared whatever arrives, so only a tab that comes as
    // the next character is dropped.
    tookTabKey = false;
    if (switchedWindows) return;
    if (UIWidget *focused = ActiveWidget()) focused->HandleChar(character);
}

// [SECTION] mouse

void UIWindowManager::CaptureMouse(UIWidget *widget) { capture = widget ? widget : this; }

UIWidget *UIWindowManager::CapturedWidget() const {
    UIWidget *w = capture.Get();
    return w == this ? nullptr : w;
}

UIWidget *UIWindowManager::HitTest(UIPointF point) {
    if (!capture) capture = this;
    // A capturing widget gets the mouse wherever the pointer is, even outside its own frame. An
    // empty capture has just been set back to the manager, which means the normal search by
    // position.
    if (capture.Get() != this) return capture.Get();
    for (int i = children.NumObjects(); i >= 1; i--)
        if (UIWidget *hit = children.ObjectAt(i)->WidgetAtPoint(point)) return hit;
    return this;
}

void UIWindowManager::SendMouseEvent(UIWidget *widget, const Event &ev, UIPointF point, int buttons) {
    // With no widget given, as when the one last under the mouse is gone, the event goes to the
    // capture holder, which is the manager itself when nothing is captured.
    if (!widget) widget = capture.Get();
    if (!widget || !widget->IsEnabled()) return;
    // The events passed in are shared globals, so the arguments go onto a copy; appended to the
    // original, they would pile up with each send.
    Event *copy = new Event(ev);
    copy->AppendFloat(point.x);
    copy->AppendFloat(point.y);
    copy->AppendInteger(buttons);
    widget->ProcessEvent(copy);
}

void UIWindowManager::ProcessMouse() {
    UIPointF pos{static_cast<float>(uiFrameState.mouseX), static_cast<float>(uiFrameState.mouseY)};
    int buttons = uiFrameState.mouseButtons;
    // A modal widget is the target for the whole screen, ahead of any capture.
    UIWidget *hit = ModalWidget() ? ModalWidget() : HitTest(pos);
    WatchRef<UIWidget> target(hit);
    // A receiver may delete the target; what it would still have received is dropped.
    auto send = [&](const Event &ev) {
        if (target) SendMouseEvent(target.Get(), ev, pos, buttons);
    };
    bool moved = pos.x != lastMouse.x || pos.y != lastMouse.y;
    if (hit != underMouse.Get()) {
        // This flag is true only while the exit and enter events below are being delivered.
        // FocusEnteredWidget reads it to tell a pointer that moved onto a widget from a widget
        // that appeared under a resting pointer.
        enteringAtRest = !moved;
        enteredAtRest = enteringAtRest ? hit : nullptr;
        SendMouseEvent(underMouse.Get(), EV_Mouse_Exited, pos, buttons);
        send(EV_Mouse_Entered);
        enteringAtRest = false;
    } else if (moved && enteredAtRest && enteredAtRest.Get() == hit) {
        // The pointer's first move over a widget that came under it at rest enters it.
        enteredAtRest = nullptr;
        send(EV_Mouse_Entered);
    }
    if (moved) {
        // A drag needs the button down in both this frame and the last. With left held before and
        // left and right held now, 1 & 3 leaves 1, so only a left drag is sent.
        int held = buttons & lastButtons;
        if (held & BUTTON_LEFT) send(EV_Mouse_LeftDragged);
        if (held & BUTTON_RIGHT) send(EV_Mouse_RightDragged);
        if (held & BUTTON_CENTER) send(EV_Mouse_CenterDragged);
        if (!buttons) send(EV_Mouse_Moved);
    }
    // The exclusive or keeps the bits that differ. Going from left (1) to right (2) gives 3, so
    // the left release and the right press are both reported in one frame.
    int changed = buttons ^ lastButtons;
    if (changed & BUTTON_LEFT) {
        if (buttons & BUTTON_LEFT) {
            uiImports.UI_CatchKeys();
            // Focus moves before the press is delivered, so the widget's handler already finds the
            // focus settled.
            if (target) SetActiveWidget(target.Get());
            send(EV_Mouse_LeftDown);
        } else {
            send(EV_Mouse_LeftUp);
        }
    }
    if (changed & BUTTON_RIGHT) send((buttons & BUTTON_RIGHT) ? EV_Mouse_RightDown : EV_Mouse_RightUp);
    if (changed & BUTTON_CENTER) send((buttons & BUTTON_CENTER) ? EV_Mouse_CenterDown : EV_Mouse_CenterUp);
    if (changed) {
        send(EV_Mouse_AnyDown);
        send(EV_Mouse_AnyUp);
    }
    lastMouse = pos;
    lastButtons = buttons;
    // Stored through the watched reference: if a receiver deleted the target, this becomes empty
    // and the next frame enters whatever lies there then.
    underMouse = target.Get();
    if (!cursor) SetCursorShader(UI_DEFAULT_CURSOR);
}

// [SECTION] focus

void UIWindowManager::SetActiveWidget(UIWidget *widget) {
    // Climbs from the given widget to the nearest one that is enabled and can take focus, so a
    // click on a plain label can focus the panel around it. Reaching the manager or the widget
    // already active changes nothing.
    UIWidget *w = widget;
    while (w && w != this && !(w->CanTakeFocus() && w->IsEnabled())) w = w->Parent();
    if (!w || w == this || w == ActiveWidget()) return;
    WatchRef<UIWidget> next(w);
    if (UIWidget *old = ActiveWidget()) {
        WatchRef<UIWidget> oldRef(old);
        // The old widget stops being active before it is told, so its handler finds no active
        // widget. If that handler gives the focus to another widget, that choice stands and this
        // call ends.
        activeWidget = nullptr;
        old->EmitSignal(EV_Widget_Deactivated);
        if (oldRef) oldRef->highlighted = false;
        if (ActiveWidget()) return;
    }
    // The handler of the old widget may also have deleted the new one.
    if (!next) return;
    activeWidget = next.Get();
    next->highlighted = true;
    next->NoteFocusOrder();
    next->RaiseWindowChain();
    // The signal comes last because its handler may delete the widget; nothing touches it
    // afterwards.
    next->EmitSignal(EV_Widget_Activated);
}

void UIWindowManager::FocusEnteredWidget(UIWidget *widget) {
    // A widget that appears under a resting pointer does not take the focus from the keyboard.
    // ProcessMouse sends the enter event again on the pointer's first move, and that one gets
    // through.
    if (!enteringAtRest) SetActiveWidget(widget);
}

void UIWindowManager::ClearActiveWidget() {
    UIWidget *old = ActiveWidget();
    if (!old) return;
    activeWidget = nullptr;
    old->EmitSignal(EV_Widget_Deactivated);
}

void UIWindowManager::MoveFocusAway() {
    UIWidget *p = ActiveWidget();
    if (!p) return;
    // Looks for the nearest replacement, level by level. With siblings A, B, C, D and C losing the
    // focus, the order is B, A, then D; after that the search repeats among the parent's siblings.
    // The children of a dying parent are passed over because they are about to go with it.
    while (p->Parent()) {
        UIWidget *par = p->Parent();
        if (!par->IsDying()) {
            for (UIWidget *s = par->ChildBefore(p); s; s = par->ChildBefore(s))
                if (s->CanTakeFocus()) {
                    SetActiveWidget(s);
                    return;
                }
            for (int i = par->NumChildren(); i >= 1 && par->ChildAt(i) != p; i--)
                if (par->ChildAt(i)->CanTakeFocus()) {
                    SetActiveWidget(par->ChildAt(i));
                    return;
                }
        }
        p = par;
    }
    ClearActiveWidget();
}

// [SECTION] drawing

void UIWindowManager::DrawAll() {
    Render(frame, 1.0f);
    if (!cursor || !uiFrameState.menuMouse) return;
    SetCursorShader(cursorName);
    // The widgets drawn above left the window and scissor set to their own, so the manager's
    // region and a plain white are set again before the cursor is drawn in screen coordinates.
    SetDrawRegion();
    const float white[4] = {1, 1, 1, 1};
    uiImports.RE_SetDrawColor(white);
    float x = static_cast<float>(uiFrameState.mouseX), y = static_cast<float>(uiFrameState.mouseY);
    uiImports.RE_DrawPicStretched(x, y, 0, 0, 0, 0, 1, 1, cursor ? cursor->handle : 0);
    if (!font) return;
    font->SetColor(UIColorWhite);
    if (UI_CvarInteger("ui_drawcoords", 0)) {
        // Two ints of up to 11 characters, the colon and the end mark need 24 bytes, so the text
        // always fits.
        char text[32];
        snprintf(text, sizeof text, "%d:%d", uiFrameState.mouseX, uiFrameState.mouseY);
        font->Print(x + 10, y - 10, text);
    }
}

void UIWindowManager::SetupRoot(const UIFrameRect &rect, const char *fontName) {
    MoveResize(rect);
    SetFont(fontName);
}

// [SECTION] shaders

void UIWindowManager::SetCursorShader(const char *shaderName) {
    UIShaderRef *entry = FindOrLoadShader(shaderName);
    if (!entry) {
        uiImports.Com_Print("Could not register shader '%s'\n", shaderName ? shaderName : "");
        return;
    }
    cursor = entry;
    // DrawAll passes cursorName itself; comparing the addresses keeps the string from being
    // assigned from its own buffer.
    if (cursorName.c_str() != shaderName) cursorName = shaderName;
}

UIShaderRef *UIWindowManager::FindOrLoadShader(const char *shaderName) {
    if (!shaderName) return nullptr;
    auto it = shaderIndex.find(std::string_view(shaderName));
    if (it != shaderIndex.end()) return it->second;
    // Entries are allocated singly, so the pointers widgets hold stay valid while the cache grows.
    // The entry goes into both the list, which is used for deleting, and the index, which is used
    // for lookup; the two must stay in step.
    auto *entry = new UIShaderRef;
    entry->name = shaderName;
    entry->handle = uiImports.RE_RegisterShaderUnmipped(shaderName);
    shaderCache.Append(entry);
    shaderIndex.emplace(shaderName, entry);
    return entry;
}

void UIWindowManager::ReloadShader(const char *shaderName) {
    if (!shaderName) return;
    auto it = shaderIndex.find(std::string_view(shaderName));
    if (it == shaderIndex.end()) {
        FindOrLoadShader(shaderName);
        return;
    }
    // Only the handle inside the existing entry is replaced, so widgets that point at the entry
    // draw with the new shader without being told.
    it->second->handle = uiImports.RE_RegisterShaderRefresh(shaderName);
}

void UIWindowManager::ReloadAllShaders() {
    for (int i = 1; i <= shaderCache.NumObjects(); i++) {
        UIShaderRef *entry = shaderCache.ObjectAt(i);
        entry->handle = uiImports.RE_RegisterShaderUnmipped(entry->name);
    }
}

// [SECTION] widget-command bindings

int UIWindowManager::AddCommandBinding(const char *commandText) {
    for (int i = 1; i <= commandBindings.NumObjects(); i++)
        if (!str::cmp(commandBindings.ObjectAt(i)->command, commandText)) return i;
    auto *binding = new UICommandBinding;
    binding->command = commandText;
    uiImports.CL_KeysForCommand(commandText, &binding->key1, &binding->key2);
    return commandBindings.Append(binding);
}

// An index below 1 is treated like one past the end: no entry.
UICommandBinding *UIWindowManager::BindingAt(int index) const {
    if (index < 1 || index > commandBindings.NumObjects()) return nullptr;
    return commandBindings.ObjectAt(index);
}

str UIWindowManager::KeyNameForBinding(const char *commandText, int index, bool second, int *key1Out, int *key2Out) {
    UICommandBinding *b = BindingAt(index);
    if (!b || str::cmp(b->command, commandText)) return "Invalid Command";
    // An empty slot makes the client be asked again, so a key bound elsewhere in the meantime
    // shows up here.
    if (b->key1 < 0 || b->key2 < 0) uiImports.CL_KeysForCommand(commandText, &b->key1, &b->key2);
    // Each stored key is checked against the client's table and dropped if it now does something
    // else. The second key is checked first because it may move up: a stale key1 with a valid key2
    // of 13 ends as key1 13 and key2 -1.
    if (b->key2 != -1 && str::cmp(uiImports.CL_KeyBinding(b->key2), commandText)) b->key2 = -1;
    if (b->key1 != -1 && str::cmp(uiImports.CL_KeyBinding(b->key1), commandText)) {
        if (b->key2 != -1) {
            b->key1 = b->key2;
            b->key2 = -1;
        } else {
            b->key1 = -1;
        }
    }
    if (key1Out) *key1Out = b->key1;
    if (key2Out) *key2Out = b->key2;
    int key = second ? b->key2 : b->key1;
    if (key == -1) return "None";
    return uiImports.CL_KeyNameForNumber(key);
}

void UIWindowManager::BindKeyToCommand(const char *commandText, int key, int index, bool second) {
    UICommandBinding *b = BindingAt(index);
    if (!b) return;
    if (commandText[0] && str::cmp(commandText, b->command)) {
        ReportWarning("UIWindowManager::BindKeyToCommand", "Invalid bind command '%s' for widget command '%s' \n",
                      commandText, b->command.c_str());
        return;
    }
    // -1 marks an empty slot: it is never handed to the client's key table, neither to unbind nor
    // to bind.
    if (key < 0) return;
    auto unbind = [](int k) {
        if (k >= 0) uiImports.CL_BindKey(k, "");
    };
    // An empty command only unbinds the key. The stored slots stay as they are until
    // KeyNameForBinding compares them with the client's table.
    if (!commandText[0]) {
        unbind(key);
        return;
    }
    if (!second) {
        if (b->key1 == key) return;
        // The second key becomes the first. With slots 10 and 20 and a new first key of 20, both
        // are unbound, the slots become 20 and -1, and the last line binds 20 again.
        if (b->key2 == key) {
            unbind(b->key1);
            unbind(b->key2);
            b->key1 = key;
            b->key2 = -1;
        } else {
            unbind(b->key1);
            b->key1 = key;
        }
    } else {
        if (b->key2 == key) return;
        if (b->key1 == key) {
            unbind(b->key2);
            return;
        }
        unbind(b->key2);
        b->key2 = key;
    }
    uiImports.CL_BindKey(key, commandText);
}

// [SECTION] menus from layouts

void UI_CreateMenusFromLayouts() {
    // Old menus go first, so running this again does not leave two menus for one container.
    uiMenuManager.DeleteAllMenus();
    for (int i = 1; i <= uiWindowManager.NumChildren(); i++) {
        UIWidget *child = uiWindowManager.ChildAt(i);
        // Children of other classes get no menu; the check also makes the cast below valid.
        if (!ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, child->GetClassRecord())) continue;
        auto *container = static_cast<UIWidgetContainer *>(child);
        Menu *menu = new Menu(container->Name());
        menu->fullscreen = container->fullscreen;
        menu->vidMode = container->vidmode;
        menu->AddContainer(container);
        menu->ConcealWidgets();
    }
}
