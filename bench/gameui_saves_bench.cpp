// Benchmarks of the load/save list and the file pickers on the real file system over a scratch
// game directory, each beside a baseline in the same run ("ratio" on the engine row): a rescan
// of 200 saves beside opening and reading their 200-byte headers directly, and a picker's
// listing of a folder of 2,000 files beside FS_GatherFiles of that folder (and, as a second
// figure, beside the file-system calls the listing is made of: two gathers and a date and size
// per entry).
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "gameui/ui_map_runner.h"
#include "gameui/ui_save_list.h"
#include "platform/win32/sys_dirs.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using uilib_bench::Report;
using uilib_bench::Seconds;

// The file system started once on a scratch base directory, config "oxil.cfg".
std::filesystem::path GameDir() {
    static test_support::ScratchDir base;
    static bool started = false;
    if (!started) {
        started = true;
        uilib_bench::Start(uilib_bench::kText | uilib_bench::kSound);
        test_support::StartFileSystemOn(base.path(), "oxil.cfg");
    }
    return base.path() / "oxil";
}

void Put(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// 200 saves, each a header and some area-portal bytes.
void MakeSaves() {
    static bool made = false;
    if (made) return;
    made = true;
    std::filesystem::path dir = GameDir() / "save";
    for (int i = 0; i < 200; i++) {
        std::string bytes(260, '\0');
        int32_t t = 900000000 + i * 7919 % 200 * 60, level = i * 12345;
        std::memcpy(&bytes[0], &t, 4);
        std::memcpy(&bytes[4], &level, 4);
        std::string comment = "Location " + std::to_string(i);
        std::memcpy(&bytes[8], comment.data(), comment.size());
        std::memcpy(&bytes[72], "demo1", 5);
        Put(dir / ("oxil_save" + std::to_string(i) + ".ssv"), bytes);
    }
}

// The header reads alone: list the folder, open each server file, read 200 bytes, close.
int ReadHeadersDirectly() {
    int count = 0, read = 0;
    char **names = FS_GatherFiles("save", ".ssv", &count);
    for (int i = 0; i < count; i++) {
        std::string path = std::string("save/") + names[i];
        FileHandle f = 0;
        FS_FOpenFileRead(path.c_str(), &f, false, true);
        if (!f) continue;
        unsigned char header[SAVE_HEADER_BYTES];
        read += FS_Read(header, SAVE_HEADER_BYTES, f);
        FS_CloseHandle(f);
        benchmark::DoNotOptimize(header);
    }
    FS_ReleaseFileList(names);
    return read;
}

void SaveListRescan(benchmark::State &state) {
    MakeSaves();
    auto *menu = new UIWidget;
    menu->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    auto *shot = new UIWidget;
    shot->SetupFrame(menu, 520, 10, 100, 100, -1, "verdana-12");
    shot->SetName("LoadSaveShot");
    auto *list = new UIOXILLoadGameClass;
    list->SetupFrame(menu, 10, 10, 500, 300, -1, "verdana-12");
    list->ReadLinkedCvar();
    if (list->ItemCount() != 200) state.SkipWithError("the saves were not listed");
    double engineTime = 0, baseTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        list->Rescan();
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadHeadersDirectly());
        baseTime += Seconds(t0);
    }
    Report(state, engineTime, baseTime);
    delete menu;
}
BENCHMARK(SaveListRescan);

void PickerRefresh(benchmark::State &state) {
    std::filesystem::path dir = GameDir() / "maps" / "many";
    for (int i = 0; i < 2000; i++) Put(dir / ("map" + std::to_string(i) + ".bsp"), "x");
    for (int i = 0; i < 20; i++) std::filesystem::create_directories(dir / ("folder" + std::to_string(i)));
    auto *picker = new MapRunnerClass;
    picker->Setup("maps", "maps/many", ".bsp");
    if (picker->List()->ItemCount() != 2021) state.SkipWithError("the folder was not listed");
    double engineTime = 0, baseTime = 0, callsTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        picker->Refresh();
        engineTime += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        int count = 0;
        char **names = FS_GatherFiles("maps/many/", ".bsp", &count);
        FS_ReleaseFileList(names);
        baseTime += Seconds(t0);
        benchmark::DoNotOptimize(count);
        // The file-system calls a listing cannot do without: both gathers and a date and size
        // per entry.
        t0 = std::chrono::steady_clock::now();
        for (const char *extension : {"/", ".bsp"}) {
            names = FS_GatherFiles("maps/many/", extension, &count);
            for (int i = 0; i < count; i++) {
                char date[64], size[32];
                FS_FileDateSize((std::string("maps/many/") + names[i]).c_str(), date, sizeof(date), size, sizeof(size));
                benchmark::DoNotOptimize(date);
            }
            FS_ReleaseFileList(names);
        }
        callsTime += Seconds(t0);
    }
    Report(state, engineTime, baseTime);
    double n = static_cast<double>(state.iterations());
    state.counters["fs_calls_us"] = benchmark::Counter(callsTime * 1e6 / n);
    state.counters["ratio_to_fs_calls"] = callsTime > 0 ? engineTime / callsTime : 0;
    delete picker;
}
BENCHMARK(PickerRefresh);

}  // namespace

BENCHMARK_MAIN();
