// UIListCtrl: columns and rows, header and row drawing, column resizing by drag, sorting by a
// header click (keeping the selected row) and the row clicks with their double clicks.
#include "uilib/ui_list_ctrl.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Draws a header and a grid of row objects, and turns mouse events into column resizing, sorting
// and row selection. A press in the header band either starts a drag, whose state in resizeColumn
// and resizeLeft lasts until the button comes up, or sorts; a press below it selects a row. The
// rows are asked for their cells by column id, both for drawing and for sort keys. Relayout, run
// at frame setup and on a size change, matches the bar's page size to the space under the header.
CLASS_DECLARATION(UIListBase, UIListCtrl, nullptr){
    {&EV_Widget_SizeChanged, &UIListCtrl::OnSizeChanged},
    {&EV_Mouse_LeftDown, &UIListCtrl::OnMouseDown},
    {&EV_Mouse_LeftUp, &UIListCtrl::OnMouseUp},
    {&EV_Mouse_LeftDragged, &UIListCtrl::OnMouseDragged},
    {&EV_Mouse_Entered, &UIListCtrl::OnMouseEntered},
    {nullptr, nullptr},
};

namespace {
constexpr int HEADER_MARGIN_X = 2;
constexpr int HEADER_MARGIN_Y = 2;
constexpr int MAX_COLUMN_WIDTH = 600;
}  // namespace

// The list listens to its own size signal, which is how a resize reaches OnSizeChanged and then
// Relayout.
UIListCtrl::UIListCtrl() { Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged); }

int UIListCtrl::HeaderHeight() const { return font ? font->Height() + 2 * HEADER_MARGIN_Y : 12; }

void UIListCtrl::OnFrameSetup() {
    UIListBase::OnFrameSetup();
    // Must follow the base call, which makes the bar; Relayout returns at once without one.
    Relayout();
}

void UIListCtrl::OnSizeChanged(Event *) { Relayout(); }

void UIListCtrl::Relayout() {
    UIVertScroll *bar = scrollBar.Get();
    if (!bar) return;
    bar->SetupFrame(this, frame.width - UI_SCROLLBAR_WIDTH, 0, UI_SCROLLBAR_WIDTH, frame.height, -1, "verdana-12");
    int rowHeight = font ? font->RowHeight() : 1;
    // The header takes its height from the page: a frame 220 high with a header of 20 and rows of
    // 20 holds 10 rows. The fallback height of 1 keeps the division valid when there is no font.
    bar->pageSize = UI_FloatToInt((frame.height - static_cast<float>(HeaderHeight())) / static_cast<float>(rowHeight));
    bar->itemCount = rows.NumObjects();
}

void UIListCtrl::AddColumn(const str &title, int id, int width, bool numericSort, bool reverseSort) {
    UIListCtrlColumn column;
    column.title = title;
    column.id = id;
    column.width = width;
    column.numericSort = numericSort;
    column.reverseSort = reverseSort;
    columns.Append(column);
}

void UIListCtrl::RemoveAllColumns() { columns.ClearObjectList(); }

void UIListCtrl::AddRow(UIListCtrlRow *row) {
    // Only the pointer is stored, and later draws and sorts call through it, so the row object
    // must stay alive until it is taken out of the list.
    rows.Append(row);
    if (scrollBar) scrollBar->itemCount = rows.NumObjects();
}

int UIListCtrl::ItemCount() { return rows.NumObjects(); }

void UIListCtrl::RemoveAllItems() {
    if (rows.NumObjects() > 0) rows.ClearObjectList();
    selectedIndex = 0;
    if (UIVertScroll *bar = scrollBar.Get()) bar->itemCount = bar->topItem = 0;
}

void UIListCtrl::RemoveItem(int index) {
    rows.RemoveObjectAt(index);
    int count = rows.NumObjects();
    if (scrollBar) scrollBar->itemCount = count;
    if (count < selectedIndex) SelectItem(count);
}

// [SECTION] sorting

