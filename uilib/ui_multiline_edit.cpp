// UIMultiLineEdit: the lines, caret and selection, keyboard and mouse editing, the
// clipboard, the scroll bar and drawing.
#include "uilib/ui_multiline_edit.h"

#include "core/text/msec_clock.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstring>
#include <cmath>

// clang-format off
Event EV_MultiLineEdit_Edit("edit", -1, "b", "bool", "Set whether or not the text is editable");
Event EV_MultiLineEdit_UpdateCvar("updatecvar", -1, nullptr, nullptr, "Causes text box to update itself using the assigned cvar");
Event EV_MultiLineEdit_DragTimer("_umledit_drag_timer", -1, nullptr, nullptr, "Used to time mouse drag events");
// clang-format on

CLASS_DECLARATION(UIWidget, UIMultiLineEdit, nullptr){
    {&EV_MultiLineEdit_Edit, &UIMultiLineEdit::OnEdit},
    {&EV_MultiLineEdit_UpdateCvar, &UIMultiLineEdit::OnUpdateCvar},
    {&EV_MultiLineEdit_DragTimer, &UIMultiLineEdit::OnDragTimer},
    {&EV_Mouse_LeftDown, &UIMultiLineEdit::OnLeftMouseDown},
    {&EV_Mouse_LeftDragged, &UIMultiLineEdit::OnLeftMouseDragged},
    {&EV_Mouse_LeftUp, &UIMultiLineEdit::OnLeftMouseUp},
    {&EV_Widget_SizeChanged, &UIMultiLineEdit::OnSizeChanged},
    {nullptr, nullptr},
};

namespace {
constexpr UIColorRGBA SELECTION_FILL{0, 0, 0.5f, 1};
}  // namespace

UIMultiLineEdit::UIMultiLineEdit() = default;

// A bar whose parent is this widget belongs to the widget tree, so deleting it here too would free
// it twice. Only a bar outside this widget is deleted by hand.
UIMultiLineEdit::~UIMultiLineEdit() {
    UIVertScroll *bar = scrollBar.Get();
    if (bar && bar->Parent() != this) delete bar;
}

int UIMultiLineEdit::FontHeight() const { return font ? font->RowHeight() : 16; }

float UIMultiLineEdit::Width(const std::string &text, size_t from, size_t count) const {
    if (!font || from >= text.size()) return 0;
    return static_cast<float>(font->TextWidth(text.c_str() + from, static_cast<int>(count)));
}

// The bar keeps its own line count, so a change in the number of lines must be passed on to it.
void UIMultiLineEdit::SetRange() {
    if (scrollBar) scrollBar->itemCount = NumLines();
}

// An empty text is one empty string, not zero lines: Clamp needs NumLines() - 1 to be at least 0,
// and the editing code indexes textLines on that basis.
void UIMultiLineEdit::Clear() {
    textLines.assign(1, std::string());
    anchor = caret = {};
    if (scrollBar) scrollBar->itemCount = 1, scrollBar->topItem = 0;
    modified = false;
}

void UIMultiLineEdit::SetText(const char *text) {
    if (!text) {
        Clear();
        return;
    }
    // Carriage returns are dropped and each line end starts a line; the text between them goes
    // in as one run.
    textLines.assign(1, std::string());
    // Each pass copies up to the next CR, LF or the terminator. The text a CR LF b LF gives the
    // lines a, b and an empty one; a CR alone breaks nothing, so a CR b becomes ab.
    for (const char *p = text;;) {
        const char *run = p + std::strcspn(p, "\r\n");
        textLines.back().append(p, static_cast<size_t>(run - p));
        if (!*run) break;
        if (*run == '\n') textLines.emplace_back();
        p = run + 1;
    }
    anchor = caret = {};
    SetRange();
    if (scrollBar) scrollBar->topItem = 0;
    modified = false;
}

str UIMultiLineEdit::GetText() const {
    std::string out;
    for (size_t i = 0; i < textLines.size(); i++) {
        if (i) out += '\n';
        out += textLines[i];
    }
    return str(out.c_str());
}

const std::string &UIMultiLineEdit::LineAt(int index) const {
    static const std::string empty;
    return index >= 0 && index < NumLines() ? textLines[static_cast<size_t>(index)] : empty;
}

