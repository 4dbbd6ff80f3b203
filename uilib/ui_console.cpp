// UIConsole: the line ring and its word wrap, scrolling, drawing, the input line with its
// history and Tab completion; UIFloatingConsole's window around it.
#include "uilib/ui_console.h"

#include "core/text/msec_clock.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_status_bar.h"
#include "uilib/ui_vert_scroll.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <cmath>

// clang-format off
Event EV_Console_ChildSizeChanged("_console_childsizechanged", -1, nullptr, nullptr, "Signal that the child area of the floating window has changed");
// clang-format on

CLASS_DECLARATION(UIWidget, UIConsole, nullptr){
    {&EV_Widget_SizeChanged, &UIConsole::Relayout},
    {nullptr, nullptr},
};

CLASS_DECLARATION(UIFloatingWindow, UIFloatingConsole, nullptr){
    {&EV_Console_ChildSizeChanged, &UIFloatingConsole::LayoutConsole},
    {&EV_FloatingWindow_ClosePressed, &UIFloatingConsole::OnClosePressed},
    {nullptr, nullptr},
};

UIConsole::UIConsole() {
    focusable = true;
    scrollBar = new UIVertScroll;
}

UIConsole::~UIConsole() {
    UIVertScroll *bar = scrollBar.Get();
    if (bar && bar->Parent() != this) delete bar;
}

int UIConsole::Range() const { return scrollBar ? scrollBar->itemCount : 0; }
int UIConsole::PageSize() const { return scrollBar ? scrollBar->pageSize : 0; }
int UIConsole::Top() const { return scrollBar ? scrollBar->topItem : 0; }
void UIConsole::SetRange(int range) {
    if (scrollBar) scrollBar->itemCount = range;
}
void UIConsole::SetPage(int page) {
    if (scrollBar) scrollBar->pageSize = page;
}
void UIConsole::SetTop(int top) {
    if (scrollBar) scrollBar->topItem = top;
}

int UIConsole::LastLineIndex() const {
    int i = firstLine + lineCount - 1;
    return i >= UI_CONSOLE_LINES ? i - UI_CONSOLE_LINES : i;
}

int UIConsole::NextLineIndex(int index) const {
    if (index == -1) return -1;
    int n = index + 1;
    if (lineCount < UI_CONSOLE_LINES) {
        int offset = n - firstLine;
        if (offset < 0) offset += UI_CONSOLE_LINES;
        if (offset >= lineCount) return -1;
    }
    if (n >= UI_CONSOLE_LINES) n = 0;
    if (n == firstLine) return -1;
    return n;
}

int UIConsole::StartNewLine() {
    int slot = LastLineIndex() + 1;
    if (slot >= UI_CONSOLE_LINES) slot = 0;
    if (lineCount < UI_CONSOLE_LINES)
        lineCount++;
    else if (++firstLine >= UI_CONSOLE_LINES)
        firstLine = 0;
    return slot;
}

