// Link-time wraps of the routines start-up and the frame hand to other areas: each writes one
// harness line with its name (and the file it is given) and then runs the routine itself. The
// linker sends the game UI's calls here (-Wl,--wrap=<symbol>, tests/gameui/CMakeLists.txt).
#include "gameui/ui_inventory_config.h"
#include "uilib/uilib_harness.h"

#include <string>

namespace {
void Note(const std::string &line) { uilib_test::Harness::Get().Log(line); }
}  // namespace

// The wrapped symbols are the mangled names of the game UI's routines.
#define OXIL_WRAP_VOID(mangled, name)              \
    extern "C" void __real_##mangled();            \
    extern "C" void __wrap_##mangled() {           \
        Note(name);                                \
        __real_##mangled();                        \
    }

OXIL_WRAP_VOID(_Z22UI_CreateConsoleWindowv, "UI_CreateConsoleWindow")
OXIL_WRAP_VOID(_Z20UI_CreateMiniConsolev, "UI_CreateMiniConsole")
OXIL_WRAP_VOID(_Z16UI_ToggleConsolev, "UI_ToggleConsole")
OXIL_WRAP_VOID(_Z14UI_AddCommandsv, "UI_AddCommands")
OXIL_WRAP_VOID(_Z17UI_RemoveCommandsv, "UI_RemoveCommands")
OXIL_WRAP_VOID(_Z14UI_ClearScreenv, "UI_ClearScreen")
OXIL_WRAP_VOID(_Z21UI_DrawLoadingPicturev, "UI_DrawLoadingPicture")
OXIL_WRAP_VOID(_Z19UI_DrawIntroPicturev, "UI_DrawIntroPicture")

extern "C" bool __real__Z17UI_CloseInventoryv();
extern "C" bool __wrap__Z17UI_CloseInventoryv() {
    Note("UI_CloseInventory");
    return __real__Z17UI_CloseInventoryv();
}

extern "C" bool __real__Z20UI_LoadInventoryFilePKcR15InventoryConfig(const char *, InventoryConfig &);
extern "C" bool __wrap__Z20UI_LoadInventoryFilePKcR15InventoryConfig(const char *name, InventoryConfig &config) {
    Note(std::string("UI_LoadInventoryFile ") + uilib_test::Quote(name));
    return __real__Z20UI_LoadInventoryFilePKcR15InventoryConfig(name, config);
}
