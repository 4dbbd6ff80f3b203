// UIMultiLineEdit: a plain-text editor widget: lines without wrapping, a caret and a selection
// anchor, keyboard editing, mouse selection that scrolls while dragging, clipboard copy and
// paste and a vertical scroll bar.
#pragma once

#include "uilib/ui_vert_scroll.h"
#include "uilib/ui_widget.h"

#include <string>
#include <vector>

struct TextPosition {
    int line = 0;
    int column = 0;
    bool operator==(const TextPosition &o) const { return line == o.line && column == o.column; }
    bool operator<(const TextPosition &o) const { return line < o.line || (line == o.line && column < o.column); }
};

extern Event EV_MultiLineEdit_Edit;
extern Event EV_MultiLineEdit_UpdateCvar;
extern Event EV_MultiLineEdit_DragTimer;

class UIMultiLineEdit : public UIWidget {
    CLASS_PROTOTYPE(UIMultiLineEdit);

public:
    UIMultiLineEdit();
    ~UIMultiLineEdit() override;

    void Clear();
    void SetText(const char *text);
    str GetText() const;
    const std::string &LineAt(int index) const;
    int NumLines() const { return static_cast<int>(textLines.size()); }
    bool IsSelectionEmpty() const { return anchor == caret; }
    void DeleteSelection();
    void Copy();
    // Virtual so that a subclass can tell pasted characters from typed ones.
    virtual void Paste();
    void EnsureVisible(const TextPosition &position);
    void UpdateFromCvar();
    TextPosition PointToPosition(UIPointF point) const;
    UIVertScroll *ScrollBar() const { return scrollBar.Get(); }
    int Top() const { return scrollBar ? scrollBar->topItem : 0; }
    int PageSize() const { return scrollBar ? scrollBar->pageSize : 0; }

    void DrawContent() override;
    void OnFrameSetup() override;
    bool HandleKey(int key, int time) override;
    void HandleChar(int character) override;

    void OnEdit(Event *ev);
    void OnUpdateCvar(Event *ev);
    void OnDragTimer(Event *ev);
    void OnLeftMouseDown(Event *ev);
    void OnLeftMouseDragged(Event *ev);
    void OnLeftMouseUp(Event *ev);
    void OnSizeChanged(Event *ev);

    TextPosition anchor;
    TextPosition caret;
    UIPointF dragPoint;
    std::vector<std::string> textLines{std::string()};
    WatchRef<UIVertScroll> scrollBar;  // a child once placed: the tree owns it
    int mouseSelecting = 0;
    bool selectKeepAnchor = false;
    bool editable = true;
    bool modified = false;

private:
    void Clamp(TextPosition &p) const;
    void SetRange();
    void PlaceScrollBar();
    int FontHeight() const;
    float Width(const std::string &text, size_t from, size_t count) const;
};