namespace {

// The wrap between two characters: the open row (its characters and width) and the word pending
// after it, not yet on the row.
struct WrapState {
    int rowLen = 0, wordLen = 0;
    int64_t rowWidth = 0, wordWidth = 0;
    bool stopped = false;
};

// Closes a row of n characters; true once nine are closed (the tenth holds the rest).
inline bool CloseRow(ConsoleLine &line, int n) {
    line.rowLength[line.rowCount++] = n;
    return line.rowCount >= UI_CONSOLE_MAX_ROWS - 1;
}

// The wrap rule, character by character over text[from, to): a blank goes on the row with the word
// before it; a character that does not fit closes the row, which the pending word then starts
// (or, on a row with no width, the character does). With wholeRuns (no width below 0), a run up
// to the next blank met with nothing pending is taken whole where the character walk would give
// the same rows: every shorter part of a run fits where the run fits, so a run that fits after
// the row is taken at once, and one that fits on a row of its own, after a row that has
// something, closes that row and starts the next (the walk would close it at the first character
// that does not fit and carry the run's start over, which ends the same). Only a run wider than a
// whole row is walked character by character.
void WalkCharacters(ConsoleLine &line, WrapState &s, const char *text, int from, int to, const int *widths,
                    int64_t limit, bool wholeRuns) {
    auto charWidth = [widths](char c) -> int64_t { return widths[static_cast<unsigned char>(c)]; };
    const int64_t spaceWidth = charWidth(' ');
    for (int i = from; i < to && !s.stopped; i++) {
        char c = text[i];
        if (c == ' ') {
            s.rowLen += s.wordLen + 1;
            s.rowWidth += s.wordWidth + spaceWidth;
            s.wordLen = 0;
            s.wordWidth = 0;
            continue;
        }
        if (s.wordLen == 0 && wholeRuns) {
            int end = i;
            int64_t runWidth = 0;
            while (end < to && text[end] != ' ') runWidth += charWidth(text[end++]);
            bool take = s.rowWidth + runWidth <= limit;
            if (!take && s.rowWidth != 0 && runWidth <= limit) {
                s.stopped = CloseRow(line, s.rowLen);
                if (s.stopped) break;
                s.rowLen = 0;
                s.rowWidth = 0;
                take = true;
            }
            if (take) {
                s.wordLen = end - i;
                s.wordWidth = runWidth;
                i = end - 1;
                continue;
            }
        }
        int64_t w = s.wordWidth + charWidth(c);
        if (s.rowWidth + w <= limit) {
            s.wordLen++;
            s.wordWidth = w;
        } else if (s.rowWidth != 0) {
            s.stopped = CloseRow(line, s.rowLen);
            s.rowLen = s.wordLen;
            s.rowWidth = s.wordWidth;
            s.wordLen = 1;
            s.wordWidth = charWidth(c);
        } else {
            s.stopped = CloseRow(line, s.wordLen);
            s.rowLen = 1;
            s.rowWidth = charWidth(c);
            s.wordLen = 0;
            s.wordWidth = 0;
        }
    }
}

// Ends the rows (the last, if open, runs to the end of the line) and sets where each starts.
void FinishRows(ConsoleLine &line, bool open) {
    if (open) line.rowLength[line.rowCount++] = -1;
    int start = 0;
    for (int r = 0; r < line.rowCount; r++) {
        line.rowStart[r] = start;
        if (line.rowLength[r] > 0) start += line.rowLength[r];
    }
}

}  // namespace

// Character widths are whole pixels: their sums are kept as integers (exact, and quicker than a
// chain of float additions over every printed character) and compared with the whole part of the
// room, which gives the same answer as comparing with the room itself.
int64_t UIConsole::RowLimit() const {
    const float room = frame.width - UI_SCROLLBAR_WIDTH;
    return !(room >= -9.0e18f) ? INT64_MIN : room >= 9.0e18f ? INT64_MAX : int64_t(std::floor(room));
}

void UIConsole::WrapLine(ConsoleLine &line) const { WrapLineWith(line, CharWidths(), RowLimit()); }

