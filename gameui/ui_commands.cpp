// The game UI's console commands: how layout files, configuration scripts, key bindings and the
// developer drive menus, consoles, pickers, the inventory, the intro, prints and the HUD.
// Registered at start-up and dropped at teardown, both in the order of the table below.
//
// Commands whose work belongs to another area call that area's routine (ui_local.h); the rest
// is here: editscript, the console position, the restart check, the test list and saveweaps.
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/text/info_string.h"
#include "core/text/report.h"
#include "gameui/gameui_testing.h"
#include "gameui/ui_console_text.h"
#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_client.h"
#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"
#include "abi/net_state.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_notepad.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// [SECTION] checks on outside text

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// A path under a game folder that names nothing outside it and means the same on every system:
// not empty, relative, no "..", no '\\' or ':', no control character.
bool IsPlainGamePath(const char *path) {
    if (!path || !path[0] || path[0] == '/') return false;
    for (const char *p = path; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsControl(c) || c == '\\' || c == ':') return false;
        if (p[0] == '.' && p[1] == '.') return false;
    }
    return true;
}

// An item name that command text can hold without quotes: it reads back as the one word it is
// (letters, digits and _ - . / $, no comment start). A configuration file keeps such a text as it
// is, where quotes inside a quoted alias text could not be written back.
bool IsBareItemName(const char *name) {
    if (!name[0]) return false;
    for (const char *p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.' || c == '/' || c == '$';
        if (!ok || (c == '/' && (p[1] == '/' || p[1] == '*'))) return false;
    }
    return true;
}

int CvarInteger(const char *name) {
    const ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

// [SECTION] menus

void Cmd_PushMenu() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: pushmenu <menuname>\n");
        return;
    }
    UI_PushMenuNamed(Cmd_ArgAt(1));
}

void Cmd_ForceMenu() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: forcemenu <menuname>\n");
        return;
    }
    UI_ForceMenuNamed(Cmd_ArgAt(1));
}

void Cmd_PopMenu() {
    if (Cmd_ArgCount() < 2)
        Com_Print("Usage: popmenu <restore_cvars - set to 1 if you want all cvars restored to their original values>");
    UI_PopMenu(atoi(Cmd_ArgAt(1)));
}

void Cmd_ShowMenu() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: showmenu <menuname>\n");
        return;
    }
    UI_ShowMenuNamed(Cmd_ArgAt(1));
}

void Cmd_WidgetCommand() {
    if (Cmd_ArgCount() < 3) {
        Com_Print("Usage: widgetcommand <name> <args1...argsN>\n");
        return;
    }
    str widgetName = Cmd_ArgAt(1);
    Event *ev = new Event(Cmd_ArgAt(2));
    for (int i = 3; i < Cmd_ArgCount(); i++) ev->AppendString(Cmd_ArgAt(i));
    uiMenuManager.SendToWidget(widgetName, ev);
}

void Cmd_ListMenus() { uiMenuManager.ListMenus(); }

void Cmd_ToggleMenu() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: togglemenu <menuname>\n");
        return;
    }
    UI_ToggleMenuNamed(Cmd_ArgAt(1));
}

void Cmd_LoadMenu() { UI_LoadMenuFile(Cmd_ArgAt(1)); }

// [SECTION] pickers and editors

void Cmd_MapList() { UI_MapListCommand(); }
void Cmd_ViewSpawnList() { UI_ViewSpawnListCommand(); }
void Cmd_SoundPicker() { UI_SoundPickerCommand(); }

void Cmd_Notepad() { UI_OpenNotepad(Cmd_ArgCount() >= 2 ? Cmd_ArgAt(1) : nullptr); }

// The notepad opens empty and untitled on a file it cannot read; the editing commands open only a
// file that is there, so that a missing one is reported instead.
bool OpenExistingFileInNotepad(const char *path) {
    void *buffer = nullptr;
    int length = uiImports.FS_ReadFileQuiet(path, &buffer);
    if (buffer) uiImports.FS_FreeFile(buffer);
    return length >= 0 && UI_OpenNotepad(path);
}

