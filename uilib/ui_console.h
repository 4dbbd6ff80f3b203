// UIConsole: the in-game console as a widget: a ring of the last 300 printed lines, word-wrapped
// to the width and drawn bottom-aligned above a ">" input line, with a scroll bar, a 20-entry
// history and Tab completion. UIFloatingConsole holds one above a status bar with a size grip.
#pragma once

#include "uilib/ui_floating_window.h"

#include <cstdint>
#include <string>
#include <vector>

#include "uilib/ui_vert_scroll.h"
#include "uilib/ui_status_bar.h"

constexpr int UI_CONSOLE_LINES = 300;
constexpr int UI_CONSOLE_MAX_ROWS = 10;
constexpr int UI_CONSOLE_HISTORY = 20;
// The most characters one line holds: far more than ten rows of the widest console show, and a
// bound on what one print measures again.
constexpr size_t UI_CONSOLE_LINE_TEXT_MAX = 16384;
// More rows than the ring can ever hold: a console window of any height pages within this, so
// the row arithmetic (top + page, page + 2) stays inside an int.
constexpr int UI_CONSOLE_MAX_PAGE = UI_CONSOLE_LINES * UI_CONSOLE_MAX_ROWS;

using ConsoleLineHandler = int (*)(const char *line);

struct ConsoleLine {
    str text;
    int rowCount = 0;
    int rowStart[UI_CONSOLE_MAX_ROWS] = {};
    int rowLength[UI_CONSOLE_MAX_ROWS] = {};
};

extern Event EV_Console_ChildSizeChanged;  // _console_childsizechanged

class UIConsole : public UIWidget {
    CLASS_PROTOTYPE(UIConsole);

public:
    UIConsole();
    ~UIConsole() override;

    void AddText(const char *text);
    void Clear();
    void SetLineHandler(ConsoleLineHandler handler) { lineHandler = handler; }

    void DrawContent() override;
    void OnFrameSetup() override;
    bool HandleKey(int key, int time) override;
    void HandleChar(int character) override;
    void Relayout(Event *ev = nullptr);

    // [SECTION] the ring
    int LastLineIndex() const;
    int NextLineIndex(int index) const;
    int StartNewLine();
    void WrapLine(ConsoleLine &line) const;
    const ConsoleLine &LineAt(int ringIndex) const { return lines[ringIndex]; }
    int LineCount() const { return lineCount; }
    int FirstLine() const { return firstLine; }
    UIVertScroll *ScrollBar() const { return scrollBar.Get(); }
    const str &InputLine() const { return inputLine; }
    int Cursor() const { return cursor; }
    const std::vector<std::string> &History() const { return history; }
    int Range() const;
    int PageSize() const;
    int Top() const;

private:
    void AddTextOnce(const char *text);
    // WrapLine with the font's widths and the row's room in whole pixels, worked out once for
    // every line a relayout or a print wraps.
    void WrapLineWith(ConsoleLine &line, const int *widths, int64_t limit) const;
    int64_t RowLimit() const;
    void SetRange(int range);
    void SetPage(int page);
    void SetTop(int top);
    void AddHistory();
    void NextCompletion();
    void DrawInputLine();
    int TotalRows() const;

    std::vector<std::string> history;  // oldest first
    int historyPosition = -1;          // -1: not browsing
    ConsoleLine lines[UI_CONSOLE_LINES];
    str inputLine;
    WatchRef<UIVertScroll> scrollBar;  // a child once placed; the tree owns it from then on
    int firstLine = 0;
    int lineCount = 0;
    int rowTotal = 0;  // the rows of the held lines, summed
    std::string runBuffer;  // AddText's copy of one run of text, kept for the next print
    const int *CharWidths() const;
    mutable int charWidths[256] = {};
    mutable const RenderFont *widthsFont = nullptr;
    mutable std::string widthsFontName;
    mutable bool widthsValid = false;
    mutable bool widthsNonNegative = true;  // no character of the font measures below 0
    int cursor = 0;
    str completionPrefix;
    bool completionStale = true;
    int commandMatch = 0;
    int cvarMatch = 0;
    ConsoleLineHandler lineHandler = nullptr;
};

class UIFloatingConsole : public UIFloatingWindow {
    CLASS_PROTOTYPE(UIFloatingConsole);

public:
    UIFloatingConsole();

    void OnFrameSetup() override;
    void SetLineHandler(ConsoleLineHandler handler);
    void SetConsoleForeground(const UIColorRGBA &color);
    void SetConsoleBackground(const UIColorRGBA &color, float alphaValue);
    void Clear();
    UIConsole *Console() const { return console.Get(); }
    UIStatusBar *StatusBar() const { return statusBar.Get(); }

    void LayoutConsole(Event *ev = nullptr);
    void OnClosePressed(Event *ev);

    WatchRef<UIStatusBar> statusBar;  // children: the tree owns them
    WatchRef<UIConsole> console;
    ConsoleLineHandler lineHandler = nullptr;
    UIColorRGBA textColor = UIColorWhite;
    UIColorRGBA consoleBackground = UIColorBlack;
    float consoleAlpha = 1.0f;
};
