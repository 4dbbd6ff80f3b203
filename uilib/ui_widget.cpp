// UIWidget: defaults, the Events every widget answers, the tree and the order of destruction.
// Geometry, drawing and motion are in ui_widget_draw.cpp.
#include "uilib/ui_widget.h"

#include "uilib/ui_container.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <cmath>
#include <cstring>

// clang-format off
Event EV_Widget_Destroyed("widget_destroyed", -1, nullptr, nullptr, "Specifies that the widget has been destroyed.");
Event EV_Widget_SizeChanged("size_changed", -1, nullptr, nullptr, "Specifies that the size of the widget has changed.");
Event EV_Widget_FrameChanged("frame_changed", -1, nullptr, nullptr, "Specifies that the frame has changed.");
Event EV_Widget_OriginChanged("origin_changed", -1, nullptr, nullptr, "Specifies that the origin f the widget has changed.");
Event EV_Widget_Activated("activated", -1, nullptr, nullptr, "Signals that the widget has been activated.");
Event EV_Widget_Deactivated("deactivated", -1, nullptr, nullptr, "Signals that the widget has been deactivated.");
Event EV_Widget_Hide("hide", -1, nullptr, nullptr, "Hides the widget.");
Event EV_Widget_Enable("enable", -1, nullptr, nullptr, "enable the widget.");
Event EV_Widget_Disable("disable", -1, nullptr, nullptr, "enable the widget.");
Event EV_Widget_Realign("realign_widget", -1, nullptr, nullptr, "Specifies that the widget has been realigned.");
Event EV_Widget_Draw("draw_widget", -1, nullptr, nullptr, "Draw the widget.");
Event EV_Widget_Size("size", -1, "ffff", "x y width height", "Set the size of the widget");
// Both this and size are answered by EvRect, so size sets the position as well as the extent.
Event EV_Widget_Rect("rect", -1, "ffff", "x y width height", "Set the rect of the widget");
Event EV_Widget_Name("name", -1, "s", "name", "Set the name of the widget");
Event EV_Widget_Title("title", -1, "s", "title", "Set the title of the widget to be displayed in the center of it");
Event EV_Widget_Font("font", -1, "s", "title", "Set the font of the widget");
Event EV_Widget_BgColor("bgcolor", -1, "ffff", "red green blue alpha", "Set the background color of the widget");
Event EV_Widget_FgColor("fgcolor", -1, "ffff", "red green blue alpha", "Set the foreground color of the widget");
Event EV_Widget_BorderStyle("borderstyle", -1, "s", "style", "Set the borderstyle of the widget(NONE, 3D_BORDER, INDENT_BORDER) ");
Event EV_Widget_BorderColor("bordercolor", -1, "ffff", "red green blue alpha", "Set the border color of the widget");
Event EV_Widget_Shader("shader", -1, "s", "shaderName", "Set the shader to draw on the background of the widget");
Event EV_Widget_TileShader("tileshader", -1, "s", "shaderName", "Set the shader to draw tiled on the background of the widget");
Event EV_Widget_HoverShader("hovershader", -1, "s", "shaderName", "Set the shader to on the background of the widget when the mouse is over the widget");
Event EV_Widget_FadeIn("fadein", -1, "f", "fadetime", "Set the amount of time it takes for the widget to fade in");
Event EV_Widget_StopSound("stopsound", -1, "s", "soundName", "Set the sound to be played when the widget stops moving");
Event EV_Widget_ClickSound("clicksound", -1, "s", "soundName", "Set the sound to be played when the widget is clicked");
Event EV_Widget_Stretch("stretch", -1, "s", "stretchdir", "Set the widget to be stretched horizontally or vertically across the screen");
Event EV_Widget_InitData("initdata", -1, "s", "datastring", "Set the linkcvar to be initialized to this value");
Event EV_Widget_Direction("direction", -1, "sF", "direction time", "Set the direction the widget will appear from on the screen\n(from_top, from_bottom, from_left, or from_right)\nTime is specified to determine how fast the widget will scroll in\n");
Event EV_Widget_Align("align", -1, "s", "alignment", "Set the side of the screen to align the widget(left right top bottom)");
Event EV_Widget_StuffCommand("stuffcommand", -1, "s", "command", "Set the command to be stuffed when the widget is clicked");
Event EV_Widget_LinkCvar("linkcvar", -1, "s", "cvarname", "Set the cvar that will be updated when the widget is changed");
Event EV_Widget_NoParentClip("noparentclip", -1, nullptr, nullptr, "Set the widget to not be clipped by the parent widget");
Event EV_Widget_NoParentAdjust("noparentadjust", -1, nullptr, nullptr, "Set the widget to not be adjusted by the parent widget");
Event EV_Widget_HideCommand("hidecommand", -1, "s", "command", "Set a command to be executed when the widget is hidden");
Event EV_Widget_ShowCommand("showcommand", -1, "s", "command", "Set a command to be executed when the widget is shown");
Event EV_Widget_OrderNumber("ordernumber", -1, "d", "num", "Set the order the widget should be activated in");
Event EV_Widget_AliasCache("aliascache", -1, "ssSSSSSS", "alias realPath arg1 arg2 arg3 arg4 arg5 arg6", "Create an alias to the specified path and cache the resource");
// clang-format on