// The line is settled first because the column limit is that line's length. A column equal to the
// length is valid: it is the place after the last character.
void UIMultiLineEdit::Clamp(TextPosition &p) const {
    p.line = std::clamp(p.line, 0, NumLines() - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(LineAt(p.line).size()));
}

void UIMultiLineEdit::EnsureVisible(const TextPosition &p) {
    UIVertScroll *bar = scrollBar.Get();
    if (!bar) return;
    if (p.line < bar->topItem)
        bar->topItem = p.line;
    else if (p.line >= bar->topItem + bar->pageSize)
        bar->topItem = std::max(0, p.line - bar->pageSize + 1);
}

// Removes the text between anchor and caret and leaves both at its start. It does not look at
// editable, so callers acting for the user must test that first.
void UIMultiLineEdit::DeleteSelection() {
    if (IsSelectionEmpty()) return;
    modified = true;
    TextPosition start = std::min(anchor, caret), end = std::max(anchor, caret);
    Clamp(start);
    Clamp(end);
    std::string &first = textLines[static_cast<size_t>(start.line)];
    if (start.line == end.line) {
        first.erase(static_cast<size_t>(start.column), static_cast<size_t>(end.column - start.column));
    } else {
        // The tail of the last line is saved before anything is cut, then joined to the head of
        // the first. With abcd, ef and ghij selected from column 2 of the first to column 2 of the
        // third, abij is left and the two lines after it are erased.
        std::string tail = textLines[static_cast<size_t>(end.line)].substr(static_cast<size_t>(end.column));
        first.resize(static_cast<size_t>(start.column));
        first += tail;
        textLines.erase(textLines.begin() + start.line + 1, textLines.begin() + end.line + 1);
        SetRange();
    }
    anchor = caret = start;
    EnsureVisible(start);
}

void UIMultiLineEdit::Copy() {
    if (IsSelectionEmpty()) return;
    TextPosition start = std::min(anchor, caret), end = std::max(anchor, caret);
    Clamp(start);
    Clamp(end);
    std::string out;
    if (start.line == end.line) {
        out = LineAt(start.line).substr(static_cast<size_t>(start.column),
                                        static_cast<size_t>(end.column - start.column));
    } else {
        out = LineAt(start.line).substr(static_cast<size_t>(start.column));
        for (int l = start.line + 1; l < end.line; l++) out += "\n" + LineAt(l);
        out += "\n" + LineAt(end.line).substr(0, static_cast<size_t>(end.column));
    }
    uiImports.Sys_WriteClipboard(out.c_str());
}

void UIMultiLineEdit::Paste() {
    // Read-only text takes no paste: not even the selection is removed.
    if (!editable) return;
    const char *clip = uiImports.Sys_ReadClipboard();
    std::string text = clip ? clip : "";
    DeleteSelection();
    // Pasting replays the text as typed characters, so HandleChar's filter applies here too. LF is
    // sent as 13, the code for Enter, because HandleChar has no case for 10.
    for (char c : text) HandleChar(c == '\n' ? 13 : static_cast<unsigned char>(c));
}

void UIMultiLineEdit::UpdateFromCvar() {
    if (!linkCvarName.length()) return;
    if (const char *text = uiImports.UI_CvarLatchedString(linkCvarName, "")) SetText(text);
}

TextPosition UIMultiLineEdit::PointToPosition(UIPointF point) const {
    // The row is truncated first: a point less than one row above the text is still on line 0.
    int line = UI_FloatToInt(point.y / static_cast<float>(FontHeight()) + static_cast<float>(Top()));
    if (line < 0) return {};
    line = std::min(line, NumLines() - 1);
    const std::string &text = LineAt(line);
    float sum = 0, last = 0;
    int column = 0;
    while (column < static_cast<int>(text.size()) && sum < point.x) {
        last = font ? static_cast<float>(font->CharWidth(static_cast<unsigned char>(text[static_cast<size_t>(column)])))
                    : 0;
        sum += last;
        column++;
    }
    // The loop stops after the character that holds the point, and a point in its left half
    // belongs before it. In a line of five characters 10 wide, x 14 stops at column 2 with sum 20,
    // and 14 <= 15 steps back to 1; x 16 stays at 2.
    if (column < static_cast<int>(text.size()) && column > 0 && point.x <= sum - last * 0.5f) column--;
    return {line, column};
}

