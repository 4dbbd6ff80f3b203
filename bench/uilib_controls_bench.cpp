// Benchmarks of the widget library's text controls, each engine path timed beside a second side
// in the same run.
//
// Like-for-like pairs (the same work with the same output; "ratio" is the engine's time over the
// baseline's, target at most 1.5 over three runs):
// - ConsolePrintsWithoutLineEnds: prints 9,001 to 10,000 of 1,000 characters without a line
//   end, beside prints 1 to 1,000 on the same console: a line that kept growing would make the
//   later prints cost ever more. Measured 0.83-1.21.
// - ConsolePage: a console page drawn with 300 lines held, beside the same page with 30 held.
//   Measured 0.99-1.02.
// - ConsoleRelayout: a relayout of 300 lines of 40 words, beside one plain greedy word-wrap pass
//   over the same lines at the same width with the same character widths, keeping each row's
//   start (the benchmark checks that both give the same rows). Measured 1.07-1.27 over six
//   runs. It was 2.06-2.46 when the console took about twice the plain pass's instructions a
//   word and its scan of a word was a one-character loop, which slowed by half again where the
//   link put it across a 64-byte line of the decoded-instruction cache; the scan now reads four
//   characters a pass, and the word's placing is a few instructions as in the plain pass.
// - EditFrameAtEnd: the multi-line edit drawing the end of a 20,000-line text, beside the same
//   at the end of a 1,000-line one. Measured 1.00-1.01.
// - EditSetText: the edit taking 1 MB of text, beside splitting the same text into a vector of
//   lines, the old lines freed first as the edit's are (the benchmark checks that both give the
//   same lines). Measured 1.00-1.03.
//
// A bound (the second side does less; printed as "engine_ns" and "bound_ns", no ratio):
// - ConsoleAddText: the console taking 5,000 lines in one text (each line measured, wrapped and
//   kept in the ring), beside measuring the same characters once, the floor under any layout of
//   them. The console is judged by its time: at most 200 ns a line on two shared cores; measured
//   103-127 ns, the measuring 58-69 ns.
#include "uilib/ui_console.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_multiline_edit.h"
#include "uilib/ui_vert_scroll.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using uilib_bench::ReportBeside;
using uilib_bench::ReportPair;
using uilib_bench::Seconds;

void Start() { uilib_bench::Start(uilib_bench::kText); }

std::string Lines(int count, int words) {
    std::string text;
    for (int i = 0; i < count; i++) {
        text += "line " + std::to_string(i);
        for (int w = 0; w < words; w++) text += w % 3 ? " word" : " longerword";
        text += '\n';
    }
    return text;
}

UIConsole *MakeConsole(float width = 400, float height = 300) {
    auto *console = new UIConsole;
    console->SetupFrame(nullptr, 0, 0, width, height, -1, "verdana-14");
    return console;
}

// 5,000 lines in one AddText, beside summing the width of every character once.
void ConsoleAddText(benchmark::State &state) {
    Start();
    std::string text = Lines(5000, 6);
    UITypeface font("verdana-14");
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        UIConsole *console = MakeConsole();
        auto t0 = std::chrono::steady_clock::now();
        console->AddText(text.c_str());
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        long sum = 0;
        for (unsigned char c : text) sum += font.CharWidth(c);
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(sum);
        delete console;
    }
    ReportBeside(state, engineTime, baseTime);
}
BENCHMARK(ConsoleAddText)->Unit(benchmark::kMillisecond);

// Prints of 1,000 characters without a line end (as a server's print commands can send them):
// the time of prints 9,001 to 10,000 beside that of prints 1 to 1,000 on the same console. A
// line that kept growing would make the later prints cost ever more.
void ConsolePrintsWithoutLineEnds(benchmark::State &state) {
    Start();
    const std::string print(1000, 'x');
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        UIConsole *console = MakeConsole();
        for (int i = 0; i < 10000; i++) {
            auto t0 = std::chrono::steady_clock::now();
            console->AddText(print.c_str());
            if (i < 1000) baseTime += Seconds(t0);
            if (i >= 9000) engineTime += Seconds(t0);
        }
        delete console;
    }
    ReportPair(state, engineTime, baseTime);
}
BENCHMARK(ConsolePrintsWithoutLineEnds)->Unit(benchmark::kMillisecond)->Iterations(3);

// A page drawn with 300 lines held, beside the same page with 30 held.
void ConsolePage(benchmark::State &state) {
    Start();
    UIConsole *full = MakeConsole(), *few = MakeConsole();
    full->AddText(Lines(300, 6).c_str());
    few->AddText(Lines(30, 6).c_str());
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        few->SetVisible(false);
        full->SetVisible(true);
        auto t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        engineTime += Seconds(t0);
        full->SetVisible(false);
        few->SetVisible(true);
        t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        baseTime += Seconds(t0);
    }
    ReportPair(state, engineTime, baseTime);
    delete full;
    delete few;
}
BENCHMARK(ConsolePage);

