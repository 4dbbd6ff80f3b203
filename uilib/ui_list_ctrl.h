// UIListCtrl: the multi-column list. A header of titled columns (resized by dragging their right
// edges, sorted by clicking them) over one row per row object; the rows say per column what a
// cell holds and belong to the code that added them.
#pragma once

#include "uilib/ui_list_base.h"

class UIListCtrlRow {
public:
    virtual int CellKind(int columnId) = 0;  // 0 text, 1 drawn by the row, other: nothing
    virtual str CellText(int columnId) = 0;
    virtual int CellNumber(int columnId) = 0;
    virtual void DrawCell(int columnId, UIFrameRect cell, bool selected) = 0;

protected:
    ~UIListCtrlRow() = default;
};

struct UIListCtrlColumn {
    str title;
    int id = 0;
    int width = 0;
    bool numericSort = false;
    bool reverseSort = false;
};

class UIListCtrl : public UIListBase {
    CLASS_PROTOTYPE(UIListCtrl);

public:
    UIListCtrl();

    void DrawContent() override;
    void OnFrameSetup() override;
    int ItemCount() override;
    void RemoveAllItems() override;
    void RemoveItem(int index) override;

    void AddColumn(const str &title, int id, int width, bool numericSort, bool reverseSort);
    void RemoveAllColumns();
    void AddRow(UIListCtrlRow *row);
    UIListCtrlRow *RowAt(int index) const { return rows.ObjectAt(index); }
    int IndexOfRow(UIListCtrlRow *row) const { return rows.IndexOfObject(row); }
    void SortByColumn(int columnId);
    int HeaderHeight() const;
    void Relayout();

    void OnSizeChanged(Event *ev);
    void OnMouseDown(Event *ev);
    void OnMouseUp(Event *ev);
    void OnMouseDragged(Event *ev);
    void OnMouseEntered(Event *ev);

    Container<UIListCtrlRow *> rows;
    Container<UIListCtrlColumn> columns;
    int resizeColumn = 0;
    int resizeLeft = 0;
    UIClickTracker clicks;
};