void UIConsole::WrapLineWith(ConsoleLine &line, const int *widths, int64_t limit) const {
    line.rowCount = 0;
    const char *text = line.text.c_str();
    const int length = static_cast<int>(line.text.length());
    if (!widthsNonNegative) {
        WrapState s;
        WalkCharacters(line, s, text, 0, length, widths, limit, false);
        FinishRows(line, s.stopped || s.wordWidth != 0 || s.rowWidth != 0);
        return;
    }
    // Most printed lines fit the room whole. With no negative width, no sum the walk below
    // makes exceeds the line's total, so a total within the room is one row (none for a line
    // of no width), which the walk would also give. The sum stops as soon as it is past the
    // room: a long line is then measured again by the walk alone.
    {
        int64_t total = 0;
        bool fits = true;
        int i = 0;
        for (; i + 16 <= length; i += 16) {
            // Four running sums: the table reads do not wait on one another.
            int64_t sums[4] = {0, 0, 0, 0};
            for (int k = 0; k < 16; k++) sums[k & 3] += widths[static_cast<unsigned char>(text[i + k])];
            total += sums[0] + sums[1] + sums[2] + sums[3];
            if (total > limit) {
                fits = false;
                break;
            }
        }
        if (fits) {
            for (; i < length; i++) total += widths[static_cast<unsigned char>(text[i])];
            fits = total <= limit;
        }
        if (fits) {
            if (total != 0) {
                line.rowLength[0] = -1;
                line.rowStart[0] = 0;
                line.rowCount = 1;
            }
            return;
        }
    }
    // The walk a word at a time: each run up to a blank is measured once and placed whole (after
    // the row, or closing it and starting the next), the blank after it put on the row; only a run
    // wider than a whole row goes to the character walk. The pending word of the character walk is
    // on the row here as soon as it is placed, which changes nothing: what follows it is a blank
    // (which puts it there) or the end of the line. The open row's length is the characters from
    // `anchor` to where the next run starts.
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *const end = begin + length;
    const unsigned char *p = begin;
    int anchor = 0;
    int64_t rowWidth = 0;
    const int64_t spaceWidth = widths[' '];
    bool stopped = false;
    for (;;) {
        const unsigned char *word = p;
        int64_t runWidth = 0;
        for (;;) {
            // One test finds both a blank and the terminating 0 (the only bytes with no bit but
            // 0x20). Four characters a pass, each read only once the one before it is known to
            // be no end, so that the loop's branch back is taken once every four characters.
            auto ends = [](unsigned c) { return (c & 0xDFu) == 0; };
            unsigned c;
            for (;;) {
                if (ends(c = p[0])) break;
                runWidth += widths[c];
                if (ends(c = p[1])) { p += 1; break; }
                runWidth += widths[c];
                if (ends(c = p[2])) { p += 2; break; }
                runWidth += widths[c];
                if (ends(c = p[3])) { p += 3; break; }
                runWidth += widths[c];
                p += 4;
            }
            // A 0 inside the text is a character like any other.
            if (c == ' ' || p == end) break;
            runWidth += widths[0];
            p++;
        }
        if (p != word) {
            const int wordAt = static_cast<int>(word - begin);
            if (rowWidth + runWidth <= limit) {
                rowWidth += runWidth;
            } else if (rowWidth != 0 && runWidth <= limit) {
                if (CloseRow(line, wordAt - anchor)) {
                    stopped = true;
                    break;
                }
                anchor = wordAt;
                rowWidth = runWidth;
            } else {
                WrapState s;
                s.rowLen = wordAt - anchor;
                s.rowWidth = rowWidth;
                const int runEnd = static_cast<int>(p - begin);
                WalkCharacters(line, s, text, wordAt, runEnd, widths, limit, true);
                if (s.stopped) {
                    stopped = true;
                    break;
                }
                anchor = runEnd - (s.rowLen + s.wordLen);
                rowWidth = s.rowWidth + s.wordWidth;
            }
        }
        if (p == end) break;
        rowWidth += spaceWidth;
        p++;
    }
    FinishRows(line, stopped || rowWidth != 0);
}

int UIConsole::TotalRows() const { return rowTotal; }

// The font's width of every character, worked out again only when the font changes: wrapping
// measures every printed character, and the font's own rule converts a float each time.
const int *UIConsole::CharWidths() const {
    const RenderFont *renderFont = font ? font->font : nullptr;
    // A renderer font is named after its file, so the same name at the same place holds the
    // same widths even when the typeface was made again.
    std::string_view name =
        renderFont ? std::string_view(renderFont->name, strnlen(renderFont->name, sizeof renderFont->name)) : "";
    if (!widthsValid || renderFont != widthsFont || widthsFontName != name) {
        widthsNonNegative = true;
        for (int c = 0; c < 256; c++) {
            charWidths[c] = font ? font->CharWidth(static_cast<unsigned char>(c)) : 0;
            if (charWidths[c] < 0) widthsNonNegative = false;
        }
        widthsFont = renderFont;
        widthsFontName = name;
        widthsValid = true;
    }
    return charWidths;
}

