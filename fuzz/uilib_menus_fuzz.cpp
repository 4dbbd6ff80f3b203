// Fuzzes menu operations: a fixed set of menus with slides, linked cvars and commands, driven by
// the input bytes (enter, switch, overlay, leave, clear, show and hide Events, widget commands,
// deleting widgets and menus, rebuilding, mouse frames and clock steps).
#include "core/console/cvar.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The last name has no menu in the layout, so the stack operations also get a name they cannot
// find.
const char *const NAMES[] = {"a", "b", "c", "missing"};

// The layout object is gone before the menus are created from what it read. Step 10 calls this
// again while earlier menus may still be there.
void Build() {
    { UILayout layout("ui/menus.urc"); }
    UI_CreateMenusFromLayouts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    if (UilibFuzz_Start()) {
        h.WriteFile("ui/menus.urc",
                    "menu a 200 100 from_left 0.3\nresource Widget {\nname w\nlinkcvar fuzz_a\n"
                    "showcommand echo a\nordernumber 1\n}\n"
                    "menu b 200 100 from_bottom 0.7\nfadein 0.2\nresource Widget {\nname w\ndirection from_top 0.1\n}\n"
                    "menu c 100 100\nresource Widget {\nname x\n}\n");
        // Made before the first Build, so the widget of menu a links to a cvar that already
        // carries the latched flag.
        Cvar_Get("fuzz_a", "0", CVF_LATCHED);
    }
    Build();
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t op = data[i], arg = data[i + 1];
        const char *name = NAMES[arg % 4];
        // Looked up afresh at each step, because an earlier one may have deleted menus. Menus
        // count from 1: with three of them, arg 7 picks the second. With none left it is null,
        // which also avoids a modulus by zero.
        Menu *menu = uiMenuManager.NumMenus() ? uiMenuManager.MenuAt(1 + arg % uiMenuManager.NumMenus()) : nullptr;
        switch (op % 14) {
        case 0: uiMenuManager.EnterMenu(name); break;
        case 1: uiMenuManager.SwitchToMenu(name); break;
        case 2: uiMenuManager.OverlayMenu(name); break;
        case 3: uiMenuManager.LeaveMenu(arg & 1); break;
        case 4: uiMenuManager.ClearStack(arg & 1); break;
        case 5:
            if (menu) menu->ProcessEvent(EV_Menu_HideMenu);
            break;
        case 6:
            if (menu) menu->ProcessEvent(EV_Menu_ShowMenu);
            break;
        case 7: {
            // Bit 0 of arg picks the command and bit 1 the widget: 3 hides w, 0 removes x.
            Event *ev = new Event(arg & 1 ? "hide" : "remove");
            uiMenuManager.SendToWidget(arg & 2 ? "w" : "x", ev);
            break;
        }
        case 8:
            if (menu && menu->NumWidgets() > 1 && menu->WidgetAt(2)) delete menu->WidgetAt(2);
            break;
        case 9:
            // Only 16 of the 256 values delete, so that menus usually last long enough for the
            // other steps to work on.
            if (menu && arg < 16) delete menu;
            break;
        case 10: Build(); break;
        case 11:
            h.SetMouse(arg * 2, arg, arg & 3);
            h.Frame(arg);
            break;
        // The cvar changes first, so the check that follows runs against the new setting.
        case 12: Cvar_Set2("fuzz_a", arg & 1 ? "1" : "2", false); uiMenuManager.CheckRestartCurrentMenu(); break;
        case 13: h.Key(arg & 1 ? K_DOWNARROW : K_UPARROW); break;
        }
    }
    // A large clock step, so slides and fades still under way can run on before the shutdown.
    h.Frame(5000);
    uiExports.UI_LibraryShutdown();
    // Runs the events still queued while the library is down. The harness starts only once per
    // process, so the library has to be brought up again here for the next input.
    RunScheduledEvents();
    uiExports.UI_LibraryInit();
    return 0;
}
