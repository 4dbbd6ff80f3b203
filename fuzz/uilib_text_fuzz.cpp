// Fuzzes outside text in the text windows: the first byte chooses between a notepad loading the
// rest as a file (then searching, going to a line and saving it) and a dialog taking its text
// from a cvar holding the rest.
#include "uilib/ui_floating_window.h"
#include "uilib/ui_notepad.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    UilibFuzz_Start();
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] & 1) {
        h.WriteFile("fuzz/input.txt", text);
        UI_OpenNotepad("fuzz/input.txt");
        auto *pad = static_cast<UINotepad *>(uiWindowManager.ChildAt(uiWindowManager.NumChildren()));
        h.Frame();
        if (UINotepadEdit *edit = pad->Edit()) {
            edit->Find(text.substr(0, 3).c_str(), 1);
            edit->GotoLine(data[0] >> 1);
            edit->HandleChar('x');
        }
        pad->Save();
        h.Frame();
        delete pad;
    } else {
        std::string value = text.substr(0, text.find('\0'));
        uiImports.UI_SetCvar("fuzz_dialog", value.c_str());
        auto *dialog = new UIDialogWindow;
        dialog->Create(nullptr, {100, 100, 300, 200}, "Dialog", UIColorBlue, UIColorWhite);
        dialog->SetLinkedCvar("fuzz_dialog");
        h.Frame();
        delete dialog;
    }
    h.Frame();
    return 0;
}
