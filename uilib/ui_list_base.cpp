// UIListBase: selection with its signal, keeping the selection in view, the key table and the
// scroll bar, made once however often the frame is set up.
#include "uilib/ui_list_base.h"
#include "core/text/msec_clock.h"

#include <algorithm>
#include <cmath>

// clang-format off
Event EV_ListBase_ItemSelected("listbase_item_selected", -1, "i", "index", "Signaled when an item is selected");
Event EV_ListBase_ItemDoubleClicked("listbase_item_doubleclicked", -1, "i", "index", "Signaled when an item is double clicked");
// clang-format on

CLASS_DECLARATION(UIWidget, UIListBase, nullptr){
    {nullptr, nullptr},
};

// Any miss, even one that fails only on row or distance, overwrites the stored click, so the
// present click becomes the possible first half of the next pair.
bool UIClickTracker::Click(int time, int index, float x, float y) {
    if (Msec_Since(time, lastClickTime) < 500 && index == lastClickIndex && std::fabs(x - lastClickX) <= 2 &&
        std::fabs(y - lastClickY) <= 2) {
        // Zero instead of the present time keeps a third quick click from matching: clicks at
        // 1000, 1300 and 1500 ms on one row give false, true, false, as 1500 - 0 is not under 500.
        lastClickTime = 0;
        return true;
    }
    lastClickTime = time;
    lastClickIndex = index;
    lastClickX = x;
    lastClickY = y;
    return false;
}

UIListBase::UIListBase() { SetFocusable(true); }

void UIListBase::OnFrameSetup() {
    // A frame set up again (a menu shown again, a layout line repeated) keeps its one bar.
    UIVertScroll *bar = scrollBar.Get();
    if (!bar) {
        bar = new UIVertScroll;
        scrollBar = bar;
    }
    bar->SetupFrame(this, frame.width - UI_SCROLLBAR_WIDTH, 0, UI_SCROLLBAR_WIDTH, frame.height, -1, "verdana-12");
    bar->topItem = 0;
}

void UIListBase::SelectItem(int index) {
    int n = ItemCount();
    if (n == 0) {
        selectedIndex = 0;
        return;
    }
    if (index != selectedIndex) {
        // Anything below 1 becomes 1 and anything past the end becomes the last row, so callers
        // can pass plain offsets. With 5 items and the fifth selected, Down asks for 6, gets 5
        // back and sends no signal.
        int value = std::max(std::min(index, n), 1);
        if (value != selectedIndex) {
            selectedIndex = value;
            Event signal(EV_ListBase_ItemSelected);
            signal.AppendInteger(selectedIndex);
            EmitSignal(signal);
        }
    }
    // Reached even when the selection stays the same, so picking the current row again scrolls it
    // back into view.
    if (UIVertScroll *bar = scrollBar.Get()) {
        if (selectedIndex < bar->topItem + 1) bar->topItem = selectedIndex - 1;
        // Rows topItem + 1 to topItem + pageSize are in view. With topItem 0 and pageSize 10,
        // selecting row 11 makes topItem 1 and shows rows 2 to 11.
        if (selectedIndex >= bar->topItem + bar->pageSize + 1) bar->topItem = selectedIndex - bar->pageSize;
    }
}

int UIListBase::ItemCount() { return -1; }
void UIListBase::RemoveAllItems() {}
void UIListBase::RemoveItem(int) {}

void UIListBase::EmitDoubleClick() {
    Event signal(EV_ListBase_ItemDoubleClicked);
    signal.AppendInteger(selectedIndex);
    EmitSignal(signal);
}

bool UIListBase::HandleKey(int key, int) {
    int top = TopItem(), page = PageSize();
    switch (key) {
        case K_UPARROW:
        case K_LEFTARROW:
            SelectItem(selectedIndex - 1);
            return true;
        case K_DOWNARROW:
        case K_RIGHTARROW:
            SelectItem(selectedIndex + 1);
            return true;
        case K_PGDN:
            if (page == 0) return true;
            // The first press goes to the last row in view, the next a page further: with top 0,
            // page 10 and row 3 selected, 10 and then 20.
            SelectItem(selectedIndex != top + page ? top + page : selectedIndex + page);
            return true;
        case K_PGUP:
            if (page == 0) return true;
            SelectItem(selectedIndex != top + 1 ? top + 1 : selectedIndex - page);
            return true;
        case K_HOME:
            SelectItem(1);
            return true;
        case K_END:
            SelectItem(ItemCount());
            return true;
        case K_MWHEELDOWN:
            if (scrollBar) scrollBar->SetTopItem(top + 2);
            return true;
        case K_MWHEELUP:
            if (scrollBar) scrollBar->SetTopItem(top - 2);
            return true;
        default:
            return false;
    }
}