void Cmd_EditScript() {
    if (UI_ClientState() != UI_CA_IN_GAME) {
        Com_Print("You need to load a map to edit its script\n");
        return;
    }
    std::string mapName = Info_ValueForKey(gameUiClientSeam.ConfigString(0), "mapname");
    mapName = mapName.substr(0, mapName.find('$'));
    if (mapName.empty()) {
        Com_Print("No map loaded?\n");
        return;
    }
    // The name comes from the server, and the notepad can save where it opened.
    if (!IsPlainGamePath(mapName.c_str())) {
        Com_Print("Map name can't name a script file\n");
        return;
    }
    std::string path = "maps/" + mapName + ".scr";
    if (!OpenExistingFileInNotepad(path.c_str())) Com_Print("Couldn't load/find script file for %s \n", path.c_str());
}

void Cmd_EditShader() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: Editshader <file>\n");
        return;
    }
    std::string file = Cmd_ArgAt(1);
    std::string path = "scripts/" + file + ".shader";
    if (!OpenExistingFileInNotepad(path.c_str())) Com_Print("Couldn't open shader named %s\n", file.c_str());
}

// [SECTION] inventory

void Cmd_Inventory() { UI_InventoryCommand(); }
void Cmd_WarpInv() { UI_WarpInvCommand(); }
void Cmd_NextInv() { UI_NextInvCommand(); }
void Cmd_PrevInv() { UI_PrevInvCommand(); }
void Cmd_InvRestart() { UI_RestartInventory(); }

// [SECTION] mouse, consoles, HUD

void Cmd_ShowMouse() {
    if (uiGame.gameView && uiGame.gameView->HasFocus()) uiWindowManager.ClearActiveWidget();
}

void Cmd_HideMouse() {
    if (!uiGame.gameView || uiGame.gameView->HasFocus()) return;
    uiWindowManager.SetActiveWidget(uiGame.gameView);
    gameUiClientSeam.DisableUIMouse();
}

// Toggles the console window's minimised state the way its minimise button does.
void PressMinimize(UIFloatingConsole *window) { window->ProcessEvent(EV_FloatingWindow_MinimizePressed); }

void Cmd_SaveConsolePos() {
    UIFloatingConsole *window = uiConsoleWindow;
    if (!window) return;
    bool wasMinimized = window->IsMinimized();
    if (wasMinimized) PressMinimize(window);
    if (window->IsMinimized()) return;
    const UIFrameRect &f = window->GetFrame();
    char text[64];
    // A window sized from a saved position of any size: each side is held inside the int range.
    snprintf(text, sizeof text, "%d %d %d %d", UI_FloatToInt(f.x), UI_FloatToInt(f.y), UI_FloatToInt(f.width),
             UI_FloatToInt(f.height));
    Cvar_SetForced("ui_consoleposition", text);
    if (wasMinimized) PressMinimize(window);
}

// The window takes its place from ui_consoleposition at start-up and when the screen changes
// size; this command only restores and minimises a minimised window again, and moves nothing.
void Cmd_LoadConsolePos() {
    UIFloatingConsole *window = uiConsoleWindow;
    if (!window || !window->IsMinimized()) return;
    PressMinimize(window);
    PressMinimize(window);
}

// The test list's rows: three texts, one per column, owned by the list that shows them.
class TestListRow final : public UIListCtrlRow {
public:
    TestListRow(const char *name, const char *ping, const char *ip) : texts{name, ping, ip} {}
    int CellKind(int) override { return 0; }
    str CellText(int columnId) override { return columnId >= 0 && columnId < 3 ? str(texts[columnId]) : str(); }
    int CellNumber(int columnId) override { return atoi(CellText(columnId).c_str()); }
    void DrawCell(int, UIFrameRect, bool) override {}

private:
    const char *texts[3];
};

// A list control whose rows live and die with it, so closing the window frees them.
class TestListCtrl : public UIListCtrl {
public:
    static constexpr int ROW_SETS = 100;
    TestListCtrl() {
        static const char *const kRows[3][3] = {{"Item 1", "123", "1"}, {"Item 2", "60", "2"}, {"Item 3", "-5", "3"}};
        ownRows.reserve(ROW_SETS * 3);
        for (int i = 0; i < ROW_SETS; i++)
            for (const auto &r : kRows) ownRows.emplace_back(r[0], r[1], r[2]);
    }
    // The list lets go of the rows before they go, so nothing in the widget's own teardown can
    // reach a freed row.
    ~TestListCtrl() override { RemoveAllItems(); }
    void AddOwnRows() {
        for (TestListRow &row : ownRows) AddRow(&row);
    }

private:
    std::vector<TestListRow> ownRows;  // never resized after construction: the list points into it
};