void UIConsole::AddText(const char *text) {
    if (!text) return;
    AddTextOnce(text);
    // Nine rows, or the tenth that holds the rest: following text starts a new line, so that no
    // line grows (and is measured again) print after print.
    if (lineCount && lines[LastLineIndex()].rowCount >= UI_CONSOLE_MAX_ROWS - 1) AddTextOnce("\n");
}

void UIConsole::AddTextOnce(const char *text) {
    bool atBottom = Top() + PageSize() >= Range();
    int top = Top();
    if (lineCount == 0) {
        lineCount = 1;
        lines[firstLine].text = "";
        lines[firstLine].rowCount = 0;
        rowTotal = 0;
    }
    ConsoleLine *current = &lines[LastLineIndex()];
    // The rows of the held lines are kept as a running total: the lines a text touches are taken
    // out of it and put back once wrapped, so that a print costs the same however full the ring.
    rowTotal -= current->rowCount;
    // Each run up to a line end is appended at once (one buffer reused for every run and print).
    std::string &pending = runBuffer;
    const int *widths = CharWidths();
    const int64_t limit = RowLimit();
    for (const char *p = text;;) {
        const char *end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // A line holds at most UI_CONSOLE_LINE_TEXT_MAX characters: the rest of a longer run
        // goes on in a new line, as after a line end.
        const size_t room = UI_CONSOLE_LINE_TEXT_MAX - std::min<size_t>(current->text.length(), UI_CONSOLE_LINE_TEXT_MAX);
        const bool split = n > room;
        if (split) n = room, end = p + n;
        if (n) {
            pending.assign(p, n);
            current->text += pending.c_str();
        }
        if (!end) break;
        WrapLineWith(*current, widths, limit);
        rowTotal += current->rowCount;
        const bool ringFull = lineCount == UI_CONSOLE_LINES;
        int slot = StartNewLine();
        top -= lines[slot].rowCount;
        if (ringFull) rowTotal -= lines[slot].rowCount;  // the oldest line leaves the ring
        current = &lines[slot];
        current->text = "";
        current->rowCount = 0;
        p = split ? end : end + 1;
    }
    WrapLineWith(*current, widths, limit);
    rowTotal += current->rowCount;
    int range = TotalRows();
    SetRange(range);
    int bottom = range - PageSize();
    SetTop(atBottom || top > bottom ? bottom : std::max(0, top));
}

void UIConsole::Clear() {
    lineCount = 0;
    firstLine = 0;
    for (ConsoleLine &line : lines) line.rowCount = 0;
    rowTotal = 0;
    inputLine = "";
    cursor = 0;
    SetRange(0);
}

void UIConsole::OnFrameSetup() {
    Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged);
    Relayout();
}

void UIConsole::Relayout(Event *ev) {
    if (UIVertScroll *bar = scrollBar.Get()) bar->AttachToParent(this);
    bool wasTop = ev && Top() == 0;
    bool wasBottom = ev && Top() + PageSize() >= Range();
    // UI_FloatToInt: a frame of any size (a saved window position, a layout) gives a page.
    int page = std::max(1, UI_FloatToInt(std::floor(frame.height / float(font ? font->RowHeight() : 16)))) - 1;
    SetPage(std::clamp(page, 1, UI_CONSOLE_MAX_PAGE));
    int oldTop = Top(), oldSum = 0, range = 0, anchorRows = 0;
    bool anchored = false;
    const int *widths = CharWidths();
    const int64_t limit = RowLimit();
    for (int i = lineCount ? firstLine : -1; i != -1; i = NextLineIndex(i)) {
        oldSum += lines[i].rowCount;
        WrapLineWith(lines[i], widths, limit);
        range += lines[i].rowCount;
        if (!anchored) {
            anchorRows += lines[i].rowCount;
            if (oldSum >= oldTop) anchored = true;
        }
    }
    rowTotal = range;
    SetRange(range);
    int bottom = range - PageSize();
    if (!anchored || anchorRows > bottom || wasBottom)
        SetTop(bottom);
    else
        SetTop(wasTop ? 0 : anchorRows);
}

