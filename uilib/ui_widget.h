// UIWidget: the base of every widget. A USignal, so every property is set by a named Event (the
// layout files build widgets line by line) and every change it announces is a signal. Widgets
// form one tree under the window manager; a widget owns its children, its typeface and its
// command texts, never its shaders (the window manager's cache) or its parent.
#pragma once

#include "core/text/str.h"
#include "uilib/ui_color.h"
#include "uilib/ui_signal.h"

// The empty text a widget's texts start as. Copies share its buffer until one is written, so the
// texts a widget never sets (most of them, for most widgets) cost no allocation.
const str &UI_EmptyText();

// Entry of the window manager's shader cache; widgets point at entries, never free them.
struct UIShaderRef {
    str name;
    UIShaderHandle handle = 0;
};

// Bits of UIWidget::flags.
enum : int {
    WF_STRETCH_VERTICAL = 1,
    WF_STRETCH_HORIZONTAL = 2,
    WF_NO_PARENT_CLIP = 4,
    WF_TILE_SHADER = 8,
    WF_KEEP_BEHIND = 16,
    WF_KEEP_IN_FRONT = 32,
    WF_NO_PARENT_ADJUST = 64,
};

// Bits of UIWidget::alignFlags.
enum : int {
    WA_LEFT = 1,
    WA_RIGHT = 2,
    WA_TOP = 8,
    WA_BOTTOM = 16,
    WA_CENTERX = 32,
    WA_CENTERY = 64,
};

enum : int {
    BORDER_NONE = 0,
    BORDER_3D = 1,
    BORDER_INDENT = 2,
    BORDER_FRAME = 3,  // two pixels in the base shade, set only by code
};

enum : int {
    MOTION_NONE = 0,
    MOTION_FROM_LEFT = 1,
    MOTION_FROM_RIGHT = 2,
    MOTION_FROM_BOTTOM = 3,
    MOTION_FROM_TOP = 4,
};

// Direction code of a slide word ("from_left" ...), 0 for any other word; case is ignored.
int UI_MotionDirectionOf(const char *word);

extern Event EV_Widget_Destroyed;     // widget_destroyed (signal)
extern Event EV_Widget_SizeChanged;   // size_changed (signal)
extern Event EV_Widget_FrameChanged;  // frame_changed (signal)
extern Event EV_Widget_OriginChanged;
extern Event EV_Widget_Activated;    // activated (signal)
extern Event EV_Widget_Deactivated;  // deactivated (signal)
extern Event EV_Widget_Hide;
extern Event EV_Widget_Enable;
extern Event EV_Widget_Disable;
extern Event EV_Widget_Realign;
extern Event EV_Widget_Draw;
extern Event EV_Widget_Size;
extern Event EV_Widget_Rect;
extern Event EV_Widget_Name;
extern Event EV_Widget_Title;
extern Event EV_Widget_Font;
extern Event EV_Widget_BgColor;
extern Event EV_Widget_FgColor;
extern Event EV_Widget_BorderStyle;
extern Event EV_Widget_BorderColor;
extern Event EV_Widget_Shader;
extern Event EV_Widget_TileShader;
extern Event EV_Widget_HoverShader;
extern Event EV_Widget_FadeIn;
extern Event EV_Widget_StopSound;
extern Event EV_Widget_ClickSound;
extern Event EV_Widget_Stretch;
extern Event EV_Widget_InitData;
extern Event EV_Widget_Direction;
extern Event EV_Widget_Align;
extern Event EV_Widget_StuffCommand;
extern Event EV_Widget_LinkCvar;
extern Event EV_Widget_NoParentClip;
extern Event EV_Widget_NoParentAdjust;
extern Event EV_Widget_HideCommand;
extern Event EV_Widget_ShowCommand;
extern Event EV_Widget_OrderNumber;
extern Event EV_Widget_AliasCache;

class UIWidget : public USignal {
    CLASS_PROTOTYPE(UIWidget);

public:
    UIWidget();
    ~UIWidget() override;

    // [SECTION] virtual operations, in slot order after the class record and the destructor
    virtual void DrawContent();
    virtual void OnFrameSetup();
    virtual void ApplyScreenAlignment();
    virtual void DestroyChildren();
    virtual void SetupFrame(UIWidget *parentWidget, float x, float y, float width, float height, int border,
                            const char *fontName);
    virtual void ApplyBackgroundColor(const UIColorRGBA &color, bool deriveBorder);
    virtual void ApplyForegroundColor(const UIColorRGBA &color);
    virtual void ApplyAlpha(float value);
    virtual bool HandleKey(int key, int time);
    virtual void HandleChar(int character);
    virtual void SyncLinkedCvar();
    virtual void ReadLinkedCvar();
    virtual void SetLinkedCvar(const char *name);
    virtual void OnScreenResized();

    // [SECTION] signals
    bool EmitSignal(const Event &signal);