CLASS_DECLARATION(USignal, UIWidget, nullptr){
    {&EV_Widget_Hide, &UIWidget::EvHide},
    {&EV_Widget_Enable, &UIWidget::EvEnable},
    {&EV_Widget_Disable, &UIWidget::EvDisable},
    {&EV_Widget_Size, &UIWidget::EvRect},
    {&EV_Widget_Rect, &UIWidget::EvRect},
    {&EV_Widget_Name, &UIWidget::EvName},
    {&EV_Widget_Title, &UIWidget::EvTitle},
    {&EV_Widget_Font, &UIWidget::EvFont},
    {&EV_Widget_BgColor, &UIWidget::EvBgColor},
    {&EV_Widget_FgColor, &UIWidget::EvFgColor},
    {&EV_Widget_BorderStyle, &UIWidget::EvBorderStyle},
    {&EV_Widget_BorderColor, &UIWidget::EvBorderColor},
    {&EV_Widget_Shader, &UIWidget::EvShader},
    {&EV_Widget_TileShader, &UIWidget::EvTileShader},
    {&EV_Widget_HoverShader, &UIWidget::EvHoverShader},
    {&EV_Widget_FadeIn, &UIWidget::EvFadeIn},
    {&EV_Widget_StopSound, &UIWidget::EvStopSound},
    {&EV_Widget_ClickSound, &UIWidget::EvClickSound},
    {&EV_Widget_Stretch, &UIWidget::EvStretch},
    {&EV_Widget_InitData, &UIWidget::EvInitData},
    {&EV_Widget_Direction, &UIWidget::EvDirection},
    {&EV_Widget_Align, &UIWidget::EvAlign},
    {&EV_Widget_StuffCommand, &UIWidget::EvStuffCommand},
    {&EV_Widget_LinkCvar, &UIWidget::EvLinkCvar},
    {&EV_Widget_NoParentClip, &UIWidget::EvNoParentClip},
    {&EV_Widget_NoParentAdjust, &UIWidget::EvNoParentAdjust},
    {&EV_Widget_HideCommand, &UIWidget::EvHideCommand},
    {&EV_Widget_ShowCommand, &UIWidget::EvShowCommand},
    {&EV_Widget_OrderNumber, &UIWidget::EvOrderNumber},
    {&EV_Widget_AliasCache, &UIWidget::EvAliasCache},
    {nullptr, nullptr},
};