void UIConsole::DrawContent() {
    if (!font) return;
    font->SetColor(foregroundColor);
    if (UIVertScroll *bar = scrollBar.Get()) {
        bar->ApplyBackgroundColor(backgroundColor, true);
        bar->frameColor = backgroundColor;
        bar->ApplyAlpha(alpha);
        bar->ApplyForegroundColor(foregroundColor);
    }
    if (lineCount > 0) {
        int fh = font->Height();
        float y = static_cast<float>(UI_FloatToInt(frame.height - float(fh) * float(PageSize() + 2)));
        int row = Top() - 1;
        // Find the line and row of global row index `row` (negative: blank rows above the text).
        int lineIndex = firstLine, rowInLine = 0;
        // The page is mostly near the bottom: find its first line from the end when it lies in the
        // lower half, so that a full ring costs no more to draw than a short one.
        bool found = false;
        if (row >= 0 && row >= Range() / 2) {
            int after = Range();  // rows from the start of lineIndex's successor on
            for (int i = LastLineIndex(); i != -1; i = i == firstLine ? -1 : (i == 0 ? UI_CONSOLE_LINES - 1 : i - 1)) {
                int start = after - lines[i].rowCount;
                if (start <= row) {
                    if (row < after) lineIndex = i, rowInLine = row - start, found = true;
                    break;
                }
                after = start;
            }
        }
        if (row >= 0 && !found) {
            int skipped = 0;
            while (lineIndex != -1 && skipped + lines[lineIndex].rowCount <= row) {
                skipped += lines[lineIndex].rowCount;
                lineIndex = NextLineIndex(lineIndex);
            }
            rowInLine = row - skipped;
        }
        for (int n = 0; n <= PageSize(); n++, row++, y += fh) {
            if (row < 0) continue;
            while (lineIndex != -1 && rowInLine >= lines[lineIndex].rowCount) {
                lineIndex = NextLineIndex(lineIndex);
                rowInLine = 0;
            }
            if (lineIndex == -1) break;
            const ConsoleLine &line = lines[lineIndex];
            font->Print(0, y, line.text.c_str() + line.rowStart[rowInLine], line.rowLength[rowInLine]);
            rowInLine++;
        }
    }
    DrawInputLine();
}

void UIConsole::DrawInputLine() {
    int fh = font->Height();
    float y = static_cast<float>(UI_FloatToInt(frame.height - float(fh)));
    if (!completionStale && completionPrefix.length() < inputLine.length()) {
        str head = str(">") + completionPrefix;
        font->Print(0, y, head);
        const char *rest = inputLine.c_str() + completionPrefix.length();
        float x = static_cast<float>(font->TextWidth(head));
        font->Print(x, y, rest);
        UI_DrawFramedRect({x, y, static_cast<float>(font->TextWidth(rest)), static_cast<float>(fh)}, UIColorRed,
                          UIColorRed, 1, 2, drawAlpha);
    } else {
        font->Print(0, y, str(">") + inputLine);
    }
    cursor = std::clamp(cursor, 0, static_cast<int>(inputLine.length()));
    if (HasFocus() && Msec_InCycle(uiFrameState.time, 750) > 375) {
        float x = static_cast<float>(font->TextWidth(">") + font->TextWidth(inputLine, cursor));
        UI_FillRect(x, y, 1, static_cast<float>(fh), foregroundColor, 1);
    }
}

