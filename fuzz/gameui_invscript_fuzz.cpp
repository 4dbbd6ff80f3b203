// Fuzzes the definition scripts of the game UI: the text is read as the inventory script (twice,
// with a shown copy of the first reading alive, as inv_restart meets it) and as a bind-menu
// script. Neither reading may crash, trip a sanitizer or raise a drop error: bad scripts are
// printed and leave their records empty.
#include "gameui/ui_inventory_script.h"
#include "uilib/ui_bind_menu_config.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    UilibFuzz_Start();
    std::string text(reinterpret_cast<const char *>(data), size);
    h.WriteFile("global/inventory.scr", text);
    h.WriteFile("ui/fuzz_binds.txt", text);
    try {
        InventoryConfig shown;
        if (UI_LoadInventoryFile("global/inventory.scr", uiInventoryConfig)) shown.CopyFrom(uiInventoryConfig);
        UI_LoadInventoryFile("global/inventory.scr", uiInventoryConfig);
        for (int i = 1; i <= shown.types.NumObjects(); i++) {
            const InventoryType *type = shown.types.ObjectAt(i);
            for (int j = 1; j <= type->items.NumObjects(); j++) {
                const InventoryItem *item = type->items.ObjectAt(j);
                UI_FindInventoryItem(&uiInventoryConfig, item->name.c_str());
                if (!type->IndexOfItem(item)) abort();  // a listed item is found in its type
            }
        }
        uiInventoryConfig.ClearTypes();

        BindMenuConfig binds;
        UI_LoadBindMenuFile("ui/fuzz_binds.txt", &binds);
    } catch (const AbortFrame &) {
        abort();  // a drop error escaped a reader
    }
    h.prints.clear();
    return 0;
}
