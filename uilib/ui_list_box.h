// UIListBox: a single column of text lines with click and double-click selection and an
// optional linked console variable that receives the selected line.
#pragma once

#include "uilib/ui_list_base.h"

extern Event EV_ListBox_AddItem;  // additem ("s")

class UIListBox : public UIListBase {
    CLASS_PROTOTYPE(UIListBox);

public:
    UIListBox();

    void DrawContent() override;
    void OnFrameSetup() override;
    void SelectItem(int index) override;
    int ItemCount() override;
    void RemoveAllItems() override;
    void RemoveItem(int index) override;

    void AddItem(const char *text);
    const str &ItemText(int index) const { return items.ObjectAt(index); }

    void OnMouseDown(Event *ev);
    void OnMouseUp(Event *ev);
    void EvAddItem(Event *ev);

    Container<str> items;
    UIClickTracker clicks;
};