void UIConsole::HandleChar(int c) {
    if (c < 32 || c > 127) return;
    completionStale = true;
    cursor = std::clamp(cursor, 0, static_cast<int>(inputLine.length()));
    std::string text = inputLine.c_str();
    text.insert(text.begin() + cursor, static_cast<char>(c));
    inputLine = text.c_str();
    cursor++;
}

void UIConsole::AddHistory() {
    if (history.empty() || history.back() != inputLine.c_str()) history.emplace_back(inputLine.c_str());
    while (static_cast<int>(history.size()) > UI_CONSOLE_HISTORY) history.erase(history.begin());
    historyPosition = -1;
}

void UIConsole::NextCompletion() {
    if (completionStale) {
        completionPrefix = inputLine;
        completionStale = false;
        commandMatch = cvarMatch = 0;
    }
    const char *name = nullptr;
    if (completionPrefix.length()) {
        name = uiImports.Cmd_CompleteName(completionPrefix, commandMatch++);
        if (!name) name = uiImports.Cvar_CompleteName(completionPrefix, cvarMatch++);
    }
    if (name) {
        inputLine = str(name) + " ";
    } else {
        inputLine = completionPrefix;
        completionStale = true;
    }
    cursor = static_cast<int>(inputLine.length());
}

bool UIConsole::HandleKey(int key, int) {
    if (key != K_TAB && key != K_BACKSPACE) completionStale = true;
    bool ctrl = uiImports.UI_IsKeyDown(K_CTRL) != 0;
    int length = static_cast<int>(inputLine.length());
    std::string text = inputLine.c_str();
    switch (key) {
    case K_TAB:
        NextCompletion();
        break;
    case K_ENTER:
        if (length) {
            str line = inputLine;
            AddHistory();
            AddText(str(">") + line + "\n");
            if (lineHandler) lineHandler(line + "\n");
            inputLine = "";
            cursor = 0;
        }
        break;
    case K_BACKSPACE:
        if (cursor == 0) break;
        if (!completionStale) {
            inputLine = completionPrefix;
            cursor = static_cast<int>(inputLine.length());
            commandMatch = cvarMatch = 0;
            completionStale = true;
        } else if (cursor <= length) {
            text.erase(static_cast<size_t>(cursor - 1), 1);
            inputLine = text.c_str();
            cursor--;
        }
        break;
    case K_DEL:
        if (cursor < length) {
            text.erase(static_cast<size_t>(cursor), 1);
            inputLine = text.c_str();
        }
        break;
    case K_LEFTARROW:
        if (cursor > 0) cursor--;
        break;
    case K_RIGHTARROW:
        if (cursor < length) cursor++;
        break;
    case K_HOME:
        if (ctrl)
            SetTop(0);
        else
            cursor = 0;
        break;
    case K_END:
        if (ctrl)
            SetTop(Range() - PageSize());
        else
            cursor = length;
        break;
    case K_UPARROW:
        if (ctrl) {
            if (Top() > 0) SetTop(Top() - 1);
        } else if (!history.empty()) {
            historyPosition = historyPosition < 0 ? static_cast<int>(history.size()) - 1 : std::max(0, historyPosition - 1);
            inputLine = history[static_cast<size_t>(historyPosition)].c_str();
            cursor = static_cast<int>(inputLine.length());
        }
        break;
    case K_DOWNARROW:
        if (ctrl) {
            if (Top() + PageSize() < Range()) SetTop(Top() + 1);
        } else if (historyPosition >= 0) {
            if (++historyPosition >= static_cast<int>(history.size())) {
                historyPosition = -1;
                inputLine = "";
            } else {
                inputLine = history[static_cast<size_t>(historyPosition)].c_str();
            }
            cursor = static_cast<int>(inputLine.length());
        }
        break;
    case K_PGUP:
        if (Range() >= PageSize()) SetTop(std::max(0, Top() - PageSize()));
        break;
    case K_PGDN:
        if (Range() >= PageSize()) SetTop(std::min(Top() + PageSize(), Range() - PageSize()));
        break;
    case K_MWHEELUP:
        if (UIVertScroll *bar = scrollBar.Get()) bar->SetTopItem(Top() - 2);
        break;
    case K_MWHEELDOWN:
        if (UIVertScroll *bar = scrollBar.Get()) bar->SetTopItem(Top() + 2);
        break;
    default:
        break;
    }
    return true;
}