void UIMultiLineEdit::PlaceScrollBar() {
    UIVertScroll *bar = scrollBar.Get();
    if (!bar) return;
    bar->pageSize = UI_FloatToInt(std::floor(frame.height / static_cast<float>(FontHeight())));
    bar->AttachToParent(this);
}

void UIMultiLineEdit::OnFrameSetup() {
    delete scrollBar.Get();
    UIVertScroll *bar = new UIVertScroll;
    scrollBar = bar;
    bar->topItem = 0;
    bar->itemCount = NumLines();
    PlaceScrollBar();
    Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged);
    SetFocusable(true);
}

void UIMultiLineEdit::OnSizeChanged(Event *) { PlaceScrollBar(); }

// Movement keys break out to the shared tail, which clamps the caret, so their cases may set it
// out of range. Cases that return true skip that tail; false means the key has no use here.
bool UIMultiLineEdit::HandleKey(int key, int) {
    bool shift = uiImports.UI_IsKeyDown(K_SHIFT) != 0;
    bool ctrl = uiImports.UI_IsKeyDown(K_CTRL) != 0;
    int top = Top(), page = PageSize();
    switch (key) {
    case K_UPARROW:
        caret.line--;
        break;
    case K_DOWNARROW:
        caret.line++;
        break;
    case K_LEFTARROW:
        // Left at column 0 goes to the end of the previous line; on the first line the caret stays
        // put.
        if (--caret.column < 0) {
            if (caret.line > 0) {
                caret.line--;
                caret.column = static_cast<int>(LineAt(caret.line).size());
            } else {
                caret.column = 0;
            }
        }
        break;
    case K_RIGHTARROW: {
        TextPosition before = caret;
        caret.column++;
        Clamp(caret);
        if (caret == before && caret.line < NumLines() - 1) caret = {caret.line + 1, 0};
        break;
    }
    case K_HOME:
        caret.column = 0;
        if (ctrl) caret.line = 0;
        break;
    case K_END:
        if (ctrl) caret.line = NumLines() - 1;
        caret.column = 999999;
        break;
    case K_PGUP:
        caret.line = caret.line == top ? caret.line - page : top;
        break;
    case K_PGDN:
        caret.line = caret.line == top + page - 1 ? caret.line + page : top + page - 1;
        break;
    case K_MWHEELUP:
        if (scrollBar) scrollBar->SetTopItem(top - 2);
        return true;
    case K_MWHEELDOWN:
        if (scrollBar) scrollBar->SetTopItem(top + 2);
        return true;
    case K_INS:
        if (!IsSelectionEmpty()) {
            if (ctrl)
                Copy();
            else if (shift)
                Paste();
        }
        return true;
    case K_DEL:
        // Read-only text is never cut or deleted; copying stays possible.
        if (!IsSelectionEmpty()) {
            if (shift) Copy();
            if (editable) DeleteSelection();
        } else if (editable) {
            // With nothing selected, Delete selects the next character by moving the caret right
            // with the anchor held, then removes it. At a line's end this selects the line break,
            // so the two lines join; at the end of the text the selection stays empty.
            selectKeepAnchor = true;
            HandleKey(K_RIGHTARROW, 0);
            selectKeepAnchor = false;
            DeleteSelection();
        }
        return true;
    default:
        return false;
    }
    Clamp(caret);
    // Shift or selectKeepAnchor leaves the anchor behind, which extends the selection; otherwise
    // the anchor follows and the selection collapses.
    if (!shift && !selectKeepAnchor) anchor = caret;
    EnsureVisible(caret);
    return true;
}

void UIMultiLineEdit::HandleChar(int c) {
    if (!editable) return;
    if ((c >= 32 && c <= 126) || c == 9) {
        DeleteSelection();
        Clamp(anchor);
        textLines[static_cast<size_t>(anchor.line)].insert(static_cast<size_t>(anchor.column), 1, static_cast<char>(c));
        anchor.column++;
        caret = anchor;
        modified = true;
    } else if (c == 8) {
        // Backspace works like Delete in the other direction: at column 0 it selects the line
        // break and joins the line to the one above.
        if (IsSelectionEmpty()) {
            selectKeepAnchor = true;
            HandleKey(K_LEFTARROW, 0);
            selectKeepAnchor = false;
        }
        DeleteSelection();
    } else if (c == 13) {
        DeleteSelection();
        Clamp(anchor);
        std::string &line = textLines[static_cast<size_t>(anchor.line)];
        // The rest of the line is copied out before the insert, because growing textLines can move
        // the strings and leave the reference dangling.
        std::string rest = line.substr(static_cast<size_t>(anchor.column));
        line.resize(static_cast<size_t>(anchor.column));
        textLines.insert(textLines.begin() + anchor.line + 1, rest);
        anchor = caret = {anchor.line + 1, 0};
        SetRange();
        EnsureVisible(caret);
        modified = true;
    }
}

