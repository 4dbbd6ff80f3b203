// The game UI's own state and the routines its files share. One file per area:
//   ui_startup.cpp      start-up, the per-frame draw, teardown, screen size and registration
//   ui_menu_state.cpp   the mouse mode and focus that menus and input windows ask for
//   ui_imports_fill.cpp the widget library's import table and frame block
//   ui_commands.cpp     the console commands and the menu routines
//   ui_input.cpp        key, character and Escape delivery; the console window and mini console
//   ui_screens.cpp      loading picture, intro, centre and location prints, dialogs
//   view3d.cpp          the game view
//   ui_inventory.cpp    the inventory's type column; ui_item_list.cpp its item column,
//                       ui_held_items.cpp what the player holds, ui_inventory_config.cpp and
//                       ui_inventory_script.cpp its definitions and the script they come from
//   ui_labels.cpp       stat labels and bars
//   ui_save_list.cpp    the load/save game list
//   ui_file_picker.cpp  the file pickers (one file each: ui_map_runner.cpp, ui_view_spawner.cpp,
//                       ui_sound_picker.cpp, ui_pick_file.cpp)
#pragma once

#include "uilib/ui_widget.h"

class View3D;
class Menu;
class Listener;
class Event;

// [SECTION] state

// The intro sequence: the step to run next (0..7, -1 cancelled) and the picture it shows.
struct UIIntroState {
    int step = 0;
    float scale = 0;         // 0 means 1
    float fadeDuration = 0;  // ms; 0: no fade, alpha 1
    int fadeStart = 0;       // client real time the fade began
    float startAlpha = 0;
    float endAlpha = 0;
    UIShaderRef *picture = nullptr;
};

struct GameUiState {
    View3D *gameView = nullptr;
    Menu *weaponHud = nullptr;
    Menu *dualWeaponHud = nullptr;
    Menu *healthHud = nullptr;
    Menu *bossHud = nullptr;
    Menu *mainMenu = nullptr;
    UIShaderRef *loadingPicture = nullptr;
    UIShaderRef *introPicture1 = nullptr;  // "textures/menu/zelvar"
    UIShaderRef *introPicture2 = nullptr;  // "textures/menu/gathering"
    bool loading = false;
    // 0 nothing pending; 1 the UI paused the game for a full-screen menu; 2 a full-screen menu
    // came up while the game was already paused.
    int pauseState = 0;
    bool hudEnabled = true;
    UIIntroState intro;
};

extern GameUiState uiGame;

// The main menu's layout name, and its button back to a running game.
constexpr const char *UI_MAIN_MENU = "demomain";
constexpr const char *UI_BACK_TO_GAME = "backtogame";

// Indices into the player state the UI reads.
constexpr int UI_STAT_BOSS = 13;       // PS_STATS: the boss HUD shows while above 0
constexpr int UI_STAT_CINEMATIC = 14;  // PS_STATS: bit 0 while a cinematic runs
constexpr int UI_STAT_BLEND_ADD = 15;  // PS_STATS: the blend is additive
constexpr int UI_STAT_LETTERBOX = 16;  // PS_STATS: 0..32767 of the screen height
constexpr int UI_ITEM_LEFT = 2;        // PS_ITEMS: item numbers, -1 none
constexpr int UI_ITEM_RIGHT = 3;
constexpr int UI_ITEM_DUAL = 4;
// Item names are configstrings from here on: entry n names configstring 896 + n.
constexpr int UI_CS_ITEMS = 896;
constexpr int UI_CS_LAST = 1199;
// The configstring naming item number n, or null when 896 + n is outside the item range
// (n < 0 is "none" in the hands' array; a hostile value never becomes a drop error).
const char *UI_ItemConfigString(int n);

// [SECTION] start-up, frame, teardown (ui_startup.cpp)
void UI_Startup();
void UI_UpdateAndDraw();
void UI_Teardown();
void UI_ApplyScreenSize();
void UI_BeginRegistration();
void UI_EndRegistration();
bool UI_MenuActive();
// True from the end of UI_Startup to UI_Teardown.
bool UI_Started();

// [SECTION] mouse mode and focus (ui_menu_state.cpp)
// After a change of the menu stack: the current menu takes the focus and the cursor; without
// one, an open input window keeps them, else the game view and the view-turning mouse.
void UI_ApplyMenuState();
// After a menu was left putting back its variables: the mode being chosen (ui_newvidmode) is the
// applied one again. A choice is applied as it is made (the options menu runs vidmode), and the
// menu's next show would apply the mode it put back.
void UI_KeepAppliedVideoMode();
// Before a menu comes up: while no menu is up the mode being chosen is unset (-1); it starts from
// the applied mode (r_mode), so that a menu shown first reads the mode in use.
void UI_StartChosenVideoMode();
// When the open input windows changed since the last application (one opened or closed): the
// cursor while any is open or a menu is current, the focus to a newly opened one, and the game
// view and the view-turning mouse when the last one went in play.
void UI_ApplyWindowState();
// Looks the four HUD menus and the main menu up by name again (after the menus were rebuilt).
void UI_FindGameMenus();
// Fills the client's and the kernel's UI seams with the game UI's routines.
void UI_InstallSeams();

