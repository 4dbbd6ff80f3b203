// UIVertScroll: clamping, drawing of arrows, thumb and page fills, hit testing, the held-press
// repetition through scheduled Events and the thumb drag.
#include "uilib/ui_vert_scroll.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>

// clang-format off
Event EV_Scrollbar_Positioned("scrollbar_positioned", -1, "i", "new_position", "Signaled when the user scrolls the view");
// The rate is a signed number of items, negative towards the top. The second argument is 0 for the
// step of the press itself and 1 for the repeats that follow.
Event EV_Scrollbar_Scroll("_scrollbar_scroll", -1, "ii", "scrollrate autorepeat", "scroll the scrollbar, at the specified rate.\nThe autorepeat is used for autoscrolling with the mouse button held down");
// clang-format on

CLASS_DECLARATION(UIWidget, UIVertScroll, nullptr){
    {&EV_Mouse_LeftDown, &UIVertScroll::OnMouseDown},
    {&EV_Mouse_LeftUp, &UIVertScroll::OnMouseUp},
    {&EV_Mouse_LeftDragged, &UIVertScroll::OnMouseDragged},
    {&EV_Mouse_Entered, &UIVertScroll::OnMouseEntered},
    {&EV_Mouse_Exited, &UIVertScroll::OnMouseExited},
    {&EV_Scrollbar_Scroll, &UIVertScroll::OnScroll},
    {nullptr, nullptr},
};

namespace {
constexpr float ARROW_HEIGHT = 16;
// How far, in pixels, the pointer may stray sideways off the bar before a thumb drag goes back to
// where it began.
constexpr float SNAP_BACK_DISTANCE = 24;
constexpr float MIN_THUMB_HEIGHT = 6;
}  // namespace

UIVertScroll::UIVertScroll() = default;

// Two 16 pixel arrows take 32, so a bar needs a height of at least 33.
bool UIVertScroll::HasTrack() const { return frame.height - 2 * ARROW_HEIGHT >= 1; }

// Returns true only when the clamped index differs from the current one; OnScroll relies on that
// to stop repeating at either end. With 100 items and a page of 10 the largest top item is 90.
bool UIVertScroll::SetTopItem(int index) {
    // The floor of 0 covers a list shorter than its page and keeps the clamp's upper bound from
    // falling below its lower one.
    int largest = std::max(0, itemCount - pageSize);
    index = std::clamp(index, 0, largest);
    if (index == topItem) return false;
    // Stored before the signal goes out, so that a receiver reading topItem sees the new position.
    topItem = index;
    Event signal(EV_Scrollbar_Positioned);
    signal.AppendInteger(topItem);
    EmitSignal(signal);
    return true;
}

void UIVertScroll::AttachToParent(UIWidget *owner) {
    UIFrameRect rect{owner->GetFrame().width - UI_SCROLLBAR_WIDTH, 0, UI_SCROLLBAR_WIDTH, owner->GetFrame().height};
    // The first call gives the bar its parent and font; later calls only follow the owner's new
    // size.
    if (!placed) {
        SetupFrame(owner, rect.x, rect.y, rect.width, rect.height, -1, "verdana-12");
        placed = true;
    } else {
        MoveResize(rect);
    }
}

// With 100 items and a track of 200 pixels, y 116 lies 100 pixels into the track and gives item
// 50. A y over an arrow gives a result outside the list, which SetTopItem clamps.
int UIVertScroll::ItemAtY(float y) const {
    float track = frame.height - 2 * ARROW_HEIGHT;
    if (track <= 0) return 0;
    return UI_FloatToInt(static_cast<float>(itemCount) * (y - ARROW_HEIGHT) / track);
}

// [SECTION] drawing

void UIVertScroll::DrawArrow(float y, const char *glyph, bool pressed) {
    UIFrameRect box{0, y, frame.width, ARROW_HEIGHT};
    UIColorRGBA fill = backgroundColor;
    UIColorRGBA glyphColor = foregroundColor;
    bool scrolls = itemCount > pageSize;
    if (!scrolls) {
        glyphColor = borderShades.dark;
    } else if (pressed) {
        fill = borderShades.dark;
        glyphColor = borderShades.light;
        if (backgroundColor.r == 0 && backgroundColor.g == 0 && backgroundColor.b == 0) glyphColor = UIColorGrey;
    }
    UI_DrawFramedRect(box, fill, frameColor, 1, 3, drawAlpha);
    if (scrolls) UI_DrawEtchedFrame(box, pressed, borderShades, 1, drawAlpha);
    glyphFont.SetColor(glyphColor);
    glyphFont.PrintAligned(box, 0, 1, glyph);
}

