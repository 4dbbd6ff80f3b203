// Benchmarks of the load/save list and the file pickers on the real file system over a scratch
// game directory. Each is timed in alternating batches beside a bound, the file-system work it
// cannot do without, and printed as two figures ("engine_ns", "bound_ns": one rescan or one
// listing each) with no ratio: the bound does less than the engine, which also builds the rows.
//
// SaveListRescan: the list's rescan of 200 saves (listing the folder, checking each name,
// opening each server file and reading its 200-byte header, the rows, the sort by save time, the
// selection and the shot reloaded), beside the header reads alone (the listing, and per save the
// open, the read and the close). The rescan is judged by what it adds to the reads
// ("added_ns_per_save", the difference of the two over the 200 saves): at most 3 us a save on two
// shared cores; measured 1.1-2.0 us, the reads themselves 7-9 us a save.
//
// PickerRefresh: a picker's listing of a folder of 2,000 files and 20 folders (FS_ListFolder:
// one read of the folder with a stat of each entry; each entry's date and size as text; a row
// for each), beside the file-system part alone: the same FS_ListFolder and the same date and
// size texts. The listing is judged by what the rows add to it ("added_ns_per_entry", the
// difference of the two over the 2,021 rows): at most 0.6 us an entry on two shared cores;
// measured 0.24-0.47 us, the file-system part itself 1.7-2.7 us an entry.
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "gameui/ui_map_runner.h"
#include "gameui/ui_save_list.h"
#include "platform/win32/sys_dirs.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"
#include "bench_alternate.h"
#include "uilib_bench_start.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {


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
    bench::AlternateBeside(
        state, 4, [&] { list->Rescan(); }, [] { benchmark::DoNotOptimize(ReadHeadersDirectly()); });
    state.counters["saves"] = list->ItemCount();
    state.counters["added_ns_per_save"] =
        (state.counters["engine_ns"] - state.counters["bound_ns"]) / std::max(1, list->ItemCount());
    delete menu;
}
BENCHMARK(SaveListRescan);

// The file-system part of a listing: the folder read with its stats, and each entry's date and
// size as the picker's rows show them.
int ListAndDate(const char *folder, const char *extension) {
    FSFolderListing listing;
    FS_ListFolder(folder, extension, &listing);
    int entries = 0;
    auto date = [&](const FSListedName &entry, bool sized) {
        char dateText[64], sizeText[32];
        if (entry.dated)
            FS_FormatFileDateSize(entry.mtime, entry.size, dateText, sizeof(dateText), sized ? sizeText : nullptr,
                                  sized ? int(sizeof(sizeText)) : 0);
        else
            FS_FileDateSize((std::string(folder) + entry.name).c_str(), dateText, sizeof(dateText),
                            sized ? sizeText : nullptr, sized ? int(sizeof(sizeText)) : 0);
        benchmark::DoNotOptimize(dateText);
        entries++;
    };
    for (int i = 0; i < listing.folderCount; i++) date(listing.folders[i], false);
    for (int i = 0; i < listing.fileCount; i++) date(listing.files[i], true);
    FS_ReleaseFolderListing(&listing);
    return entries;
}

void PickerRefresh(benchmark::State &state) {
    std::filesystem::path dir = GameDir() / "maps" / "many";
    for (int i = 0; i < 2000; i++) Put(dir / ("map" + std::to_string(i) + ".bsp"), "x");
    for (int i = 0; i < 20; i++) std::filesystem::create_directories(dir / ("folder" + std::to_string(i)));
    auto *picker = new MapRunnerClass;
    picker->Setup("maps", "maps/many", ".bsp");
    if (picker->List()->ItemCount() != 2021) state.SkipWithError("the folder was not listed");
    // The listing names the same entries as the rows, less the ".." row.
    if (ListAndDate("maps/many/", ".bsp") < 2020) state.SkipWithError("the bound listed less");
    bench::AlternateBeside(
        state, 2, [&] { picker->Refresh(); }, [] { benchmark::DoNotOptimize(ListAndDate("maps/many/", ".bsp")); });
    state.counters["entries"] = picker->List()->ItemCount();
    state.counters["added_ns_per_entry"] =
        (state.counters["engine_ns"] - state.counters["bound_ns"]) / std::max(1, picker->List()->ItemCount());
    delete picker;
}
BENCHMARK(PickerRefresh);

}  // namespace

BENCHMARK_MAIN();
