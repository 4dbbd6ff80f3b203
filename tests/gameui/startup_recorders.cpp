// Recorders in front of the routines start-up and the frame hand to the game UI's other areas:
// each writes one harness line with its name (and the file it is given) and then runs the
// routine itself. The start-up suites put them behind the game UI's start-up seam.
#include "startup_recorders.h"

#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "gameui/ui_startup_seam.h"
#include "uilib/uilib_harness.h"

#include <string>

namespace gameui_test {

namespace {

void Note(const std::string &line) { uilib_test::Harness::Get().Log(line); }

// A recorder of a routine without arguments: its line, then the routine.
template <auto Routine>
auto Recorded(const char *name) {
    static const char *line = name;
    return +[] {
        Note(line);
        return Routine();
    };
}

bool LoadInventoryFile(const char *name, InventoryConfig &config) {
    Note(std::string("UI_LoadInventoryFile ") + uilib_test::Quote(name));
    return UI_LoadInventoryFile(name, config);
}

}  // namespace

void InstallStartupRecorders() {
    gameUiStartupSeam = {
        .CreateConsoleWindow = Recorded<UI_CreateConsoleWindow>("UI_CreateConsoleWindow"),
        .CreateMiniConsole = Recorded<UI_CreateMiniConsole>("UI_CreateMiniConsole"),
        .ToggleConsole = Recorded<UI_ToggleConsole>("UI_ToggleConsole"),
        .AddCommands = Recorded<UI_AddCommands>("UI_AddCommands"),
        .RemoveCommands = Recorded<UI_RemoveCommands>("UI_RemoveCommands"),
        .ClearScreen = Recorded<UI_ClearScreen>("UI_ClearScreen"),
        .DrawLoadingPicture = Recorded<UI_DrawLoadingPicture>("UI_DrawLoadingPicture"),
        .DrawIntroPicture = Recorded<UI_DrawIntroPicture>("UI_DrawIntroPicture"),
        .CloseInventory = Recorded<UI_CloseInventory>("UI_CloseInventory"),
        .LoadInventoryFile = LoadInventoryFile,
    };
}

}  // namespace gameui_test
