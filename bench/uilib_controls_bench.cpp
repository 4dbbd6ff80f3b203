// Benchmarks of the widget library's text controls, each beside a baseline in the same run
// ("ratio" on the engine row): the console taking 5,000 lines in one text beside measuring the
// same characters once, the last thousand of 10,000 prints without line ends beside the first
// thousand, a console page drawn with 300 lines held beside 30, a console relayout beside one
// plain word-wrap pass over the same lines, and the multi-line edit drawing the end of a
// 20,000-line text beside a 1,000-line one and taking 1 MB of text beside splitting it into lines.
#include "uilib/ui_console.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_multiline_edit.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using uilib_bench::Report;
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
    Report(state, engineTime, baseTime);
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
    Report(state, engineTime, baseTime);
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
    Report(state, engineTime, baseTime);
    delete full;
    delete few;
}
BENCHMARK(ConsolePage);

// Relayout of 300 lines of 200 words, beside one greedy word-wrap pass over the same lines at the
// same width with the same character widths.
void ConsoleRelayout(benchmark::State &state) {
    Start();
    std::string text = Lines(300, 200);
    UIConsole *console = MakeConsole();
    console->AddText(text.c_str());
    UITypeface font("verdana-14");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    int width = static_cast<int>(console->GetSize().x) - 16;
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        console->Relayout();
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        long rows = 0;
        for (const std::string &line : lines) {
            int x = 0, wordWidth = 0;
            for (unsigned char c : line) {
                int w = font.CharWidth(c);
                if (c == ' ') {
                    if (x + wordWidth > width) rows++, x = 0;
                    x += wordWidth + w;
                    wordWidth = 0;
                } else {
                    wordWidth += w;
                }
            }
            rows++;
        }
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(rows);
    }
    Report(state, engineTime, baseTime);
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
    Report(state, engineTime, baseTime);
    delete big;
    delete small;
}
BENCHMARK(EditFrameAtEnd);

// SetText of 1 MB, beside splitting the same text into a vector of strings.
void EditSetText(benchmark::State &state) {
    Start();
    std::string text;
    while (text.size() < (1u << 20)) text += "a line of text in the notepad, some sixty characters long\r\n";
    UIMultiLineEdit *edit = MakeEdit(1);
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        edit->SetText(text.c_str());
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        std::vector<std::string> lines(1);
        for (char c : text) {
            if (c == '\r') continue;
            if (c == '\n')
                lines.emplace_back();
            else
                lines.back() += c;
        }
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(lines.data());
    }
    Report(state, engineTime, baseTime);
    delete edit;
}
BENCHMARK(EditSetText)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