void UIVertScroll::DrawThumb() {
    float track = frame.height - 2 * ARROW_HEIGHT;
    // 100 items, a page of 10 and a track of 200 give a thumb 20 high; at top item 90 it starts at
    // 180 and ends exactly at the track's end.
    float height = static_cast<float>(pageSize) * track / static_cast<float>(itemCount);
    if (height < MIN_THUMB_HEIGHT) height = MIN_THUMB_HEIGHT;
    float y = static_cast<float>(topItem) * track / static_cast<float>(itemCount);
    UIColorRGBA color = UIColorDarkGrey;
    if (pressedPart == SCROLLPART_THUMB) {
        color.r = std::max(0.0f, color.r - 0.25f);
        color.g = std::max(0.0f, color.g - 0.25f);
        color.b = std::max(0.0f, color.b - 0.25f);
        color.a += 1;
    }
    // A thumb raised to the minimum height can overrun the track: with 1000 items, a page of 10
    // and top item 990 it starts at 198 and would end at 204, so it is moved up to 194.
    if (y + height > track) y -= y + height - track;
    y += ARROW_HEIGHT;
    UIFrameRect thumb{0, y, frame.width, height};
    UI_DrawFramedRect(thumb, color, frameColor, 1, 3, drawAlpha);
    UI_DrawEtchedFrame(thumb, false, UIBorderShades::FromColor(color), 1, drawAlpha);
    // OnMouseDown tests presses against this rectangle, so hits follow the thumb as last drawn,
    // with one extra pixel above and below.
    thumbRect = {thumb.x - 1, thumb.y - 1, thumb.width - 2, thumb.height + 2};
    if (pressedPart == SCROLLPART_PAGE_UP)
        UI_FillRect(0, 17, frame.width, thumbRect.y - 17, borderShades.dark, drawAlpha);
    else if (pressedPart == SCROLLPART_PAGE_DOWN) {
        float top = thumbRect.y + thumbRect.height;
        UI_FillRect(0, top, frame.width, frame.height - 17 - top, borderShades.dark, drawAlpha);
    }
}

void UIVertScroll::DrawContent() {
    UI_DrawFramedRect(LocalBounds(), backgroundColor, frameColor, 1, 3, drawAlpha);
    DrawArrow(0, "5", pressedPart == SCROLLPART_UP_ARROW);
    DrawArrow(frame.height - ARROW_HEIGHT, "6", pressedPart == SCROLLPART_DOWN_ARROW);
    // A bar too short for a track has no thumb (its size would divide by the track length).
    if (itemCount > pageSize && HasTrack()) DrawThumb();
}

// [SECTION] input

void UIVertScroll::OnMouseDown(Event *ev) {
    UIPointF p = MouseEventToLocal(ev);
    pressedPart = SCROLLPART_NONE;
    // A list that fits its page has nothing to scroll, so its presses end here with no part
    // marked.
    if (p.x < 0 || p.x > frame.width || p.y < 0 || p.y > frame.height || itemCount <= pageSize) return;
    int rate = 0;
    if (p.y < ARROW_HEIGHT) {
        pressedPart = SCROLLPART_UP_ARROW, rate = -1;
    } else if (p.y > frame.height - ARROW_HEIGHT) {
        pressedPart = SCROLLPART_DOWN_ARROW, rate = 1;
    } else if (!HasTrack()) {
        return;
    } else if (p.y < thumbRect.y) {
        pressedPart = SCROLLPART_PAGE_UP, rate = -pageSize;
    } else if (p.y < thumbRect.y + thumbRect.height) {
        pressedPart = SCROLLPART_THUMB;
        dragStartTop = topItem;
        // Keeps the thumb from jumping to the pointer. With top item 30 and item 33 under the
        // press the offset is -3, so dragging to item 43 gives top item 40.
        dragOffset = topItem - ItemAtY(p.y);
        uiWindowManager.CaptureMouse(this);
        return;
    } else {
        pressedPart = SCROLLPART_PAGE_DOWN, rate = pageSize;
    }
    if (rate == 0) return;
    // A repeat left from an earlier press would otherwise run beside the new one and double the
    // speed.
    UnscheduleEvents(EV_Scrollbar_Scroll);
    Event *scroll = new Event(EV_Scrollbar_Scroll);
    scroll->AppendInteger(rate);
    scroll->AppendInteger(0);
    ScheduleEvent(scroll, 0, 0);
    uiWindowManager.CaptureMouse(this);
}

void UIVertScroll::OnScroll(Event *ev) {
    int rate = ev->GetInteger(1);
    int autorepeat = ev->GetInteger(2);
    // At the end of the list nothing changes, so no further step is scheduled and the repetition
    // dies out.
    if (!SetTopItem(topItem + rate)) return;
    Event *next = new Event(EV_Scrollbar_Scroll);
    next->AppendInteger(rate);
    next->AppendInteger(1);
    // The first repeat waits 0.2 and the later ones 0.1, so a short click moves one step while a
    // held button speeds up.
    ScheduleEvent(next, autorepeat ? 0.1f : 0.2f, 0);
}

void UIVertScroll::OnMouseDragged(Event *ev) {
    if (pressedPart != SCROLLPART_THUMB) return;
    UIPointF p = MouseEventToLocal(ev);
    // On a bar 16 wide, x from -24 to 40 keeps dragging.
    if (p.x >= -SNAP_BACK_DISTANCE && p.x <= frame.width + SNAP_BACK_DISTANCE)
        SetTopItem(ItemAtY(p.y) + dragOffset);
    else
        SetTopItem(dragStartTop);
}

void UIVertScroll::OnMouseUp(Event *) {
    // A held arrow or page press repeats until this removes its pending step.
    UnscheduleEvents(EV_Scrollbar_Scroll);
    // Released only if this bar holds the capture, so that another widget's capture is left alone.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
    pressedPart = SCROLLPART_NONE;
}

void UIVertScroll::OnMouseEntered(Event *) { uiWindowManager.FocusEnteredWidget(this); }

void UIVertScroll::OnMouseExited(Event *) {}