// The comparison ignores case. An unknown word gives MOTION_NONE, so a misspelt direction clears
// the one set before when EvDirection passes it on.
int UI_MotionDirectionOf(const char *word) {
    if (!str::icmp(word, "from_left")) return MOTION_FROM_LEFT;
    if (!str::icmp(word, "from_right")) return MOTION_FROM_RIGHT;
    if (!str::icmp(word, "from_bottom")) return MOTION_FROM_BOTTOM;
    if (!str::icmp(word, "from_top")) return MOTION_FROM_TOP;
    return MOTION_NONE;
}

namespace {

// Reads n float arguments; false when one is not a finite number, so that a bad layout number
// leaves the property as it was.
bool ReadFiniteFloats(Event *ev, int n, float *out) {
    for (int i = 0; i < n; i++) {
        // Event arguments count from 1, the output array from 0.
        out[i] = ev->GetFloat(i + 1);
        // Earlier elements may already be written at this point, so a caller may use the array
        // only after a true result.
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

// A show or hide command: the arguments joined by a blank and ended by a line feed, so that one
// command never runs into the next one in the command buffer.
str JoinCommand(Event *ev) {
    // The arguments "exec" and "menu.cfg" become "exec menu.cfg" and a line feed; no arguments at
    // all give a lone line feed.
    str text;
    for (int i = 1; i <= ev->NumArgs(); i++) {
        if (i > 1) text += " ";
        text += ev->GetString(i);
    }
    if (text.length() == 0 || text[text.length() - 1] != '\n') text += "\n";
    return text;
}

}  // namespace

const str &UI_EmptyText() {
    // Built on the first call, so it is ready even for a widget constructed during static
    // initialisation, and since it is not destroyed it also outlasts widgets that go at exit.
    static const str *empty = new str();  // never freed: widgets made at any time share it
    return *empty;
}

UIWidget::UIWidget() { borderShades = UIBorderShades::FromColor(backgroundColor); }

// The order matters: focus goes first, then the children while this widget is still in the tree,
// then the link to the parent, and the destroyed signal last. Receivers of that signal meet a
// widget without children, parent or font, whose derived parts have already been destroyed.
UIWidget::~UIWidget() {
    // Makes CanTakeFocus refuse this widget, so the search for a new focus below cannot settle on
    // it again.
    dying = true;
    if (HasFocus()) uiWindowManager.MoveFocusAway();
    DeleteChildren();
    // Takes the widget out of the parent's list, which would otherwise keep a dangling pointer.
    if (parent) parent->RemoveChild(this);
    parent = nullptr;
    delete font;
    font = nullptr;
    EmitSignal(EV_Widget_Destroyed);
    // The command lists hold strings allocated by AddShowCommand and AddHideCommand, and this
    // widget owns them.
    for (int i = 1; i <= showCommands.NumObjects(); i++) delete showCommands.ObjectAt(i);
    for (int i = 1; i <= hideCommands.NumObjects(); i++) delete hideCommands.ObjectAt(i);
}

void UIWidget::DeleteChildren() {
    // Each child's destructor calls RemoveChild on this widget and so shortens the list; the loop
    // therefore rereads the last entry instead of counting. Deleting from the end lets
    // RemoveChild, which also searches from there, find the child at once.
    while (children.NumObjects() > 0) {
        UIWidget *child = children.ObjectAt(children.NumObjects());
        delete child;  // leaves this list in its destructor
        // A child that failed to leave would otherwise be deleted again.
        if (children.NumObjects() > 0 && children.ObjectAt(children.NumObjects()) == child)
            children.RemoveObjectAt(children.NumObjects());
    }
}

// [SECTION] virtual operations

void UIWidget::DrawContent() {}
void UIWidget::OnFrameSetup() {}

// Empties the widget without deleting it. Unlike DeleteChildren it calls the virtual
// DestroyChildren on each child while that child is still a complete object, so overrides run down
// the whole branch before the deletes.
void UIWidget::DestroyChildren() {
    if (HasFocus()) uiWindowManager.MoveFocusAway();
    while (children.NumObjects() > 0) {
        UIWidget *child = children.ObjectAt(children.NumObjects());
        child->DestroyChildren();
        delete child;
        if (children.NumObjects() > 0 && children.ObjectAt(children.NumObjects()) == child)
            children.RemoveObjectAt(children.NumObjects());
    }
    // The widget lives on without a font: TextHeight then answers 16 and PrintTitle draws nothing
    // until SetFont is called.
    delete font;
    font = nullptr;
}

void UIWidget::SetupFrame(UIWidget *parentWidget, float x, float y, float width, float height, int border,
                          const char *fontName) {
    // A border of -1 keeps the current style, which is what UIVertScroll passes.
    if (border != -1) borderStyle = border;
    MoveResize({x, y, width, height});
    // A widget given no parent goes under the window manager. The manager itself is excepted,
    // because it cannot be its own child.
    if (parentWidget)
        SetParent(parentWidget);
    else if (this != &uiWindowManager)
        SetParent(&uiWindowManager);
    // Remembers the position as laid out, apart from the frame, which may move later; EvRect
    // updates it in the same way.
    homeOrigin = {x, y};
    SetFont(fontName);
    // Called last, so that an override finds the frame, parent and font in place. UIStatusBar
    // depends on it: it links to its parent and aligns to the parent's size here.
    OnFrameSetup();
}

// Without deriveBorder the border keeps its shades, so a colour set through bordercolor survives
// the change of background.
void UIWidget::ApplyBackgroundColor(const UIColorRGBA &color, bool deriveBorder) {
    backgroundColor = color;
    if (deriveBorder) borderShades = UIBorderShades::FromColor(color);
}

void UIWidget::ApplyForegroundColor(const UIColorRGBA &color) { foregroundColor = color; }
void UIWidget::ApplyAlpha(float value) { alpha = value; }
bool UIWidget::HandleKey(int, int) { return false; }
void UIWidget::HandleChar(int) {}
void UIWidget::SyncLinkedCvar() {}
void UIWidget::ReadLinkedCvar() {}
void UIWidget::SetLinkedCvar(const char *cvarName) { linkCvarName = cvarName; }

// Once the window manager is gone or being torn down no signal goes out, since receivers may
// already be half destroyed. The liveness test must come first, as the second one reads the
// manager.
bool UIWidget::EmitSignal(const Event &signal) {
    if (!UI_WindowManagerAlive() || uiWindowManager.destroying) return false;
    return Emit(signal);
}

// [SECTION] tree

void UIWidget::SetParent(UIWidget *widget) {
    // Leaves the old parent first, so passing null simply detaches the widget.
    if (parent) parent->RemoveChild(this);
    parent = nullptr;
    if (widget) widget->AddChild(this);
    // Recomputed after the move because the widget now sits in a different parent, or in none.
    UpdateGeometry();
}

// A widget is a child exactly when its parent is this widget: AddChild and RemoveChild keep the
// parent pointer in step with the list, so the test needs no search.
bool UIWidget::AddChild(UIWidget *widget) {
    // Refusing null, the widget itself and a present child keeps the list free of duplicates and
    // of a direct loop.
    if (!widget || widget == this || widget->parent == this) return false;
    // A widget is in one list at a time; staying in the old one would have it deleted by two
    // parents.
    if (widget->parent) widget->parent->RemoveChild(widget);
    widget->parent = this;
    int layer = widget->flags & (WF_KEEP_BEHIND | WF_KEEP_IN_FRONT);
    // Read before the append, while the last entry is still the former front child.
    int previousLayer = children.NumObjects() > 0
                            ? children.ObjectAt(children.NumObjects())->flags & (WF_KEEP_BEHIND | WF_KEEP_IN_FRONT)
                            : 0;
    children.Append(widget);
    // The list runs from keep-behind through normal to keep-in-front. A newcomer of the same layer
    // as the last child is already in order, so sorting is needed only when the two differ, as
    // with a normal widget added after a keep-in-front one.
    if (children.NumObjects() > 1 && layer != previousLayer) SortChildLayers();
    return true;
}

bool UIWidget::RemoveChild(UIWidget *widget) {
    if (!widget) return false;
    if (widget->parent != this) return false;
    // From the front end: children leave last first when their parent is deleted.
    int index = children.NumObjects();
    while (index >= 1 && children.ObjectAt(index) != widget) index--;
    if (!index) return false;
    children.RemoveObjectAt(index);
    // Cleared together with the list entry, which holds up the rule that AddChild's and this
    // method's parent tests rely on.
    widget->parent = nullptr;
    return true;
}

// Container indices start at 1, and the first child is the one furthest back.
UIWidget *UIWidget::ChildHead() const { return children.NumObjects() ? children.ObjectAt(1) : nullptr; }

// An index of 0 means the widget is not a child here; that and the last child both give null.
UIWidget *UIWidget::ChildAfter(const UIWidget *child) const {
    int index = children.IndexOfObject(const_cast<UIWidget *>(child));
    return index && index < children.NumObjects() ? children.ObjectAt(index + 1) : nullptr;
}

UIWidget *UIWidget::ChildBefore(const UIWidget *child) const {
    int index = children.IndexOfObject(const_cast<UIWidget *>(child));
    // One test covers both a widget that is not found (0) and the first child (1).
    return index > 1 ? children.ObjectAt(index - 1) : nullptr;
}

UIWidget *UIWidget::PrevSibling() const { return parent ? parent->ChildBefore(this) : nullptr; }

// The front-most child of the parent other than this widget. When this widget is itself in front,
// the one behind it is returned, or null for an only child.
UIWidget *UIWidget::TopmostSibling() const {
    if (!parent || parent->children.NumObjects() == 0) return nullptr;
    UIWidget *top = parent->children.ObjectAt(parent->children.NumObjects());
    return top == this ? parent->ChildBefore(this) : top;
}

UIWidget *UIWidget::FindSibling(const char *siblingName) const {
    // Runs from front to back, so of several widgets with the same name the front-most wins. The
    // parent needs no test in the loop, because without one the first step is already null.
    for (UIWidget *w = TopmostSibling(); w; w = parent->ChildBefore(w))
        if (!str::cmp(w->name, siblingName)) return w;
    return nullptr;
}

// Moves the widget to the front of its own layer, not past a higher one. Raising A in the list A,
// B, F, where F is kept in front, first gives B, F, A and after sorting B, A, F.
void UIWidget::Raise() {
    if (!parent || parent->children.NumObjects() < 2) return;
    int index = parent->children.IndexOfObject(this);
    if (!index || index == parent->children.NumObjects()) return;
    parent->children.RemoveObjectAt(index);
    // Taken after the removal, so it is the front-most of the others; the list held at least two,
    // so it exists.
    UIWidget *neighbour = parent->children.ObjectAt(parent->children.NumObjects());
    parent->children.Append(this);
    int mask = WF_KEEP_BEHIND | WF_KEEP_IN_FRONT;
    if ((flags & mask) != (neighbour->flags & mask)) parent->SortChildLayers();
}

// Raises each ancestor within its own parent too, since a widget in front of its siblings can
// still be covered through a window further back.
void UIWidget::RaiseWindowChain() {
    for (UIWidget *w = this; w && w != &uiWindowManager; w = w->parent) w->Raise();
}

// The two layer flags exclude each other, so keeping behind drops keep-in-front. Turning it off
// clears only the behind flag and does not bring the other one back.
void UIWidget::SetKeepBehind(bool keep) {
    int before = flags;
    if (keep)
        flags = (flags | WF_KEEP_BEHIND) & ~WF_KEEP_IN_FRONT;
    else
        flags &= ~WF_KEEP_BEHIND;
    if (flags != before && parent) parent->SortChildLayers();
}

// Collects the children in three passes, one for each layer, which keeps the order within a layer.
// N1, F, B, N2 becomes B, N1, N2, F, with B kept behind and F kept in front.
void UIWidget::SortChildLayers() {
    Container<UIWidget *> sorted;
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 1; i <= children.NumObjects(); i++) {
            UIWidget *w = children.ObjectAt(i);
            int group = (w->flags & WF_KEEP_BEHIND) ? 0 : (w->flags & WF_KEEP_IN_FRONT) ? 2 : 1;
            if (group == pass) sorted.Append(w);
        }
    }
    children = sorted;
}

