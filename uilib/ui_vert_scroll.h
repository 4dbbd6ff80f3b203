// UIVertScroll: the vertical scroll bar. It scrolls nothing itself: its owner writes the item
// count and page size, reads the top item when it draws and calls SetTopItem for keys and the
// wheel; the bar turns presses, holds and thumb drags into a new top item and announces each
// change with scrollbar_positioned.
#pragma once

#include "uilib/ui_widget.h"

enum UIScrollPart : int {
    SCROLLPART_NONE = 0,
    SCROLLPART_UP_ARROW = 1,
    SCROLLPART_DOWN_ARROW = 2,
    SCROLLPART_THUMB = 3,
    SCROLLPART_PAGE_DOWN = 4,
    SCROLLPART_PAGE_UP = 5,
};

extern Event EV_Scrollbar_Positioned;  // scrollbar_positioned (signal, "i")
extern Event EV_Scrollbar_Scroll;      // _scrollbar_scroll ("ii")

// Width of the bar its owners place along their right edge.
constexpr float UI_SCROLLBAR_WIDTH = 16;

class UIVertScroll : public UIWidget {
    CLASS_PROTOTYPE(UIVertScroll);

public:
    UIVertScroll();

    void DrawContent() override;

    bool SetTopItem(int index);
    void AttachToParent(UIWidget *owner);
    int ItemAtY(float y) const;

    void OnMouseDown(Event *ev);
    void OnMouseUp(Event *ev);
    void OnMouseDragged(Event *ev);
    void OnMouseEntered(Event *ev);
    void OnMouseExited(Event *ev);
    void OnScroll(Event *ev);

    int itemCount = 0;
    int pageSize = 0;
    int topItem = 0;
    UITypeface glyphFont{"marlett"};
    UIScrollPart pressedPart = SCROLLPART_NONE;
    UIFrameRect thumbRect;
    int dragOffset = 0;
    int dragStartTop = 0;
    bool placed = false;
    UIColorRGBA frameColor = UIColorBlack;

private:
    void DrawArrow(float y, const char *glyph, bool pressed);
    void DrawThumb();
    // Below this height the track is too short for a thumb and presses on it are ignored.
    bool HasTrack() const;
};
