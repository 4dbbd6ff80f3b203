// The game UI's start-up, its per-frame draw, teardown, screen-size changes, renderer
// registration (the mouse mode and focus that menus and windows ask for are ui_menu_state.cpp).
//
// Cvars (registered at start-up): ui_drawcoords, ui_minicon (saved), ui_consoleposition (saved),
// ui_inventoryfile, ui_console (saved), ui_newvidmode, dlg_badsave.
//
// Start-up survives bad data: every file it reads (the inventory script, each layout, the game
// view's font) is read under its own drop-error catch, reported and skipped, so one broken file
// neither ends the program nor leaves the UI half built and retried every frame.
#include "gameui/ui_client.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "gameui/ui_startup_seam.h"
#include "gameui/view3d.h"
#include "gameui/oxil_miniconsole.h"

#include "abi/net_state.h"
#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/startup/com_startup.h"
#include "sound/snd_public.h"
#include "uilib/ui_console.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <cstdio>

GameUiState uiGame;

// [SECTION] the start-up seam

namespace {
constexpr GameUiStartupSeam kGameUiStartupSeamDefaults = {
    .CreateConsoleWindow = UI_CreateConsoleWindow,
    .CreateMiniConsole = UI_CreateMiniConsole,
    .ToggleConsole = UI_ToggleConsole,
    .AddCommands = UI_AddCommands,
    .RemoveCommands = UI_RemoveCommands,
    .ClearScreen = UI_ClearScreen,
    .DrawLoadingPicture = UI_DrawLoadingPicture,
    .DrawIntroPicture = UI_DrawIntroPicture,
    .CloseInventory = UI_CloseInventory,
    .LoadInventoryFile = UI_LoadInventoryFile,
};
}  // namespace

GameUiStartupSeam gameUiStartupSeam = kGameUiStartupSeamDefaults;

void GameUiStartupSeam_Reset() { gameUiStartupSeam = kGameUiStartupSeamDefaults; }