void UIWidget::SetVisible(bool show) {
    // Set before the focus is moved, so that CanTakeFocus already answers false for this widget
    // and everything below it.
    visible = show;
    if (!show && UI_WindowManagerAlive()) {
        UIWidget *active = uiWindowManager.ActiveWidget();
        // Walks up from the focused widget, so hiding a window also takes the focus from a button
        // deep inside it.
        for (UIWidget *w = active; w; w = w->parent)
            if (w == this) {
                uiWindowManager.MoveFocusAway();
                // The focus has moved, so the rest of the old chain no longer matters.
                break;
            }
    }
}

// Also makes the whole branch visible, including children that had been hidden one by one.
void UIWidget::Enable() {
    visible = true;
    enabled = true;
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->Enable();
}

void UIWidget::Disable() {
    // The hiding goes through a scheduled Event with no delay while enabled is cleared at once, so
    // the widget can still be marked visible when this returns. Each child schedules its own hide
    // through the recursion.
    ScheduleEvent(EV_Widget_Hide, 0.0f, 0);
    enabled = false;
    for (int i = 1; i <= children.NumObjects(); i++) children.ObjectAt(i)->Disable();
}

// One hidden ancestor is enough to refuse the focus, even if the widget's own flag says visible.
bool UIWidget::CanTakeFocus() const {
    if (!focusable || dying) return false;
    for (const UIWidget *w = this; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

// The liveness test comes first because destructors ask this too, and a widget may be destroyed
// after the manager.
bool UIWidget::HasFocus() const { return UI_WindowManagerAlive() && uiWindowManager.ActiveWidget() == this; }

// Gives the direct child whose branch holds the focus, not the focused widget itself. For a
// focused button inside a panel inside a window, the window answers the panel, the panel answers
// the button, and the button answers itself.
UIWidget *UIWidget::FocusedChild() {
    if (HasFocus()) return this;
    for (int i = 1; i <= children.NumObjects(); i++)
        if (children.ObjectAt(i)->FocusedChild()) return children.ObjectAt(i);
    return nullptr;
}

// Climbs to the ancestor directly under the window manager. The result is null for a branch not
// attached to the manager and for the manager itself, so callers must test it.
UIWidget *UIWidget::TopLevel() {
    UIWidget *w = this;
    while (w && w->parent != &uiWindowManager) w = w->parent;
    return w;
}

void UIWidget::NoteFocusOrder() {
    UIWidget *top = TopLevel();
    if (!top) return;
    // The class record is checked before the cast because a top-level widget need not be a
    // container; for other classes nothing is noted.
    if (ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, top->GetClassRecord()))
        static_cast<UIWidgetContainer *>(top)->NoteOrderOf(this);
}

// [SECTION] accessors

void UIWidget::SetFont(const char *fontName) {
    // Loaded before the old one goes: a drop error inside the load leaves the old font in place.
    UITypeface *loaded = new UITypeface(fontName);
    delete font;
    font = loaded;
}

// Falls back to 16 without a font, so layout code still gets a usable line height.
int UIWidget::TextHeight() const { return font ? font->Height() : 16; }

void UIWidget::PrintTitle(float x, float y) {
    if (!font) return;
    font->SetColor(foregroundColor);
    font->Print(x, y, title);
}

// The new string belongs to the list until the destructor deletes it. The text should end in a
// line feed, as JoinCommand ensures for the Event handlers, or it would run into the next command.
void UIWidget::AddShowCommand(const char *text) { showCommands.Append(new str(text)); }
void UIWidget::AddHideCommand(const char *text) { hideCommands.Append(new str(text)); }

// Adds the texts to the command buffer in the order they were given.
void UIWidget::RunShowCommands() {
    for (int i = 1; i <= showCommands.NumObjects(); i++) uiImports.Cbuf_AddText(*showCommands.ObjectAt(i));
}

void UIWidget::RunHideCommands() {
    for (int i = 1; i <= hideCommands.NumObjects(); i++) uiImports.Cbuf_AddText(*hideCommands.ObjectAt(i));
}

// [SECTION] Event handlers

void UIWidget::EvHide(Event *) { SetVisible(false); }
void UIWidget::EvEnable(Event *) { Enable(); }
void UIWidget::EvDisable(Event *) { Disable(); }

void UIWidget::EvRect(Event *ev) {
    if (ev->NumArgs() != 4) return;
    float v[4];
    // One bad number rejects the whole rectangle, so no half-updated frame arises.
    if (!ReadFiniteFloats(ev, 4, v)) return;
    MoveResize({v[0], v[1], v[2], v[3]});
    homeOrigin = {v[0], v[1]};
}

void UIWidget::EvName(Event *ev) { SetName(ev->GetString(1)); }
void UIWidget::EvTitle(Event *ev) { SetTitle(ev->GetString(1)); }
void UIWidget::EvFont(Event *ev) { SetFont(ev->GetString(1)); }

void UIWidget::EvBgColor(Event *ev) {
    float v[4];
    // Derives the border shades anew, so a bordercolor meant to last has to come after bgcolor.
    if (ReadFiniteFloats(ev, 4, v)) ApplyBackgroundColor({v[0], v[1], v[2], v[3]}, true);
}

void UIWidget::EvFgColor(Event *ev) {
    float v[4];
    if (ReadFiniteFloats(ev, 4, v)) ApplyForegroundColor({v[0], v[1], v[2], v[3]});
}

// An unknown word leaves the style as it was.
void UIWidget::EvBorderStyle(Event *ev) {
    str style = ev->GetString(1);
    if (!style.icmp("NONE")) borderStyle = BORDER_NONE;
    else if (!style.icmp("3D_BORDER")) borderStyle = BORDER_3D;
    else if (!style.icmp("INDENT_BORDER")) borderStyle = BORDER_INDENT;
}

void UIWidget::EvBorderColor(Event *ev) {
    float v[4];
    if (ReadFiniteFloats(ev, 4, v)) borderShades = UIBorderShades::FromColor({v[0], v[1], v[2], v[3]});
}

void UIWidget::EvShader(Event *ev) {
    shader = uiWindowManager.FindOrLoadShader(ev->GetString(1));
    // shader and tileshader share one picture field and differ only in this flag, so whichever
    // comes last decides both the picture and the way it is drawn.
    flags &= ~WF_TILE_SHADER;
}

void UIWidget::EvTileShader(Event *ev) {
    shader = uiWindowManager.FindOrLoadShader(ev->GetString(1));
    flags |= WF_TILE_SHADER;
}

void UIWidget::EvHoverShader(Event *ev) { hoverShader = uiWindowManager.FindOrLoadShader(ev->GetString(1)); }

void UIWidget::EvFadeIn(Event *ev) {
    float t;
    if (!ReadFiniteFloats(ev, 1, &t)) return;
    fadeTime = t;
    // The fade time also serves as the motion time if none is set. A time from an earlier
    // direction is kept, and one from a later direction replaces this value.
    if (motionTime == 0) motionTime = t;
}

void UIWidget::EvStopSound(Event *ev) {
    stopSound = ev->GetString(1);
    // Registered as soon as it is named, not at the moment it is to be heard.
    uiImports.S_RegisterSfx(stopSound);
}

void UIWidget::EvClickSound(Event *ev) {
    clickSound = ev->GetString(1);
    uiImports.S_RegisterSfx(clickSound);
}

void UIWidget::EvStretch(Event *ev) {
    str word = ev->GetString(1);
    // The flags add up over several Events: vertical followed by horizontal equals both.
    if (!word.icmp("vertical")) flags |= WF_STRETCH_VERTICAL;
    else if (!word.icmp("horizontal")) flags |= WF_STRETCH_HORIZONTAL;
    else if (!word.icmp("both")) flags |= WF_STRETCH_VERTICAL | WF_STRETCH_HORIZONTAL;
    // Set whatever the word was, since a widget stretched across the screen must not be held to
    // its parent's bounds.
    flags |= WF_NO_PARENT_CLIP | WF_NO_PARENT_ADJUST;
}

void UIWidget::EvInitData(Event *ev) {
    // The value goes straight into the linked cvar, so linkcvar has to come before initdata;
    // without a link the data is dropped.
    if (linkCvarName.length() == 0) return;
    uiImports.UI_SetCvar(linkCvarName, ev->GetString(1));
}

void UIWidget::EvDirection(Event *ev) {
    SetDirection(UI_MotionDirectionOf(ev->GetString(1)));
    // The time is optional, and a missing or non-finite one leaves the motion time alone.
    if (ev->NumArgs() >= 2) {
        float t = ev->GetFloat(2);
        if (std::isfinite(t)) motionTime = t;
    }
    // A widget on its way in from a screen edge can lie outside its parent, whose clipping would
    // cut it off.
    flags |= WF_NO_PARENT_CLIP;
}

void UIWidget::EvAlign(Event *ev) {
    // Takes several words at once, so "right bottom" sets both flags. Unknown words are skipped,
    // and flags from earlier Events stay set.
    for (int i = 1; i <= ev->NumArgs(); i++) {
        str word = ev->GetString(i);
        if (!word.icmp("left")) alignFlags |= WA_LEFT;
        else if (!word.icmp("right")) alignFlags |= WA_RIGHT;
        else if (!word.icmp("top")) alignFlags |= WA_TOP;
        else if (!word.icmp("bottom")) alignFlags |= WA_BOTTOM;
        else if (!word.icmp("centerx")) alignFlags |= WA_CENTERX;
        else if (!word.icmp("centery")) alignFlags |= WA_CENTERY;
    }
    // Ordinary widgets align to the screen and so leave the parent's clipping and adjustment;
    // widget containers keep both.
    if (!ClassRecordDerivesFrom(&UIWidgetContainer::classRecord, GetClassRecord()))
        flags |= WF_NO_PARENT_CLIP | WF_NO_PARENT_ADJUST;
}

void UIWidget::EvStuffCommand(Event *ev) { SetCommand(ev->GetString(1)); }
void UIWidget::EvLinkCvar(Event *ev) { SetLinkedCvar(ev->GetString(1)); }
void UIWidget::EvNoParentClip(Event *) { flags |= WF_NO_PARENT_CLIP; }
void UIWidget::EvNoParentAdjust(Event *) { flags |= WF_NO_PARENT_ADJUST; }
void UIWidget::EvHideCommand(Event *ev) { AddHideCommand(JoinCommand(ev)); }
void UIWidget::EvShowCommand(Event *ev) { AddShowCommand(JoinCommand(ev)); }
void UIWidget::EvOrderNumber(Event *ev) { orderNumber = ev->GetInteger(1); }

void UIWidget::EvAliasCache(Event *ev) {
    // An alias needs at least a name and a path; the parameters are optional.
    if (ev->NumArgs() < 2) return;
    str realPath = ev->GetString(2);
    str parameters;
    // Each parameter is followed by a blank, the last one included: "a" and "b" give "a b ".
    for (int i = 3; i <= ev->NumArgs(); i++) {
        parameters += ev->GetString(i);
        parameters += " ";
    }
    uiImports.Alias_GlobalAdd(ev->GetString(1), realPath, parameters);
    // Sounds are registered by their real path, not by the alias. The extension is looked for
    // anywhere in the path and in lower case only.
    if (strstr(realPath, ".wav") || strstr(realPath, ".mp3")) uiImports.S_RegisterSfx(realPath);
}