// Relayout of 300 lines of 40 words (each wraps to a few rows, inside the console's ten rows a
// line), beside one greedy word-wrap pass over the same lines at the same width with the same
// character widths: a word that does not fit after others on a row starts the next row.
void ConsoleRelayout(benchmark::State &state) {
    Start();
    std::string text = Lines(300, 40);
    UIConsole *console = MakeConsole();
    console->AddText(text.c_str());
    UITypeface font("verdana-14");
    int widths[256];
    for (int c = 0; c < 256; c++) widths[c] = font.CharWidth(static_cast<unsigned char>(c));
    // The lines the console holds: its ring keeps the newest 300, the empty one after the last
    // line end among them.
    std::vector<std::string> lines;
    for (int i = console->FirstLine(), n = 0; n < console->LineCount(); i = console->NextLineIndex(i), n++)
        lines.emplace_back(console->LineAt(i).text.c_str());
    const long room = static_cast<long>(console->GetSize().x - UI_SCROLLBAR_WIDTH);
    // Like the console, the pass keeps where each row of each line starts.
    struct Rows {
        int count = 0;
        int start[UI_CONSOLE_MAX_ROWS] = {};
    };
    std::vector<Rows> layout(lines.size());
    auto wrap = [&] {
        long rows = 0;
        for (size_t n = 0; n < lines.size(); n++) {
            const std::string &line = lines[n];
            Rows &out = layout[n];
            out.count = 0;
            long rowWidth = 0, wordWidth = 0;
            int wordStart = 0;
            bool rowUsed = false;
            auto endWord = [&] {
                if (rowUsed && rowWidth + wordWidth > room && out.count < UI_CONSOLE_MAX_ROWS - 1)
                    out.start[++out.count] = wordStart, rowWidth = 0;
                rowWidth += wordWidth;
                rowUsed = rowUsed || rowWidth > 0;
                wordWidth = 0;
            };
            for (int i = 0, length = static_cast<int>(line.size()); i < length; i++) {
                unsigned char c = static_cast<unsigned char>(line[i]);
                if (c == ' ') {
                    endWord();
                    rowWidth += widths[' '];
                    wordStart = i + 1;
                } else {
                    wordWidth += widths[c];
                }
            }
            endWord();
            if (rowUsed) out.count++;
            rows += out.count;
        }
        return rows;
    };
    // The same output: as many rows for each line, starting at the same characters.
    long engineRows = 0;
    bool same = wrap() >= 0;
    for (int i = console->FirstLine(), n = 0; n < console->LineCount(); i = console->NextLineIndex(i), n++) {
        const ConsoleLine &held = console->LineAt(i);
        engineRows += held.rowCount;
        same = same && held.rowCount == layout[static_cast<size_t>(n)].count;
        for (int r = 0; same && r < held.rowCount; r++) same = held.rowStart[r] == layout[static_cast<size_t>(n)].start[r];
    }
    if (!same) state.SkipWithError("the plain wrap gives other rows");
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        console->Relayout();
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(wrap());
        baseTime += Seconds(t0);
    }
    ReportPair(state, engineTime, baseTime);
    state.counters["rows"] = static_cast<double>(engineRows);
    delete console;
}
BENCHMARK(ConsoleRelayout)->Unit(benchmark::kMillisecond);

UIMultiLineEdit *MakeEdit(int lines) {
    auto *edit = new UIMultiLineEdit;
    edit->SetupFrame(nullptr, 0, 0, 400, 300, -1, "verdana-14");
    edit->SetText(Lines(lines, 8).c_str());
    edit->caret = edit->anchor = {edit->NumLines() - 1, 0};
    edit->EnsureVisible(edit->caret);
    return edit;
}

// A frame at the end of a 20,000-line text, beside the same at the end of a 1,000-line one.
void EditFrameAtEnd(benchmark::State &state) {
    Start();
    UIMultiLineEdit *big = MakeEdit(20000), *small = MakeEdit(1000);
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        small->SetVisible(false);
        big->SetVisible(true);
        auto t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        engineTime += Seconds(t0);
        big->SetVisible(false);
        small->SetVisible(true);
        t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        baseTime += Seconds(t0);
    }
    ReportPair(state, engineTime, baseTime);
    delete big;
    delete small;
}
BENCHMARK(EditFrameAtEnd);

// SetText of 1 MB, beside splitting the same text into a vector of lines (the carriage returns
// dropped), the vector's old lines freed first as the edit's are.
void EditSetText(benchmark::State &state) {
    Start();
    std::string text;
    while (text.size() < (1u << 20)) text += "a line of text in the notepad, some sixty characters long\r\n";
    UIMultiLineEdit *edit = MakeEdit(1);
    std::vector<std::string> lines;
    auto split = [&] {
        lines.assign(1, std::string());
        const char *p = text.data(), *end = p + text.size();
        while (p < end) {
            const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = lineEnd ? lineEnd : end;
            // The line's text without its carriage returns.
            for (const char *cr; (cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)))); p = cr + 1)
                lines.back().append(p, size_t(cr - p));
            lines.back().append(p, size_t(stop - p));
            if (!lineEnd) break;
            lines.emplace_back();
            p = lineEnd + 1;
        }
    };
    split();
    edit->SetText(text.c_str());
    bool same = edit->NumLines() == static_cast<int>(lines.size());
    for (int i = 0; same && i < edit->NumLines(); i++) same = edit->LineAt(i) == lines[static_cast<size_t>(i)];
    if (!same) state.SkipWithError("the split gives other lines");
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        edit->SetText(text.c_str());
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        split();
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(lines.data());
    }
    ReportPair(state, engineTime, baseTime);
    delete edit;
}
BENCHMARK(EditSetText)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
