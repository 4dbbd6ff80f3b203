// Benchmarks of the widget library's lists, each engine path timed beside a second side in the
// same run.
//
// Like-for-like pairs (the same work with the same output; "ratio" is the engine's time over the
// baseline's, target at most 1.5 over three runs):
// - SortRows: sorting a list control's 10,000 rows by a text and by a number column, beside
//   the same sort by hand: each row's key read through the row once, the rows sorted by it
//   (the text stably and without case, the numbers with their old position breaking ties) and
//   put back in the list; the benchmark checks that both leave the rows in the same order.
//   Measured 1.16-1.20 by text, 0.95-1.00 by number.
// - DrawPage: drawing 50 visible rows of 5 columns with 10,000 rows held, beside the same with
//   100 held. Measured 1.00.
//
// Figures alone:
// - BindListFrame: a bind-list frame (recolouring and placing every row, drawing the visible
//   ones) at 100 and 1,000 rows. Judged by its cost per row, which must not grow: from 100 to
//   1,000 rows at most 1.5x ("growth ... per item" in bench/run's output). Measured 0.73-0.85.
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
using uilib_bench::ReportPair;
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

// Sorting 10,000 rows by text (arg 0) or by number (arg 1), beside the same sort by hand.
void SortRows(benchmark::State &state) {
    Start();
    bool numeric = state.range(0) != 0;
    const int column = numeric ? 2 : 1;
    auto rows = MakeRows(10000);
    UIListCtrl *list = MakeList(rows);
    auto unsorted = [&] {
        for (int i = 1; i <= list->ItemCount(); i++) list->rows.ObjectAt(i) = rows[static_cast<size_t>(i - 1)].get();
    };
    auto byHand = [&] {
        const int count = list->ItemCount();
        if (numeric) {
            std::vector<std::pair<int, int>> keys(static_cast<size_t>(count));
            for (int i = 0; i < count; i++) keys[static_cast<size_t>(i)] = {list->rows.ObjectAt(i + 1)->CellNumber(column), i};
            std::sort(keys.begin(), keys.end());
            std::vector<UIListCtrlRow *> before(static_cast<size_t>(count));
            for (int i = 0; i < count; i++) before[static_cast<size_t>(i)] = list->rows.ObjectAt(i + 1);
            for (int i = 0; i < count; i++) list->rows.ObjectAt(i + 1) = before[static_cast<size_t>(keys[static_cast<size_t>(i)].second)];
        } else {
            std::vector<std::pair<str, UIListCtrlRow *>> keys;
            keys.reserve(static_cast<size_t>(count));
            for (int i = 1; i <= count; i++) keys.emplace_back(list->rows.ObjectAt(i)->CellText(column), list->rows.ObjectAt(i));
            std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
                return str::icmp(a.first.c_str(), b.first.c_str()) < 0;
            });
            for (int i = 1; i <= count; i++) list->rows.ObjectAt(i) = keys[static_cast<size_t>(i - 1)].second;
        }
    };
    // The same output: both leave the rows in the same order.
    auto order = [&] {
        std::vector<UIListCtrlRow *> out;
        for (int i = 1; i <= list->ItemCount(); i++) out.push_back(list->rows.ObjectAt(i));
        return out;
    };
    unsorted();
    list->SortByColumn(column);
    std::vector<UIListCtrlRow *> engineOrder = order();
    unsorted();
    byHand();
    if (order() != engineOrder) state.SkipWithError("the sort by hand gives another order");
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        unsorted();  // untimed: both start from the same order
        auto t0 = std::chrono::steady_clock::now();
        list->SortByColumn(column);
        engineTime += Seconds(t0);
        unsorted();
        t0 = std::chrono::steady_clock::now();
        byHand();
        baseTime += Seconds(t0);
    }
    ReportPair(state, engineTime, baseTime);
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
    ReportPair(state, engineTime, baseTime);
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
// row count; its cost per row shows in bench/run's growth line.
void BindListFrame(benchmark::State &state) {
    Start();
    int n = static_cast<int>(state.range(0));
    UIOxilBindList *list = MakeBindList(n);
    list->SetVisible(true);
    for (auto _ : state) uiWindowManager.DrawAll();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    delete list;
}
BENCHMARK(BindListFrame)->Arg(100)->Arg(1000);

}  // namespace
BENCHMARK_MAIN();
