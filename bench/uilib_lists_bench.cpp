// Benchmarks of the widget library's lists, each beside a baseline in the same run ("ratio" on the
// engine row): sorting list-control rows beside std::sort of the same keys, drawing a page of a
// long list beside a page of a short one, and a bind-list frame at 100 and 1,000 rows beside the
// same frame at 100 rows scaled by the row count.
#include "uilib/ui_bind_list.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using uilib_test::Harness;
using uilib_bench::Report;
using uilib_bench::Seconds;

void Start() { uilib_bench::Start(uilib_bench::kText | uilib_bench::kSound); }

class BenchRow : public UIListCtrlRow {
public:
    BenchRow(std::string t, int n) : text(std::move(t)), number(n) {}
    int CellKind(int) override { return 0; }
    str CellText(int) override { return text.c_str(); }
    int CellNumber(int) override { return number; }
    void DrawCell(int, UIFrameRect, bool) override {}
    std::string text;
    int number;
};

std::vector<std::unique_ptr<BenchRow>> MakeRows(int n) {
    std::vector<std::unique_ptr<BenchRow>> rows;
    unsigned seed = 12345;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        char name[32];
        std::snprintf(name, sizeof name, "row%08u", seed % 100000000u);
        rows.push_back(std::make_unique<BenchRow>(name, static_cast<int>(seed % 1000000u)));
    }
    return rows;
}

UIListCtrl *MakeList(const std::vector<std::unique_ptr<BenchRow>> &rows) {
    auto *list = new UIListCtrl;
    list->SetupFrame(nullptr, 0, 0, 640, 20 + 50 * 16, -1, "verdana-12");
    for (int c = 0; c < 5; c++) list->AddColumn("col", c == 1 ? 2 : 1, 120, c == 1, false);
    for (const auto &r : rows) list->AddRow(r.get());
    return list;
}

// Sorting 10,000 rows by text (arg 0) or by number (arg 1), beside std::sort of the same keys.
void SortRows(benchmark::State &state) {
    Start();
    bool numeric = state.range(0) != 0;
    auto rows = MakeRows(10000);
    UIListCtrl *list = MakeList(rows);
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        // Both start from the same unsorted order.
        for (int i = 1; i <= list->ItemCount(); i++) list->rows.ObjectAt(i) = rows[static_cast<size_t>(i - 1)].get();
        std::vector<std::string> texts;
        std::vector<int> numbers;
        for (const auto &r : rows) texts.push_back(r->text), numbers.push_back(r->number);
        auto t0 = std::chrono::steady_clock::now();
        list->SortByColumn(numeric ? 2 : 1);
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        if (numeric)
            std::sort(numbers.begin(), numbers.end());
        else
            std::sort(texts.begin(), texts.end(), [](const std::string &a, const std::string &b) {
                return str::icmp(a.c_str(), b.c_str()) < 0;
            });
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(texts.data());
        benchmark::DoNotOptimize(numbers.data());
    }
    Report(state, engineTime, baseTime);
    delete list;
}
BENCHMARK(SortRows)->ArgName("numeric")->Arg(0)->Arg(1);

// Drawing 50 visible rows of 5 columns with 10,000 rows held, beside the same with 100 held.
void DrawPage(benchmark::State &state) {
    Start();
    auto many = MakeRows(10000), few = MakeRows(100);
    UIListCtrl *big = MakeList(many);
    UIListCtrl *small = MakeList(few);
    big->scrollBar->topItem = 5000;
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
BENCHMARK(DrawPage);

UIOxilBindList *MakeBindList(int rows) {
    std::string text = "bind_commandheight 20\n";
    for (int i = 0; i < rows; i++) text += "binditem Item" + std::to_string(i) + " +bench" + std::to_string(i) + "\n";
    std::string name = "ui/bench_binds" + std::to_string(rows) + ".txt";
    Harness::Get().WriteFile(name, text);
    auto *list = new UIOxilBindList;
    list->SetupFrame(nullptr, 0, 0, 400, 400, -1, "verdana-12");
    list->LoadFile(name.c_str());
    return list;
}

// A bind-list frame (recolouring and placing every row, drawing the visible ones) at the given
// row count, beside the 100-row frame scaled by rows / 100: a ratio near 1 means linear.
void BindListFrame(benchmark::State &state) {
    Start();
    int n = static_cast<int>(state.range(0));
    UIOxilBindList *list = MakeBindList(n);
    UIOxilBindList *base = MakeBindList(100);
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        base->SetVisible(false);
        list->SetVisible(true);
        auto t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        engineTime += Seconds(t0);
        list->SetVisible(false);
        base->SetVisible(true);
        t0 = std::chrono::steady_clock::now();
        uiWindowManager.DrawAll();
        baseTime += Seconds(t0) * static_cast<double>(n) / 100.0;
    }
    Report(state, engineTime, baseTime);
    delete list;
    delete base;
}
BENCHMARK(BindListFrame)->ArgName("rows")->Arg(100)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