void UIMultiLineEdit::OnEdit(Event *ev) { editable = ev->GetBoolean(1); }
void UIMultiLineEdit::OnUpdateCvar(Event *) { UpdateFromCvar(); }

void UIMultiLineEdit::OnLeftMouseDown(Event *ev) {
    anchor = caret = PointToPosition(MouseEventToLocal(ev));
    EnsureVisible(caret);
    mouseSelecting = 1;
    uiWindowManager.CaptureMouse(this);
}

void UIMultiLineEdit::OnLeftMouseDragged(Event *ev) {
    dragPoint = MouseEventToLocal(ev);
    caret = PointToPosition(dragPoint);
    if (!HasPendingEvent(EV_MultiLineEdit_DragTimer)) ScheduleEvent(new Event(EV_MultiLineEdit_DragTimer), 0, 0);
}

void UIMultiLineEdit::OnDragTimer(Event *) {
    caret = PointToPosition(dragPoint);
    int before = Top();
    EnsureVisible(caret);
    if (Top() != before) ScheduleEvent(new Event(EV_MultiLineEdit_DragTimer), 0.25f, 0);
}

void UIMultiLineEdit::OnLeftMouseUp(Event *) {
    UnscheduleEvents(EV_MultiLineEdit_DragTimer);
    // The capture is released only if this widget still holds it, so another widget's capture
    // survives.
    if (uiWindowManager.CapturedWidget() == this) uiWindowManager.CaptureMouse(nullptr);
    if (mouseSelecting) EnsureVisible(caret);
    mouseSelecting = 0;
}

void UIMultiLineEdit::DrawContent() {
    if (!font) return;
    int fh = FontHeight();
    TextPosition start = std::min(anchor, caret), end = std::max(anchor, caret);
    bool selection = !IsSelectionEmpty();
    float y = 0;
    for (int l = Top(); l < NumLines() && y < frame.height; l++, y += static_cast<float>(fh)) {
        const std::string &text = LineAt(l);
        size_t from = 0, to = 0;  // selected characters [from, to)
        if (selection && l >= start.line && l <= end.line) {
            // Columns are cut to the line's length because anchor and caret are used unclamped
            // here. Lines strictly inside the selection are marked whole; an empty one ends with
            // to equal to from and takes the plain path.
            from = l == start.line ? static_cast<size_t>(std::min<int>(start.column, static_cast<int>(text.size()))) : 0;
            to = l == end.line ? static_cast<size_t>(std::min<int>(end.column, static_cast<int>(text.size())))
                               : text.size();
        }
        if (to <= from) {
            font->SetColor(foregroundColor);
            font->Print(0, y, text.c_str());
        } else {
            // Three pieces: in hello with characters 1 to 3 selected, h is printed, then el in
            // white over the fill, then lo at x0 + w.
            float x0 = Width(text, 0, from), w = Width(text, from, to - from);
            font->SetColor(foregroundColor);
            if (from) font->Print(0, y, text.c_str(), static_cast<int>(from));
            UI_FillRect(x0, y, w, static_cast<float>(fh), SELECTION_FILL, 1);
            font->SetColor(UIColorWhite);
            font->Print(x0, y, text.c_str() + from, static_cast<int>(to - from));
            font->SetColor(foregroundColor);
            if (to < text.size()) font->Print(x0 + w, y, text.c_str() + to);
        }
        // The caret shows in the second half of each 750 ms cycle, and only with focus.
        if (l == caret.line && HasFocus() && Msec_InCycle(uiFrameState.time, 750) >= 375) {
            int column = std::min<int>(caret.column, static_cast<int>(text.size()));
            UI_FillRect(Width(text, 0, static_cast<size_t>(column)), y, 2, static_cast<float>(fh), UIColorBlack, 1);
        }
    }
}
