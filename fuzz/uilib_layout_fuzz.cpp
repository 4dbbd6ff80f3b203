// Fuzzes the layout reader through the test harness: the input is one ui/*.urc file, read,
// turned into menus, drawn for a frame and torn down with the library's shutdown.
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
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
    h.WriteFile("ui/fuzz.urc", std::string(reinterpret_cast<const char *>(data), size));
    h.WriteFile("ui/inc.urc", std::string(reinterpret_cast<const char *>(data), size / 2));
    try {
        { UILayout layout("ui/fuzz.urc"); }
        UI_CreateMenusFromLayouts();
        for (int i = 1; i <= uiMenuManager.NumMenus(); i++) uiMenuManager.MenuAt(i)->Show(true);
        h.Frame(100);
        h.Frame(1000);
    } catch (const AbortFrame &) {
        Com_ResetErrorState();
    }
    uiExports.UI_LibraryShutdown();
    RunScheduledEvents();
    uiExports.UI_LibraryInit();
    return 0;
}
