// The routines start-up, the frame and teardown hand to the game UI's other areas (the console
// window and mini console, the commands, the loading and intro pictures, the inventory). The
// defaults are those routines; a test puts recorders in front of them.
#pragma once

struct InventoryConfig;

struct GameUiStartupSeam {
    void (*CreateConsoleWindow)();
    void (*CreateMiniConsole)();
    void (*ToggleConsole)();
    void (*AddCommands)();
    void (*RemoveCommands)();
    void (*ClearScreen)();
    void (*DrawLoadingPicture)();
    void (*DrawIntroPicture)();
    bool (*CloseInventory)();
    bool (*LoadInventoryFile)(const char *fileName, InventoryConfig &config);
};

extern GameUiStartupSeam gameUiStartupSeam;

// Puts the game UI's own routines back behind the seam.
void GameUiStartupSeam_Reset();
