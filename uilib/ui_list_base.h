// UIListBase: the common base of the selectable lists. It owns the selection (1-based, 0 for
// none), a scroll bar along its right edge, the keyboard navigation and the two selection
// signals; its subclasses say what an item is through four added virtual operations.
#pragma once

#include "uilib/ui_vert_scroll.h"

extern Event EV_ListBase_ItemSelected;       // listbase_item_selected (signal, "i")
extern Event EV_ListBase_ItemDoubleClicked;  // listbase_item_doubleclicked (signal, "i")

// The double-click rule every list shares: within 500 ms, on the same item, within 2 pixels.
struct UIClickTracker {
    int lastClickTime = 0;
    int lastClickIndex = 0;
    float lastClickX = 0;
    float lastClickY = 0;
    // True for the second click of a pair (which then starts no new pair); otherwise records it.
    bool Click(int time, int index, float x, float y);
};

class UIListBase : public UIWidget {
    CLASS_PROTOTYPE(UIListBase);

public:
    UIListBase();

    void OnFrameSetup() override;
    bool HandleKey(int key, int time) override;

    virtual void SelectItem(int index);
    virtual int ItemCount();
    virtual void RemoveAllItems();
    virtual void RemoveItem(int index);

    int TopItem() const { return scrollBar ? scrollBar->topItem : 0; }
    int PageSize() const { return scrollBar ? scrollBar->pageSize : 0; }
    // Emits listbase_item_doubleclicked with the selection.
    void EmitDoubleClick();

    int selectedIndex = 0;
    WatchRef<UIVertScroll> scrollBar;  // a child widget, made at the first frame setup
};