void Cmd_TestList() {
    auto *window = new UIFloatingWindow;
    window->Create(nullptr, {20, 20, 400, 300}, "Test list control", UIColorRGBA{0.1f, 0.1f, 0.1f, 1}, UIColorWhite);
    UIChildSpaceWidget *client = window->ChildSpace();
    if (!client) return;
    auto *list = new TestListCtrl;
    const UIFrameRect &area = client->GetFrame();
    list->SetupFrame(client, 0, 0, area.width, area.height, 0, "verdana-12");
    list->ApplyBackgroundColor(UIColorWhite, true);
    list->AddColumn("Name", 0, 100, false, false);
    list->AddColumn("Ping", 1, 64, false, false);
    list->AddColumn("IP", 2, 64, false, false);
    list->AddOwnRows();
}

void Cmd_Clear() {
    if (uiConsoleWindow) uiConsoleWindow->Clear();
}

void Cmd_Hud() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("Usage: ui_hud [1|0]");
        return;
    }
    uiGame.hudEnabled = atoi(Cmd_ArgAt(1)) != 0;
    for (Menu *menu : {uiGame.healthHud, uiGame.weaponHud, uiGame.dualWeaponHud}) {
        if (!menu) continue;
        if (uiGame.hudEnabled)
            menu->RevealWidgets();
        else
            menu->ConcealWidgets();
    }
}

void Cmd_ResetCvars() { uiMenuManager.ResetCurrentMenuCvars(); }
void Cmd_CheckRestart() { UI_CheckRestart(); }

// [SECTION] intro and prints

void Cmd_DoIntro() { UI_StartIntro(); }
void Cmd_IntroStep() { UI_RunIntroStep(); }

// A print's alpha argument: 1 when it is missing or not a finite number ("nan", "inf"), as an
// absent one; a value beyond the float range is held at its edge. The fade limits the rest.
float PrintAlphaArgument(int index) {
    if (Cmd_ArgCount() <= index) return 1.0f;
    const double alpha = atof(Cmd_ArgAt(index));
    if (!std::isfinite(alpha)) return 1.0f;
    return static_cast<float>(std::clamp<double>(alpha, -FLT_MAX, FLT_MAX));
}

// A print's place: the text read as an integer, held inside the int range.
int PrintPlaceArgument(int index) {
    const long long value = strtoll(Cmd_ArgAt(index), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void Cmd_CenterPrint() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: centerprint string [alpha]\n");
        return;
    }
    float alpha = PrintAlphaArgument(2);
    str text = Cmd_ArgAt(1);
    UI_CenterPrint(text, alpha);
}

void Cmd_LocationPrint() {
    if (Cmd_ArgCount() < 4) {
        Com_Print("Usage: locationprint x y string [alpha]\n");
        return;
    }
    int x = PrintPlaceArgument(1), y = PrintPlaceArgument(2);
    float alpha = PrintAlphaArgument(4);
    str text = Cmd_ArgAt(3);
    UI_LocationPrint(x, y, text, alpha);
}

// [SECTION] weapon groups

constexpr size_t WEAPON_COMMAND_MAX = 1024;  // the alias text, terminator included

// The item's name for command text: "" for none or a number outside the item configstrings;
// false when the name cannot be quoted safely.
bool ItemName(int number, const char **name) {
    const char *text = UI_ItemConfigString(number);
    *name = text ? text : "";
    return UI_IsQuotableItemName(*name);
}

void Cmd_SaveWeapons() {
    if (Cmd_ArgCount() < 2) {
        Com_Print("Usage: saveweaps <groupnum>\n");
        return;
    }
    std::string group = Cmd_ArgAt(1);
    const PlayerNetState &ps = UI_PlayerState();
    const char *left = "", *right = "", *dual = "";
    bool usable = ItemName(ps.items[UI_ITEM_DUAL], &dual);
    std::string text;
    // Each name as one argument: bare where it can be, so that the alias survives the
    // configuration file; in quotes where it holds a blank or another character that needs them.
    auto arg = [](const char *name) { return IsBareItemName(name) ? std::string(name) : '"' + std::string(name) + '"'; };
    if (usable && dual[0]) {
        text = "use " + arg(dual) + " dual";
    } else if (usable && ItemName(ps.items[UI_ITEM_LEFT], &left) && ItemName(ps.items[UI_ITEM_RIGHT], &right)) {
        if (left[0] && right[0])
            text = "dualwield " + arg(left) + " " + arg(right) + "\n";
        else if (left[0])
            text = "use " + arg(left) + " left\n";
        else if (right[0])
            text = "use " + arg(right) + " right\n";
        else
            text = "holster\n";
    } else {
        usable = false;
    }
    // Item names come from the server; one that would break out of its quotes, or a text too long
    // for the alias, saves nothing rather than something else.
    if (!usable) {
        Com_Print("saveweaps: an item name holds a quote, ';' or a control character; group not saved\n");
        return;
    }
    if (text.size() >= WEAPON_COMMAND_MAX) {
        Com_Print("saveweaps: item names too long; group not saved\n");
        return;
    }
    std::string alias = "weapgroup" + group;
    Cmd_SetAlias(alias.c_str(), text.c_str());
    // The kernel refuses an alias name too long for it (and says so): then nothing was saved.
    const char *stored = Cmd_AliasText(alias.c_str());
    if (!stored || text != stored) return;
    char line[64];
    snprintf(line, sizeof line, "centerprint \"Saved Weapon Group %d\"\n", atoi(group.c_str()));
    Cmd_RunLine(line);
}

