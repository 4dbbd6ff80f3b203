// UIListBox: lines added by Event or code, selection by click and key, double clicks, the
// linked cvar and drawing of the visible lines.
#include "uilib/ui_list_box.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// Keeps a list of text lines in step with the scroll bar, the selection and an optional linked
// cvar. Changes to the lines write the new count to the bar if there is one, and the frame setup
// works out how many rows fit and catches up on lines added before the bar existed. A mouse press
// is turned into a row number and goes through SelectItem, as the base's keys do, so the cvar
// follows both. Drawing starts below the bar's topItem and stops at the bottom of the frame.
Event EV_ListBox_AddItem("additem", -1, "s", "itemname", "Add an item to the list");

CLASS_DECLARATION(UIListBase, UIListBox, nullptr){
    {&EV_Mouse_LeftDown, &UIListBox::OnMouseDown},
    {&EV_Mouse_LeftUp, &UIListBox::OnMouseUp},
    {&EV_ListBox_AddItem, &UIListBox::EvAddItem},
    {nullptr, nullptr},
};

UIListBox::UIListBox() = default;

void UIListBox::OnFrameSetup() {
    UIListBase::OnFrameSetup();
    if (UIVertScroll *bar = scrollBar.Get()) {
        int rowHeight = font ? font->RowHeight() : 1;
        bar->pageSize = UI_FloatToInt(frame.height / static_cast<float>(rowHeight));
        bar->itemCount = items.NumObjects();
    }
}

void UIListBox::AddItem(const char *text) {
    items.Append(str(text ? text : ""));
    // Set directly and not through SelectItem, so the first line becomes the selection without a
    // signal and without writing the linked cvar.
    if (selectedIndex == 0) selectedIndex = 1;
    if (scrollBar) scrollBar->itemCount = items.NumObjects();
}

void UIListBox::EvAddItem(Event *ev) { AddItem(ev->GetString(1).c_str()); }

void UIListBox::SelectItem(int index) {
    UIListBase::SelectItem(index);
    // The cvar is written on every call, even when the index did not change. The count and index
    // tests keep ObjectAt within the 1-based list.
    if (items.NumObjects() > 0 && selectedIndex >= 1 && linkCvarName.length() > 0)
        uiImports.UI_SetCvar(linkCvarName.c_str(), items.ObjectAt(selectedIndex).c_str());
}

int UIListBox::ItemCount() { return items.NumObjects(); }

void UIListBox::RemoveAllItems() {
    items.ClearObjectList();
    selectedIndex = 0;
    if (UIVertScroll *bar = scrollBar.Get()) bar->itemCount = bar->topItem = 0;
}

void UIListBox::RemoveItem(int index) {
    items.RemoveObjectAt(index);
    int count = items.NumObjects();
    if (scrollBar) scrollBar->itemCount = count;
    // Only a selection past the new end moves: with 5 lines and the fifth selected, removing one
    // selects 4. Removing the last line passes 0, which the base turns into no selection.
    if (count < selectedIndex) SelectItem(count);
}

void UIListBox::OnMouseDown(Event *ev) {
    UIPointF p = MouseEventToLocal(ev);
    int rowHeight = font ? font->RowHeight() : 1;
    // With rows 16 high and topItem 3, a press at y 32 gives 2 + 3 + 1, row 6.
    int row = UI_FloatToInt(p.y / static_cast<float>(rowHeight)) + TopItem() + 1;
    SelectItem(row);
    // Compares the row after SelectItem has clamped it, so two presses in the space below the last
    // line count as a double click on that line.
    if (clicks.Click(uiFrameState.time, selectedIndex, p.x, p.y)) EmitDoubleClick();
}

void UIListBox::OnMouseUp(Event *) {}

void UIListBox::DrawContent() {
    if (frame.height <= 0 || !font) return;
    float rowHeight = static_cast<float>(font->RowHeight());
    float y = 0;
    for (int i = TopItem() + 1; i <= items.NumObjects() && y < frame.height; i++, y += rowHeight) {
        bool selected = i == selectedIndex;
        UIFrameRect row{0, y, frame.width - UI_SCROLLBAR_WIDTH, rowHeight};
        if (selected) {
            UI_FillFrameRect(row, {0, 1, 1, 1}, 1);
            font->SetColor(UIColorBlack);
        } else {
            font->SetColor(foregroundColor);
        }
        font->Print(indentX, y, items.ObjectAt(i).c_str());
        if (selected) UI_DrawFramedRect(row, UIColorWhite, UIColorWhite, 1, 2, 0.5f);
    }
}