void UIListCtrl::SortByColumn(int columnId) {
    const UIListCtrlColumn *column = nullptr;
    for (int i = 1; i <= columns.NumObjects() && !column; i++)
        if (columns.ObjectAt(i).id == columnId) column = &columns.ObjectAt(i);
    if (!column) return;
    if (rows.MaxObjects() == 0) {
        uiImports.Com_DevPrint("Container::Sort : Empty list\n");
        return;
    }
    UIListCtrlRow *selected = nullptr;
    bool onScreen = false;
    if (selectedIndex >= 1 && selectedIndex <= rows.NumObjects()) {
        // Remembered by pointer because the sort changes what selectedIndex refers to; IndexOfRow
        // finds the row again afterwards.
        selected = rows.ObjectAt(selectedIndex);
        onScreen = TopItem() + 1 <= selectedIndex && selectedIndex <= TopItem() + PageSize();
    }

    // Each row's key is read once. The order is a strict weak one: under a text sort, rows whose
    // cell is not text come after the text rows, in their old order.
    bool numeric = column->numericSort, reverse = column->reverseSort;
    int count = rows.NumObjects();
    std::vector<UIListCtrlRow *> before(static_cast<size_t>(count));
    // The sorted order is written back into rows in place, so the old order has to be copied first
    // or pointers would be overwritten before they are read.
    for (int i = 1; i <= count; i++) before[static_cast<size_t>(i - 1)] = rows.ObjectAt(i);
    if (numeric) {
        // Small (number, old position) pairs: the position breaks ties, so equal numbers keep
        // their order without a stable sort.
        std::vector<std::pair<int, int>> keys(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) keys[static_cast<size_t>(i)] = {before[static_cast<size_t>(i)]->CellNumber(columnId), i};
        if (reverse)
            std::sort(keys.begin(), keys.end(), [](const std::pair<int, int> &a, const std::pair<int, int> &b) {
                // Only the number is compared the other way round; the position still ascends.
                // Numbers 5, 9, 5 at positions 0, 1, 2 come out as 9, then 5 from position 0, then
                // 5 from position 2.
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
        else
            std::sort(keys.begin(), keys.end());
        for (int i = 1; i <= count; i++) rows.ObjectAt(i) = before[static_cast<size_t>(keys[static_cast<size_t>(i - 1)].second)];
    } else {
        struct Key {
            UIListCtrlRow *row;
            bool text;
            str value;
        };
        std::vector<Key> keys;
        keys.reserve(static_cast<size_t>(count));
        for (UIListCtrlRow *row : before) {
            // Only a cell of kind 0 is asked for its text; for the others the value stays empty
            // and is never compared.
            Key key{row, row->CellKind(columnId) == 0, str()};
            if (key.text) key.value = row->CellText(columnId);
            keys.push_back(std::move(key));
        }
        std::stable_sort(keys.begin(), keys.end(), [reverse](const Key &a, const Key &b) {
            // Decided before reverse is looked at, so rows without text stay at the end in both
            // directions.
            if (a.text != b.text) return a.text;
            // Two rows without text count as equal, and the stable sort then leaves them in their
            // old order.
            if (!a.text) return false;
            // The comparison ignores case, so "Map" and "map" tie and keep their old order too.
            int c = str::icmp(a.value.c_str(), b.value.c_str());
            return reverse ? c > 0 : c < 0;
        });
        for (int i = 1; i <= count; i++) rows.ObjectAt(i) = keys[static_cast<size_t>(i - 1)].row;
    }

    if (!selected) return;
    int index = IndexOfRow(selected);
    // A selected row that was in view is followed to its new place, with the signal if its index
    // changed. One that was scrolled out of view only gets its index corrected, so sorting does
    // not move the view or send a signal.
    if (onScreen)
        SelectItem(index);
    else
        selectedIndex = index;
}

// [SECTION] drawing

void UIListCtrl::DrawContent() {
    if (!font) return;
    float a = drawAlpha;
    float header = static_cast<float>(HeaderHeight());
    UIColorRGBA headerFill{0.3f, 0.3f, 0.3f, a}, headerFrame{1, 1, 1, a};
    font->SetColor({1, 1, 1, a});
    float x = 0;
    for (int i = 1; i <= columns.NumObjects(); i++) {
        const UIListCtrlColumn &column = columns.ObjectAt(i);
        // One unit wider than the column, so the frames of neighbouring headers overlap by a unit
        // at their shared edge.
        UI_DrawFramedRect({x, 0, static_cast<float>(column.width) + 1, header}, headerFill, headerFrame, 1, 3, a);
        font->Print(x + HEADER_MARGIN_X, HEADER_MARGIN_Y, column.title.c_str());
        x += static_cast<float>(column.width);
    }
    // Continues the header band from the last column to the right edge, so that columns narrower
    // than the frame leave no gap.
    if (x < frame.width) UI_DrawFramedRect({x, 0, frame.width - x + 1, header}, headerFill, headerFrame, 1, 3, a);

    float rowHeight = static_cast<float>(font->RowHeight());
    float y = header;
    for (int r = TopItem() + 1; r <= rows.NumObjects() && y <= frame.height; r++, y += rowHeight) {
        UIListCtrlRow *row = rows.ObjectAt(r);
        bool selected = r == selectedIndex;
        UIColorRGBA fill = selected ? UIColorRGBA{1, 1, 1, a} : UIColorRGBA{backgroundColor.r, backgroundColor.g, backgroundColor.b, a};
        font->SetColor(selected ? UIColorRGBA{0, 0, 0, a}
                                : UIColorRGBA{foregroundColor.r, foregroundColor.g, foregroundColor.b, a});
        x = 0;
        for (int c = 1; c <= columns.NumObjects(); c++) {
            const UIListCtrlColumn &column = columns.ObjectAt(c);
            UIFrameRect cell{x, y, static_cast<float>(column.width), rowHeight};
            int kind = row->CellKind(column.id);
            if (kind == 0) {
                UI_FillFrameRect(cell, fill, a);
                font->Print(cell.x, cell.y, row->CellText(column.id).c_str());
            } else if (kind == 1) {
                row->DrawCell(column.id, cell, selected);
            }
            x += static_cast<float>(column.width);
        }
        if (x < frame.width) UI_FillRect(x, y, frame.width - x, rowHeight, fill, a);
    }
}

// [SECTION] mouse

void UIListCtrl::OnMouseDown(Event *ev) {
    UIPointF p = MouseEventToLocal(ev);
    if (clickSound.length() > 0) uiImports.S_PlayLocalAlias(clickSound.c_str());
    if (p.y < static_cast<float>(HeaderHeight())) {
        int resize = 0, sort = 0, right = 0, resizeAt = 0;
        for (int i = 1; i <= columns.NumObjects(); i++) {
            right += columns.ObjectAt(i).width;
            int left = right - columns.ObjectAt(i).width;
            int reach = UI_FloatToInt(static_cast<float>(right) - p.x);
            // The grab zone reaches 2 units to either side of a right edge, and the last match
            // wins. With widths 100 and 0 both edges lie at 100 and column 2 is taken, so a column
            // shrunk to nothing can be dragged open again.
            if (reach >= -2 && reach <= 2) resize = i, resizeAt = left;
            if (static_cast<float>(left) < p.x && p.x < static_cast<float>(right)) sort = i;
        }
        // Resizing goes before sorting, since a press near an edge also lies inside a column: with
        // widths 100 and 80, x 101 matches the edge of column 1 and the inside of column 2, and
        // starts a resize of column 1.
        if (resize) {
            resizeColumn = resize;
            resizeLeft = resizeAt;
            uiWindowManager.CaptureMouse(this);
        } else if (sort) {
            SortByColumn(columns.ObjectAt(sort).id);
        }
        return;
    }
    int rowHeight = font ? font->RowHeight() : 1;
    // With a header of 20, rows of 16 and topItem 3, a press at y 52 gives 32 / 16 + 3 + 1, row 6.
    int row = UI_FloatToInt((p.y - static_cast<float>(HeaderHeight())) / static_cast<float>(rowHeight)) + TopItem() + 1;
    SelectItem(row);
    if (clicks.Click(uiFrameState.time, selectedIndex, p.x, p.y)) EmitDoubleClick();
}

void UIListCtrl::OnMouseDragged(Event *ev) {
    // Zero means no resize is under way. The upper test covers columns removed during a drag, when
    // the stored index could lie past the end.
    if (resizeColumn == 0 || resizeColumn > columns.NumObjects()) return;
    UIPointF p = MouseEventToLocal(ev);
    int width = UI_FloatToInt(p.x - static_cast<float>(resizeLeft));
    // resizeLeft can stay fixed for the whole drag, because a column's own width does not move its
    // left edge. Dragging left of that edge gives a negative width, which is held at 0.
    columns.ObjectAt(resizeColumn).width = std::clamp(width, 0, MAX_COLUMN_WIDTH);
}

void UIListCtrl::OnMouseUp(Event *) {
    resizeColumn = 0;
    // The button also comes up after sorts and row clicks, which capture nothing, so the capture
    // is released only if this list holds it.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
}

void UIListCtrl::OnMouseEntered(Event *) { uiWindowManager.FocusEnteredWidget(this); }
