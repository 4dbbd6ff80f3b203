// Fuzzes bind-menu scripts: random text read by the loader into a record, then built into a bind
// list that is drawn and driven by its keys.
#include "uilib/ui_bind_list.h"
#include "uilib/ui_list_base.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"
#include "uilib/uilib_testing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    UilibFuzz_Start();
    std::string text(reinterpret_cast<const char *>(data), size);
    BindMenuConfig config;
    UI_LoadBindMenuBuffer(text.c_str(), static_cast<int>(text.size()), "fuzz", &config);
    h.WriteFile("ui/fuzz_binds.txt", text);
    auto *list = new UIOxilBindList;
    list->SetupFrame(nullptr, 0, 0, 400, 300, -1, "verdana-12");
    list->LoadFile("ui/fuzz_binds.txt");
    uiWindowManager.DrawAll();
    for (int key : std::vector<int>{K_DOWNARROW, K_RIGHTARROW, K_ENTER, 'x', K_DOWNARROW, K_BACKSPACE,
                    K_MWHEELDOWN, K_UPARROW, K_LEFTARROW, K_DEL})
        uiWindowManager.ModalWidget() ? (void)uiWindowManager.HandleKey(key, 0) : (void)list->HandleKey(key, 0);
    uiWindowManager.DrawAll();
    uiWindowManager.SetModalWidget(nullptr);
    delete list;
    return 0;
}
