// Fuzzes the save list and the map picker on the real file system over a scratch game directory.
// The first byte chooses: a saved game (a file name, then 0 to 400 bytes of server file) that
// the list rescans, loads and deletes; or file and folder names a map picker lists, walks and
// chooses from. Every command either queues must split into exactly one command.
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "fuzz/uilib_fuzz_start.h"
#include "gameui/ui_map_runner.h"
#include "gameui/ui_local.h"
#include "gameui/ui_save_list.h"
#include "object/listener.h"
#include "platform/win32/sys_dirs.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"
#include "uilib/ui_window_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path GameDir() {
    static test_support::ScratchDir *base = nullptr;
    if (!base) {
        base = new test_support::ScratchDir;
        test_support::StartFileSystemOn(base->path(), "oxil.cfg");
        atexit([] { delete base; });
    }
    return base->path() / "oxil";
}

// A name the operating system can hold in one folder: no '/', no zero byte, not "." or "..".
std::string FileNameOf(const uint8_t *data, size_t size) {
    std::string name;
    for (size_t i = 0; i < size && name.size() < 120; i++) name += data[i] == '/' || data[i] == 0 ? '_' : char(data[i]);
    if (name.empty() || name == "." || name == "..") name += 'n';
    return name;
}

void Put(const std::filesystem::path &path, const uint8_t *data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

// One command: the only separator is the closing line feed (';' counts outside quotes).
void CheckOneCommand(const std::string &text) {
    int separators = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (c == '\n' || c == '\r' || (c == ';' && !quoted)) separators++;
    }
    if (separators != 1 || text.empty() || text.back() != '\n' || quoted) std::abort();
}

void CheckQueued() {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    for (const std::string &text : h.commands) CheckOneCommand(text);
    h.commands.clear();
}

void FuzzSave(const uint8_t *data, size_t size) {
    size_t nameLength = size ? data[0] % 70 : 0;
    if (size) data++, size--;
    nameLength = std::min(nameLength, size);
    std::string name = FileNameOf(data, nameLength);
    data += nameLength, size -= nameLength;
    std::filesystem::path game = GameDir();
    Put(game / "save" / ("oxil_" + name + ".ssv"), data, std::min<size_t>(size, 400));
    Put(game / "save" / "oxil_plain.ssv", data, std::min<size_t>(size, 400));

    auto *menu = new UIWidget;
    menu->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    auto *shot = new UIWidget;
    shot->SetupFrame(menu, 520, 10, 100, 100, -1, "verdana-12");
    shot->SetName("LoadSaveShot");
    auto *list = new UIOXILLoadGameClass;
    list->SetupFrame(menu, 10, 10, 500, 300, -1, "verdana-12");
    list->ReadLinkedCvar();
    for (int r = 1; r <= list->ItemCount(); r++) {
        list->SelectItem(r);
        for (int c = 0; c < 4; c++) list->RowAt(r)->CellText(c);
        list->HandleKey(K_ENTER, 0);
    }
    list->HandleKey(K_DOWNARROW, 0);
    list->HandleKey(K_DEL, 0);
    CheckQueued();
    delete menu;
    std::error_code ec;
    std::filesystem::remove_all(game / "save", ec);
}

void FuzzPicker(const uint8_t *data, size_t size) {
    std::filesystem::path folder = GameDir() / "maps" / "fz";
    std::error_code ec;
    std::filesystem::remove_all(GameDir() / "maps", ec);
    std::filesystem::create_directories(folder, ec);
    // Zero bytes end names; a name whose first byte is odd is a folder holding one map.
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != 0) continue;
        if (i > start) {
            std::string name = FileNameOf(data + start + 1, i - start - 1);
            if (data[start] & 1) {
                std::filesystem::create_directories(folder / name, ec);
                Put(folder / name / "inner.bsp", data, 0);
            } else {
                Put(folder / (name + ".bsp"), data, 0);
            }
        }
        start = i + 1;
    }
    auto *picker = new MapRunnerClass;
    picker->Setup("maps", "maps/fz", ".bsp");
    WatchRef<FilePickerClass> alive(picker);
    for (int r = 1; alive && !picker->Closing() && picker->List() && r <= picker->List()->ItemCount(); r++) {
        UIListCtrl *list = picker->List();
        list->SelectItem(r);
        str text = list->RowAt(r)->CellText(0);
        list->EmitDoubleClick();
        // Into a folder: choose its first map; back up otherwise.
        if (text.c_str()[0] == '[' && picker->List() && picker->List()->ItemCount() >= 2) {
            picker->List()->SelectItem(2);
            picker->List()->EmitDoubleClick();
        }
        if (!picker->Closing()) picker->GoUp();
    }
    CheckQueued();
    if (!picker->Closing()) picker->Close();
    RunScheduledEvents();
    std::filesystem::remove_all(GameDir() / "maps", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    UilibFuzz_Start();
    if (size == 0) return 0;
    if (data[0] & 1)
        FuzzPicker(data + 1, std::min<size_t>(size - 1, 2000));
    else
        FuzzSave(data + 1, size - 1);
    return 0;
}