// [SECTION] the table

struct UICommand {
    const char *name;
    CommandHandler handler;
};

constexpr UICommand kCommands[] = {
    {"pushmenu", Cmd_PushMenu},
    {"forcemenu", Cmd_ForceMenu},
    {"popmenu", Cmd_PopMenu},
    {"showmenu", Cmd_ShowMenu},
    {"widgetcommand", Cmd_WidgetCommand},
    {"listmenus", Cmd_ListMenus},
    {"togglemenu", Cmd_ToggleMenu},
    {"loadmenu", Cmd_LoadMenu},
    {"maplist", Cmd_MapList},
    {"viewspawnlist", Cmd_ViewSpawnList},
    {"soundpicker", Cmd_SoundPicker},
    {"notepad", Cmd_Notepad},
    {"editscript", Cmd_EditScript},
    {"editshader", Cmd_EditShader},
    {"inventory", Cmd_Inventory},
    {"warpinv", Cmd_WarpInv},
    {"nextinv", Cmd_NextInv},
    {"previnv", Cmd_PrevInv},
    {"inv_restart", Cmd_InvRestart},
    {"ui_showmouse", Cmd_ShowMouse},
    {"ui_hidemouse", Cmd_HideMouse},
    {"ui_saveconsolepos", Cmd_SaveConsolePos},
    {"ui_loadconsolepos", Cmd_LoadConsolePos},
    {"ui_testlist", Cmd_TestList},
    {"clear", Cmd_Clear},
    {"ui_hud", Cmd_Hud},
    {"ui_resetcvars", Cmd_ResetCvars},
    {"ui_checkrestart", Cmd_CheckRestart},
    {"dointro", Cmd_DoIntro},
    {"_intro", Cmd_IntroStep},
    {"centerprint", Cmd_CenterPrint},
    {"locationprint", Cmd_LocationPrint},
    {"saveweaps", Cmd_SaveWeapons},
};
static_assert(std::size(kCommands) == UI_NUM_COMMANDS);

}  // namespace

bool UI_IsQuotableItemName(const char *name) {
    for (const char *p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == ';' || IsControl(c)) return false;
    }
    return true;
}

const char *UI_CommandName(int index) {
    return index >= 0 && index < UI_NUM_COMMANDS ? kCommands[index].name : nullptr;
}

void UI_AddCommands() {
    for (const UICommand &c : kCommands) Cmd_AddCommand(c.name, c.handler);
}

void UI_RemoveCommands() {
    for (const UICommand &c : kCommands) Cmd_DropCommand(c.name);
}

void UI_CheckRestart() {
    int console = CvarInteger("ui_console");
    if (console && !uiConsoleWindow) UI_CreateConsoleWindow();
    // The console hider removes the window once it has heard this, after the signal's walk.
    if (!console && uiConsoleWindow) uiConsoleWindow->EmitSignal(EV_Widget_Destroyed);
    int minicon = CvarInteger("ui_minicon");
    if (minicon && !uiMiniConsole) {
        UI_CreateMiniConsole();
    } else if (!minicon && uiMiniConsole) {
        OxilMiniconsole *gone = uiMiniConsole;
        uiMiniConsole = nullptr;
        delete gone;
    }
    uiMenuManager.CheckRestartCurrentMenu();
}

void UI_RestartInventory() {
    UI_CloseInventory();
    UI_LoadInventoryFile(Cvar_StringValue("ui_inventoryfile"), uiInventoryConfig);
}