// [SECTION] import table and frame block (ui_imports_fill.cpp)
void UI_FillImports();
void UI_FillFrameState();
// The import slots the game UI implements itself.
void UI_LoadFilesWithExtension(const char *extension);
const char *UI_CvarLatchedString(const char *name, const char *defaultValue);
void UI_SetCvar(const char *name, const char *value);
int UI_IsKeyDown(int key);
void UI_CatchKeys();
const char *UI_RemapWidgetClass(const char *className);

// [SECTION] commands and menu routines (ui_commands.cpp)
void UI_AddCommands();
void UI_RemoveCommands();
void UI_PushMenuNamed(const char *name);
void UI_ForceMenuNamed(const char *name);
void UI_ShowMenuNamed(const char *name);
void UI_PopMenu(int restore);
void UI_ToggleMenuNamed(const char *name);
void UI_ClearMenus(int immediate);
void UI_LoadMenuFile(const char *name);
void UI_CheckRestart();

// [SECTION] input and consoles (ui_input.cpp; the text routing is ui_console_text.cpp)
void UI_DeliverKey(int key, int time);
void UI_DeliverChar(int character);
// A press or release of a mouse button in menu mouse mode, handed to the widgets at once.
void UI_DeliverMouseButtons(int buttons);
// For the platform's mouse: whether the menus want the mouse now, where their cursor stands and
// the screen it moves on.
bool UI_MenuCursorPlace(int *x, int *y, int *screenWidth, int *screenHeight);
bool UI_KeyBindPending();
void UI_HandleEscape(const char *menuName);
void UI_ToggleConsole();
void UI_OpenConsole();
void UI_CloseConsole();
void UI_FocusGameView();
void UI_RefreshMenus();
void UI_CreateConsoleWindow();
void UI_CreateMiniConsole();

// [SECTION] loading, intro, prints, dialogs (ui_screens.cpp)
void UI_BeginLoading();
void UI_EndLoading();
void UI_StopSoundFade();
void UI_CenterPrint(const char *text, float alpha);
void UI_LocationPrint(int x, int y, const char *text, float alpha);
void UI_CreateDialog(const char *title, const char *cvarName, const char *command, int width, int height,
                     const char *labelPicture, const char *okPicture, const char *cancelPicture);
void UI_ClearScreen();
void UI_DrawLoadingPicture();
void UI_DrawIntroPicture();
void UI_StartIntro();    // dointro
void UI_RunIntroStep();  // _intro

// [SECTION] the game view's overlays (view3d_overlays.cpp): blend, letterbox, frame rate, graph,
// the module's overlay and the prints, after the world field.
void View3D_DrawOverlays(View3D *view);

// An item name (from the server's configstrings) usable inside quotes in command text: the one
// rule of the whole game UI. It is refused only for what could break out of its quotes or, in a
// configuration file, out of the quoted text around it: a double quote, a ';' or a control
// character (a line end among them). Blanks, "'", '+' and '(' are fine.
bool UI_IsQuotableItemName(const char *name);

// [SECTION] inventory (ui_inventory.cpp, ui_item_list.cpp)
void UI_DoInventory(int show);
bool UI_CloseInventory();
void UI_InventoryCommand();
void UI_NextInvCommand();
void UI_PrevInvCommand();
void UI_WarpInvCommand();
// inv_restart: closes the inventory and reads the script of ui_inventoryfile again.
void UI_RestartInventory();
// Renders one model into the screen rectangle in a scene of its own (item column, HUD labels);
// the draw region is the caller's to restore.
void UI_RenderItemModel(float x, float y, float width, float height, int model, const vec3_t origin,
                        const vec3_t rotateOffset, const vec3_t offset, const vec3_t angles, const char *anim);
// Where an item's model stands before the camera of UI_RenderItemModel, from its bounding box:
// back by its largest extent times the scale, so that it fills the view; across and up by its
// box's centre (item column and HUD labels alike).
void UI_ItemModelOrigin(const vec3_t mins, const vec3_t maxs, float scale, vec3_t origin);

// [SECTION] file pickers (ui_file_picker.cpp and one file per kind)
void UI_PickFile(const char *path, Listener *target, Event *ev);
void UI_MapListCommand();
void UI_ViewSpawnListCommand();
void UI_SoundPickerCommand();
// Deletes every file picker still open (teardown).
void UI_DeleteFilePickers();