    // [SECTION] tree
    void SetParent(UIWidget *widget);
    bool AddChild(UIWidget *widget);
    bool RemoveChild(UIWidget *widget);
    UIWidget *Parent() const { return parent; }
    UIWidget *ChildHead() const;
    UIWidget *ChildAfter(const UIWidget *child) const;
    UIWidget *ChildBefore(const UIWidget *child) const;
    UIWidget *PrevSibling() const;
    UIWidget *TopmostSibling() const;
    UIWidget *FindSibling(const char *siblingName) const;
    int NumChildren() const { return children.NumObjects(); }
    UIWidget *ChildAt(int n) const { return children.ObjectAt(n); }
    void Raise();
    void RaiseWindowChain();
    void SetKeepBehind(bool keep);
    void SortChildLayers();
    void SetVisible(bool show);
    bool IsVisible() const { return visible; }
    void Enable();
    void Disable();
    bool IsEnabled() const { return enabled; }
    bool CanTakeFocus() const;
    void SetFocusable(bool value) { focusable = value; }
    bool HasFocus() const;
    UIWidget *FocusedChild();
    void NoteFocusOrder();
    // The ancestor (or this widget) whose parent is the window manager; null outside the tree.
    UIWidget *TopLevel();
    bool IsDying() const { return dying; }

    // [SECTION] accessors
    void SetName(const char *text) { name = text; }
    const str &Name() const { return name; }
    void SetTitle(const char *text) { title = text; }
    void SetCommand(const char *text) { command = text; }
    void SetFont(const char *fontName);
    void SetBorderStyle(int style) { borderStyle = style; }
    void SetBorderShades(const UIBorderShades &shades) { borderShades = shades; }
    const UIColorRGBA &GetBackgroundColor() const { return backgroundColor; }
    void SetDirection(int code) { direction = motionDirection = code; }
    float MotionTime() const { return motionTime; }
    void SetMotionTime(float seconds) { motionTime = seconds; }
    int TextHeight() const;
    void PrintTitle(float x, float y);
    void AddShowCommand(const char *text);
    void AddHideCommand(const char *text);
    void RunShowCommands();
    void RunHideCommands();

    // [SECTION] geometry, drawing, motion
    void MoveResize(const UIFrameRect &rect);
    void SetSize(float width, float height);
    const UIFrameRect &GetFrame() const { return frame; }
    UIPointF GetSize() const { return {frame.width, frame.height}; }
    UIFrameRect LocalBounds() const { return {0, 0, frame.width, frame.height}; }
    UIPointF GlobalToLocal(UIPointF point) const;
    UIPointF MouseEventToLocal(Event *ev) const;
    UIWidget *WidgetAtPoint(UIPointF point);
    void UpdateGeometry();
    void SetDrawRegion();
    void Render(const UIFrameRect &parentRect, float parentAlpha);
    void StartMotion(bool outward);
    void UpdateMotion();

    // [SECTION] Event handlers
    void EvHide(Event *ev);
    void EvEnable(Event *ev);
    void EvDisable(Event *ev);
    void EvRect(Event *ev);
    void EvName(Event *ev);
    void EvTitle(Event *ev);
    void EvFont(Event *ev);
    void EvBgColor(Event *ev);
    void EvFgColor(Event *ev);
    void EvBorderStyle(Event *ev);
    void EvBorderColor(Event *ev);
    void EvShader(Event *ev);
    void EvTileShader(Event *ev);
    void EvHoverShader(Event *ev);
    void EvFadeIn(Event *ev);
    void EvStopSound(Event *ev);
    void EvClickSound(Event *ev);
    void EvStretch(Event *ev);
    void EvInitData(Event *ev);
    void EvDirection(Event *ev);
    void EvAlign(Event *ev);
    void EvStuffCommand(Event *ev);
    void EvLinkCvar(Event *ev);
    void EvNoParentClip(Event *ev);
    void EvNoParentAdjust(Event *ev);
    void EvHideCommand(Event *ev);
    void EvShowCommand(Event *ev);
    void EvOrderNumber(Event *ev);
    void EvAliasCache(Event *ev);

    // [SECTION] fields, in declaration order
    UIFrameRect frame{6, 6, 100, 13};
    UIPointF homeOrigin;
    UIPointF globalOrigin;
    UIPointF globalSize;
    UIPointF childOrigin;
    UIFrameRect clipRect;
    UIColorRGBA backgroundColor = UIColorGrey;
    UIColorRGBA foregroundColor = UIColorWhite;
    UIBorderShades borderShades;
    int borderStyle = BORDER_INDENT;
    bool visible = true;
    bool enabled = true;
    UITypeface *font = nullptr;
    UIWidget *parent = nullptr;
    Container<UIWidget *> children;
    str name = UI_EmptyText();
    bool focusable = false;
    str linkCvarName = UI_EmptyText();
    str savedCvarValue = UI_EmptyText();
    str command = UI_EmptyText();
    Container<str *> showCommands;
    Container<str *> hideCommands;
    str title = UI_EmptyText();
    float indentX = 10;
    float indentY = 5;
    UIShaderRef *shader = nullptr;
    UIShaderRef *hoverShader = nullptr;
    bool highlighted = false;
    int motionDirection = MOTION_NONE;
    int direction = MOTION_NONE;
    int motionOutward = 0;
    int motionStartMsec = 0;  // frame time (ms) the motion began
    float fadeTime = 0;
    float alpha = 1;
    float drawAlpha = 1;
    float motionTime = 0;
    str stopSound = UI_EmptyText();
    str clickSound = UI_EmptyText();
    int alignFlags = 0;
    int flags = 0;
    bool dying = false;
    int orderNumber = 0;

protected:
    // Deletes the children, last first.
    void DeleteChildren();
    // The position a slide in starts from (and a slide out ends at) for the current direction.
    UIFrameRect MotionEdgeFrame() const;
    void AlignedFrame(UIFrameRect &rect) const;
};