namespace {

constexpr int LAYOUT_PATH_SIZE = 64;  // "ui/<name>" must fit with its terminator
constexpr const char *GAME_VIEW_FONT = "oxilfont-20";

bool uiStarted = false;
// Set while UI_Startup runs: a drop error inside it makes the core restart the client's
// subsystems, which would start the UI again from within its own start-up.
bool uiStarting = false;

// Runs one step that reads outside data. A drop error inside it (the error itself is printed by
// the core) is reported as the step that failed, and start-up goes on. The quick-error count is
// cleared, since several broken files in one start-up are no error loop.
template <class Step>
void ReadGuarded(const char *what, const char *name, Step step) {
    try {
        step();
    } catch (const AbortFrame &) {
        Com_Print("UI: could not read the %s %s; going on without it\n", what, name);
        Com_ResetErrorState();
    }
}

void RegisterCvars() {
    Cvar_Get("ui_drawcoords", "0", 0);
    Cvar_Get("ui_minicon", "0", CVF_SAVED);
    Cvar_Get("ui_consoleposition", "", CVF_SAVED);
    Cvar_Get("ui_inventoryfile", "global/inventory.scr", 0);
    Cvar_Get("ui_console", "0", CVF_SAVED);
    Cvar_Get("ui_newvidmode", "-1", 0);
    Cvar_Get("dlg_badsave", "This save game is invalid", 0);
}

int CvarInt(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

void LoadInventory() {
    gameUiStartupSeam.CloseInventory();
    ConsoleVar *file = Cvar_Lookup("ui_inventoryfile");
    const char *name = file ? file->string : "";
    ReadGuarded("inventory script", name, [name] { gameUiStartupSeam.LoadInventoryFile(name, uiInventoryConfig); });
}

void CreateGameView() {
    View3D *view = new View3D;
    uiGame.gameView = view;
    view->SetKeepBehind(true);
    const GLDriverInfo *driver = gameUiClientSeam.DriverInfo();
    bool setUp = false;
    ReadGuarded("font", GAME_VIEW_FONT, [view, driver, &setUp] {
        view->SetupFrame(nullptr, 0, 0, static_cast<float>(driver->width), static_cast<float>(driver->height), -1,
                         GAME_VIEW_FONT);
        setUp = true;
    });
    // The font is the frame set-up's last step but one: without it the view still links its
    // focus signals, so the keys go back to the game when it takes the focus.
    if (!setUp) view->OnFrameSetup();
}

void ReadLayouts() {
    int count = 0;
    char **names = FS_GatherFiles("ui", "urc", &count);
    for (int i = 0; i < count; i++) {
        char path[LAYOUT_PATH_SIZE];
        // A cut path would read a different file, or none: a name that does not fit is skipped.
        if (std::snprintf(path, sizeof(path), "ui/%s", names[i]) >= LAYOUT_PATH_SIZE) {
            Com_Print("UI: the layout path ui/%s is longer than %d characters; skipped\n", names[i],
                      LAYOUT_PATH_SIZE - 1);
            continue;
        }
        ReadGuarded("layout", path, [&path] { delete new UILayout(path); });
    }
    FS_ReleaseFileList(names);
}

void RenderFirstWidget(Menu *menu) {
    if (!menu) return;
    menu->RevealWidgets();
    if (UIWidget *first = menu->FirstWidget()) first->Render(uiWindowManager.GetFrame(), 1);
}

// The saved game's shot: the game view and the weapon and health HUDs, nothing else.
void DrawSaveShotFrame() {
    View3D *view = uiGame.gameView;
    if (view) {
        view->SetVisible(true);
        view->Render(uiWindowManager.GetFrame(), 1);
    }
    if (!uiGame.hudEnabled || (view && view->letterboxShown)) return;
    RenderFirstWidget(UI_PlayerState().items[UI_ITEM_DUAL] >= 0 ? uiGame.dualWeaponHud : uiGame.weaponHud);
    RenderFirstWidget(uiGame.healthHud);
}

void SetGameViewVisible(bool visible) {
    if (uiGame.gameView) uiGame.gameView->SetVisible(visible);
}

// What stands on the screen: a full-screen menu, the loading picture, the intro or the game.
void ChooseScreenContent(Menu *current) {
    if (current && current->fullscreen) {
        uiGame.intro.step = -1;
        if (uiGame.pauseState == 0) {
            if (CvarInt("paused") == 0) {
                Com_PauseCommand();
                uiGame.pauseState = 1;
            } else {
                uiGame.pauseState = 2;
            }
        }
        SetGameViewVisible(false);
    } else if (uiGame.loading) {
        SetGameViewVisible(false);
        gameUiStartupSeam.ClearScreen();
        gameUiStartupSeam.DrawLoadingPicture();
    } else if (UI_ClientState() < UI_CA_IN_GAME) {
        SetGameViewVisible(false);
        gameUiStartupSeam.ClearScreen();
        gameUiStartupSeam.DrawIntroPicture();
    } else {
        uiGame.intro.step = -1;
        // Unpause only what the UI paused itself.
        if (uiGame.pauseState == 1 && CvarInt("paused") != 0) Com_PauseCommand();
        uiGame.pauseState = 0;
        SetGameViewVisible(true);
    }
}

void Reveal(Menu *menu) {
    if (menu) menu->RevealWidgets();
}
// The HUD menus are concealed in every frame they are not wanted: only a shown one is concealed,
// so that their hide commands run once, on the edge from shown to hidden.
void Conceal(Menu *menu) {
    if (menu && menu->IsShown()) menu->ConcealWidgets();
}

void UpdateHudMenus(Menu *current) {
    bool letterbox = uiGame.gameView && uiGame.gameView->letterboxShown;
    bool fullScreenMenu = current && current->fullscreen;
    if (!uiGame.hudEnabled || UI_ClientState() != UI_CA_IN_GAME || letterbox || fullScreenMenu) {
        Conceal(uiGame.weaponHud);
        Conceal(uiGame.dualWeaponHud);
        Conceal(uiGame.healthHud);
        Conceal(uiGame.bossHud);
        return;
    }
    const PlayerNetState &ps = UI_PlayerState();
    // Both in the same frame, so no frame shows neither or both.
    if (ps.items[UI_ITEM_DUAL] >= 0) {
        Reveal(uiGame.dualWeaponHud);
        Conceal(uiGame.weaponHud);
    } else {
        Reveal(uiGame.weaponHud);
        Conceal(uiGame.dualWeaponHud);
    }
    // One show per rising edge and one hide per falling edge: the menu's own shown state is the
    // edge detector.
    if (Menu *boss = uiGame.bossHud) {
        if (ps.stats[UI_STAT_BOSS] > 0 && !boss->IsShown()) {
            Event *show = new Event(EV_Menu_ShowMenu);
            show->AppendInteger(0);
            boss->ProcessEvent(show);
        } else if (ps.stats[UI_STAT_BOSS] <= 0 && boss->IsShown()) {
            boss->ProcessEvent(new Event(EV_Menu_HideMenu));
        }
    }
    Reveal(uiGame.healthHud);
}

template <class T>
void DeleteAndForget(T *&object) {
    delete object;
    object = nullptr;
}

}  // namespace

void UI_FindGameMenus() {
    uiGame.weaponHud = uiMenuManager.LookupMenu("weaphud");
    uiGame.dualWeaponHud = uiMenuManager.LookupMenu("dualweaphud");
    uiGame.healthHud = uiMenuManager.LookupMenu("healthhud");
    uiGame.bossHud = uiMenuManager.LookupMenu("bosshud");
    uiGame.mainMenu = uiMenuManager.LookupMenu(UI_MAIN_MENU);
}

void UI_Startup() {
    if (uiStarted || uiStarting) return;
    uiStarting = true;
    struct Done {
        ~Done() { uiStarting = false; }
    } done;

    RegisterCvars();
    UI_FillFrameState();
    UI_FillImports();
    UI_FillExports();
    uiExports.UI_LibraryInit();
    LoadInventory();
    gameUiStartupSeam.AddCommands();
    CreateGameView();

    uiGame.intro = UIIntroState{};
    uiGame.loadingPicture = uiWindowManager.FindOrLoadShader("textures/menu/loading");
    uiGame.introPicture1 = uiWindowManager.FindOrLoadShader("textures/menu/zelvar");
    uiGame.introPicture2 = uiWindowManager.FindOrLoadShader("textures/menu/gathering");

    // A negative developer value is "off" here as everywhere, so the intro still runs.
    bool developer = CvarInt("developer") > 0;
    if (CvarInt("ui_console") != 0 || developer) {
        gameUiStartupSeam.CreateConsoleWindow();
        gameUiStartupSeam.CreateMiniConsole();
    }

    ReadLayouts();
    UI_CreateMenusFromLayouts();
    UI_FindGameMenus();
    // The last HUD shown keeps the focus until something takes it; the boss HUD waits.
    for (Menu *hud : {uiGame.weaponHud, uiGame.dualWeaponHud, uiGame.healthHud})
        if (hud) hud->OnShowMenu(nullptr);

    gameUiClientSeam.EnableUIMouse();
    if (developer)
        gameUiStartupSeam.ToggleConsole();
    else
        Cbuf_AddText("dointro\n");
    uiMenuManager.RealignAllMenus();
    uiStarted = true;
}

void UI_UpdateAndDraw() {
    if (!uiStarted) return;
    if (RendererExports *re = gameUiClientSeam.Renderer()) re->AnimateGeneratedTextures(UI_RealTime());
    UI_FillFrameState();
    const PlayerNetState &ps = UI_PlayerState();
    if (ps.stats[UI_STAT_CINEMATIC] & 1) gameUiStartupSeam.CloseInventory();
    // A window opened or closed since the last frame (a pick, a close box, a command) moves the
    // mouse and the focus before this frame's mouse is read.
    UI_ApplyWindowState();
    UI_FillFrameState();
    uiWindowManager.ProcessMouse();

    if (gameUiClientSeam.SavingShot() && UI_ClientState() == UI_CA_IN_GAME) {
        DrawSaveShotFrame();
        return;
    }
    if (uiConsoleWindow && uiMiniConsole)
        uiMiniConsole->SetWanted(CvarInt("ui_minicon") != 0 && !uiConsoleWindow->IsVisible());

    Menu *current = uiMenuManager.CurrentMenu();
    ChooseScreenContent(current);
    UpdateHudMenus(current);
    uiWindowManager.DrawAll();
}

bool UI_Started() { return uiStarted; }

void UI_ApplyScreenSize() {
    UI_FillImports();
    UI_FillFrameState();
    if (!uiExports.UI_ScreenResized) return;
    if (uiConsoleWindow)
        uiConsoleWindow->MoveResize(UI_ConsoleWindowRect(uiFrameState.screenWidth, uiFrameState.screenHeight));
    uiExports.UI_ScreenResized();
    uiMenuManager.RealignAllMenus();
    if (uiGame.gameView)
        uiGame.gameView->MoveResize(
            {0, 0, static_cast<float>(uiFrameState.screenWidth), static_cast<float>(uiFrameState.screenHeight)});
}

void UI_BeginRegistration() {
    if (RendererExports *re = gameUiClientSeam.Renderer()) re->StartRegistration(gameUiClientSeam.DriverInfo());
    uiWindowManager.ReloadAllShaders();
}

void UI_EndRegistration() {
    S_RegistrationEnd();
    if (RendererExports *re = gameUiClientSeam.Renderer()) re->FinishRegistration();
    Com_TouchMemory();
}

bool UI_MenuActive() { return uiMenuManager.CurrentMenu() != nullptr; }

void UI_Teardown() {
    if (!uiStarted) return;
    UI_FreePendingConsoleText();
    gameUiStartupSeam.RemoveCommands();
    DeleteAndForget(uiGame.gameView);
    DeleteAndForget(uiConsoleWindow);
    DeleteAndForget(uiMiniConsole);
    DeleteAndForget(uiGame.weaponHud);
    DeleteAndForget(uiGame.dualWeaponHud);
    DeleteAndForget(uiGame.healthHud);
    DeleteAndForget(uiGame.bossHud);
    // The main menu goes with the others below, the pictures with the library's cache: no
    // pointer may outlive them.
    uiGame.mainMenu = nullptr;
    uiGame.loadingPicture = uiGame.introPicture1 = uiGame.introPicture2 = nullptr;
    uiGame.intro = UIIntroState{};
    // The inventory's items live in the client's zone, which the client frees after teardown: an
    // open inventory and its copy of the definitions go now, or the copy's destructor at exit
    // would free the items a second time.
    delete uiInventoryWidget.Get();
    uiShownInventory.ClearTypes();
    uiInventoryConfig.ClearTypes();
    UI_DeleteFilePickers();
    uiExports.UI_LibraryShutdown();
    uiMenuManager.DeleteAllMenus();
    uiStarted = false;
}