// [SECTION] the console window

UIFloatingConsole::UIFloatingConsole() = default;

void UIFloatingConsole::OnFrameSetup() {
    UIFloatingWindow::OnFrameSetup();
    UIChildSpaceWidget *client = ChildSpace();
    if (!client) return;
    // A second frame setup keeps the bar and the console it built the first time.
    UIStatusBar *bar = statusBar.Get();
    if (!bar) {
        statusBar = bar = new UIStatusBar(STATUSBAR_ALIGN_BOTTOM, 20);
        bar->SetupFrame(client, 0, 0, 20, 20, BORDER_NONE, "verdana-12");
        bar->SetResizeTarget(this);
        bar->SetTitle("");
    }
    UIConsole *con = console.Get();
    if (!con) {
        console = con = new UIConsole;
        con->SetupFrame(client, 0, 0, 20, 20, BORDER_NONE, "verdana-14");
    }
    for (UIWidget *w : {static_cast<UIWidget *>(bar), static_cast<UIWidget *>(con)}) {
        w->ApplyForegroundColor(textColor);
        w->ApplyBackgroundColor(consoleBackground, true);
        w->ApplyAlpha(consoleAlpha);
    }
    con->SetLineHandler(lineHandler);
    client->Link(this, EV_Widget_SizeChanged, EV_Console_ChildSizeChanged);
    client->SetFocusable(false);
    LayoutConsole();
    UIColorRGBA clear = backgroundColor;
    clear.a = 0;
    ApplyBackgroundColor(clear, false);
    ApplyAlpha(1.0f);
    client->ApplyAlpha(1.0f);
}

void UIFloatingConsole::LayoutConsole(Event *) {
    UIChildSpaceWidget *client = ChildSpace();
    UIConsole *con = console.Get();
    if (!client || !con) return;
    float barHeight = statusBar ? statusBar->GetSize().y : 0;
    UIPointF size = client->GetSize();
    con->MoveResize({0, 0, size.x, size.y - barHeight});
}

void UIFloatingConsole::OnClosePressed(Event *) { EmitSignal(EV_FloatingWindow_ClosePressed); }

void UIFloatingConsole::SetLineHandler(ConsoleLineHandler handler) {
    if (UIConsole *con = console.Get())
        con->SetLineHandler(handler);
    else
        lineHandler = handler;
}

void UIFloatingConsole::SetConsoleForeground(const UIColorRGBA &color) {
    textColor = color;
    if (UIConsole *con = console.Get()) con->ApplyForegroundColor(color);
    if (UIStatusBar *bar = statusBar.Get()) bar->ApplyForegroundColor(color);
}

void UIFloatingConsole::SetConsoleBackground(const UIColorRGBA &color, float alphaValue) {
    consoleBackground = color;
    consoleAlpha = alphaValue;
    ApplyAlpha(alphaValue);
    for (UIWidget *w : {static_cast<UIWidget *>(console.Get()), static_cast<UIWidget *>(statusBar.Get())}) {
        if (!w) continue;
        w->ApplyAlpha(alphaValue);
        w->ApplyBackgroundColor(color, true);
    }
}

void UIFloatingConsole::Clear() {
    if (UIConsole *con = console.Get()) con->Clear();
}
