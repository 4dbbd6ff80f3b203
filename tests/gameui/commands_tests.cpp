// The game UI's console commands run as a player, a layout or a binding would run them, against
// the real menu manager, the real kernel (aliases, cvars) and the widget library: usage texts,
// the menu routines with their case-sensitive names, saveweaps' alias texts and refusals,
// editscript's path and refusals, the HUD switch, loadmenu's rebuild, the console position, the
// restart check with the consoles it makes and removes, the prints' arguments, the test list and
// the inventory's reload.
#include "abi/net_state.h"
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "gameui/gameui_testing.h"
#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"
#include "gameui/ui_inventory_config.h"
#include "gameui/view3d.h"
#include "support/print_capture.h"
#include "uilib/ui_bind_button.h"
#include "uilib/ui_bind_list.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_notepad.h"

#include "gameui_fixture.h"

#include <cfloat>
#include <set>
#include <string>
#include <vector>

namespace gameui_test {
namespace {

// What the recording centerprint command saw (saveweaps runs its centre print as a command line).
std::vector<std::string> centerPrints;
void RecordCenterPrint() { centerPrints.emplace_back(Cmd_ArgAt(1)); }

class CommandsTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        uiGame = GameUiState{};
        UI_AddCommands();
        centerPrints.clear();
        // a and b carry no slides, so a menu change is done by the next frame's scheduled Events.
        h().WriteFile("ui/menus.urc",
                      "menu a 100 100\nresource Widget {\nname w\nlinkcvar ui_cmdtest_a\n}\n"
                      "menu b 100 100\n"
                      "menu c 100 100\nresource Widget {\nname v\nlinkcvar ui_cmdtest_v\n}\n"
                      "menu healthhud 100 100\n"
                      "menu weaphud 100 100\n"
                      "menu dualweaphud 100 100\n"
                      "menu bosshud 100 100\n");
        Cvar_Get("ui_cmdtest_a", "start", 0);
        Cvar_Get("ui_cmdtest_v", "start", CVF_LATCHED);
        { UILayout layout("ui/menus.urc"); }
        UI_CreateMenusFromLayouts();
        prints.Take();
    }
    void TearDown() override {
        UI_RemoveCommands();
        uiConsoleWindow = nullptr;
        uiMiniConsole = nullptr;
        uiGame = GameUiState{};
        GameUiTest::TearDown();
    }

    // Runs each line at once, with a frame after it so that zero-length slides and locks end.
    void Run(std::initializer_list<const char *> lines) {
        for (const char *line : lines) {
            Cmd_RunLine(line);
            h().Frame();
        }
    }
    std::string Prints() { return prints.Take(); }
    Menu *M(const char *name) { return uiMenuManager.LookupMenu(name); }
    std::string CurrentName() {
        Menu *m = uiMenuManager.CurrentMenu();
        return m ? m->name.c_str() : "(none)";
    }
    std::set<std::string> ShownMenus() {
        std::set<std::string> shown;
        for (int i = 1; i <= uiMenuManager.NumMenus(); i++)
            if (uiMenuManager.MenuAt(i)->IsShown()) shown.insert(uiMenuManager.MenuAt(i)->name.c_str());
        return shown;
    }
    template <class T>
    T *FindTopLevel() {
        for (int i = 1; i <= uiWindowManager.NumChildren(); i++) {
            UIWidget *w = uiWindowManager.ChildAt(i);
            if (ClassRecordDerivesFrom(&T::classRecord, w->GetClassRecord()) && !w->IsDying()) return static_cast<T *>(w);
        }
        return nullptr;
    }

    test_support::PrintCapture prints;
};

TEST_F(CommandsTest, AllCommandsAreAddedInTableOrderAndDroppedAgain) {
    const char *const expected[] = {
        "pushmenu",    "forcemenu",       "popmenu",           "showmenu",          "widgetcommand", "listmenus",
        "togglemenu",  "loadmenu",        "maplist",           "viewspawnlist",     "soundpicker",   "notepad",
        "editscript",  "editshader",      "inventory",         "warpinv",           "nextinv",       "previnv",
        "inv_restart", "ui_showmouse",    "ui_hidemouse",      "ui_saveconsolepos", "ui_loadconsolepos",
        "ui_testlist", "clear",           "ui_hud",            "ui_resetcvars",     "ui_checkrestart",
        "dointro",     "_intro",          "centerprint",       "locationprint",     "saveweaps"};
    ASSERT_EQ(std::size(expected), static_cast<size_t>(UI_NUM_COMMANDS));
    auto registered = [](const char *name) {
        for (int n = 0; const char *found = Cmd_CompleteName(name, n); n++)
            if (!str::cmp(found, name)) return true;
        return false;
    };
    for (int i = 0; i < UI_NUM_COMMANDS; i++) {
        EXPECT_STREQ(UI_CommandName(i), expected[i]) << i;
        EXPECT_TRUE(registered(expected[i])) << expected[i];
    }
    EXPECT_EQ(UI_CommandName(UI_NUM_COMMANDS), nullptr);
    EXPECT_EQ(Prints(), "");  // no "already defined"
    UI_RemoveCommands();
    for (const char *name : expected) EXPECT_FALSE(registered(name)) << name;
    EXPECT_TRUE(registered("echo"));  // the kernel's own commands stay
    UI_AddCommands();
}

TEST_F(CommandsTest, UsageTextsAreExact) {
    struct Row {
        const char *line;
        const char *usage;
    } rows[] = {
        {"pushmenu", "Usage: pushmenu <menuname>\n"},
        {"forcemenu", "Usage: forcemenu <menuname>\n"},
        {"popmenu", "Usage: popmenu <restore_cvars - set to 1 if you want all cvars restored to their original values>"},
        {"showmenu", "Usage: showmenu <menuname>\n"},
        {"widgetcommand w", "Usage: widgetcommand <name> <args1...argsN>\n"},
        {"togglemenu", "Usage: togglemenu <menuname>\n"},
        {"editshader", "Usage: Editshader <file>\n"},
        {"editshader a b", "Usage: Editshader <file>\n"},
        {"ui_hud", "Usage: ui_hud [1|0]"},
        {"ui_hud 1 0", "Usage: ui_hud [1|0]"},
        {"centerprint", "Usage: centerprint string [alpha]\n"},
        {"locationprint 10 20", "Usage: locationprint x y string [alpha]\n"},
        {"saveweaps", "Usage: saveweaps <groupnum>\n"},
    };
    for (const Row &row : rows) {
        Run({row.line});
        EXPECT_EQ(Prints(), row.usage) << row.line;
    }
    EXPECT_EQ(CurrentName(), "(none)");
    EXPECT_TRUE(uiGame.hudEnabled);
}

TEST_F(CommandsTest, MenuRoutinesAgainstTheMenuManager) {
    struct Row {
        std::vector<const char *> lines;
        const char *current;
        std::set<std::string> shown;
    } rows[] = {
        {{"pushmenu a"}, "a", {"a"}},
        // The current menu's own name is not pushed again: one pop empties the stack.
        {{"pushmenu a", "pushmenu a", "popmenu 0"}, "(none)", {}},
        {{"pushmenu a", "pushmenu b", "popmenu 0"}, "a", {"a"}},
        {{"forcemenu a", "forcemenu a", "popmenu 0"}, "(none)", {}},
        {{"forcemenu a", "forcemenu b"}, "b", {"b"}},
        {{"pushmenu a", "showmenu b"}, "b", {"a", "b"}},
        {{"pushmenu nosuch"}, "(none)", {}},
        // Naming the current menu closes everything; another name replaces the whole stack.
        {{"togglemenu a"}, "a", {"a"}},
        {{"togglemenu a", "togglemenu a"}, "(none)", {}},
        {{"pushmenu a", "pushmenu b", "togglemenu b"}, "(none)", {}},
        {{"pushmenu a", "pushmenu b", "togglemenu c"}, "c", {"c"}},
        {{"pushmenu a", "pushmenu b", "togglemenu c", "popmenu 0"}, "(none)", {}},
        // Menus shown over the stack go with it.
        {{"pushmenu a", "showmenu b", "togglemenu b"}, "(none)", {}},
        {{"pushmenu a", "showmenu b", "togglemenu c"}, "c", {"c"}},
        {{"showmenu b", "togglemenu b"}, "(none)", {}},
        // Popping without an argument still pops.
        {{"pushmenu a", "pushmenu b", "popmenu"}, "a", {"a"}},
    };
    for (const Row &row : rows) {
        std::string trace;
        for (const char *line : row.lines) {
            Run({line});
            trace += std::string(line) + "; ";
        }
        EXPECT_EQ(CurrentName(), row.current) << trace;
        EXPECT_EQ(ShownMenus(), row.shown) << trace;
        Run({"popmenu 0", "popmenu 0", "popmenu 0", "popmenu 0"});
        UI_ClearMenus(1);
        h().Frame();
        ASSERT_EQ(uiMenuManager.CurrentMenu(), nullptr) << trace;
    }
    Prints();
}

TEST_F(CommandsTest, MenuNamesCompareWithLetterCase) {
    // With b shown over a, "b" is the current menu and is not pushed; "B" is another name, which
    // the manager finds as b and pushes on the main stack.
    Run({"pushmenu a", "showmenu b", "pushmenu b"});
    EXPECT_EQ(uiMenuManager.MainTop(), M("a"));
    Run({"pushmenu B"});
    EXPECT_EQ(uiMenuManager.MainTop(), M("b"));
    UI_ClearMenus(1);
    Run({"popmenu 0", "forcemenu a", "showmenu b", "forcemenu b"});
    EXPECT_EQ(uiMenuManager.MainTop(), M("a"));
    Run({"forcemenu B"});
    EXPECT_EQ(uiMenuManager.MainTop(), M("b"));
}

TEST_F(CommandsTest, PopMenuRestoresCvarsOnlyWhenAsked) {
    struct Row {
        const char *pop;
        const char *after;
    } rows[] = {{"popmenu", "changed"}, {"popmenu 0", "changed"}, {"popmenu 1", "start"}};
    for (const Row &row : rows) {
        Cvar_SetForced("ui_cmdtest_a", "start");
        Run({"pushmenu a"});
        Cvar_SetForced("ui_cmdtest_a", "changed");
        Run({row.pop});
        EXPECT_EQ(CurrentName(), "(none)") << row.pop;
        EXPECT_STREQ(Cvar_StringValue("ui_cmdtest_a"), row.after) << row.pop;
    }
    Prints();
}

TEST_F(CommandsTest, WidgetCommandSendsTheEventWithItsArgumentsToTheCurrentMenu) {
    Run({"widgetcommand w title hello"});  // no current menu: dropped
    Run({"pushmenu a", "widgetcommand w title hello"});
    UIWidget *w = M("a")->WidgetAt(2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->title.c_str()), "hello");
    Run({"widgetcommand w name renamed"});
    EXPECT_EQ(std::string(w->Name().c_str()), "renamed");
    Run({"widgetcommand W title other"});  // widget names with case
    EXPECT_EQ(std::string(w->title.c_str()), "hello");
}

class SaveWeaponsTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        Cmd_DropCommand("centerprint");
        Cmd_AddCommand("centerprint", RecordCenterPrint);
        client().configStrings[UI_CS_ITEMS + 1] = "Sword";
        client().configStrings[UI_CS_ITEMS + 2] = "Shield";
        client().configStrings[UI_CS_ITEMS + 5] = "Great Bow";
        client().configStrings[UI_CS_ITEMS + 6] = "bad\";quit;\"";
        client().configStrings[UI_CS_ITEMS + 7] = "semi;colon";
        client().configStrings[UI_CS_ITEMS + 8] = "line\nend";
        client().configStrings[UI_CS_ITEMS + 9] = "ctl\x01";
    }
    void Hands(int left, int right, int dual) {
        client().ps.items[UI_ITEM_LEFT] = left;
        client().ps.items[UI_ITEM_RIGHT] = right;
        client().ps.items[UI_ITEM_DUAL] = dual;
    }
    static std::string Alias(const char *name) {
        const char *text = Cmd_AliasText(name);
        return text ? text : "(none)";
    }
};

TEST_F(SaveWeaponsTest, TheAliasNamesWhatIsInHand) {
    struct Row {
        int left, right, dual;
        const char *group;
        const char *alias;
        const char *text;
        const char *centerPrint;
    } rows[] = {
        {-1, -1, 5, "1", "weapgroup1", "use \"Great Bow\" dual", "Saved Weapon Group 1"},
        {1, 2, -1, "2", "weapgroup2", "dualwield Sword Shield\n", "Saved Weapon Group 2"},
        {1, -1, -1, "2", "weapgroup2", "use Sword left\n", "Saved Weapon Group 2"},
        {-1, 2, -1, "3", "weapgroup3", "use Shield right\n", "Saved Weapon Group 3"},
        {-1, -1, -1, "4", "weapgroup4", "holster\n", "Saved Weapon Group 4"},
        // Numbers outside the item configstrings are empty hands, never a drop error.
        {400, -7, -2, "5", "weapgroup5", "holster\n", "Saved Weapon Group 5"},
        {-1, 2, 304, "6", "weapgroup6", "use Shield right\n", "Saved Weapon Group 6"},
        // The alias takes the argument as typed; the print reads it as a number.
        {1, -1, -1, "x", "weapgroupx", "use Sword left\n", "Saved Weapon Group 0"},
        // Names that need quotes get them; the others stay bare, so the configuration file keeps them.
        {5, 2, -1, "9", "weapgroup9", "dualwield \"Great Bow\" Shield\n", "Saved Weapon Group 9"},
    };
    for (const Row &row : rows) {
        Hands(row.left, row.right, row.dual);
        centerPrints.clear();
        Cmd_RunLine((std::string("saveweaps ") + row.group).c_str());
        EXPECT_EQ(Alias(row.alias), row.text) << row.left << " " << row.right << " " << row.dual;
        EXPECT_EQ(centerPrints, std::vector<std::string>{row.centerPrint}) << row.group;
    }
    EXPECT_EQ(Prints(), "");
}

TEST_F(SaveWeaponsTest, ItemNamesThatWouldBreakOutOfTheirQuotesSaveNothing) {
    struct Row {
        int left, right, dual;
    } rows[] = {{6, -1, -1}, {-1, 7, -1}, {8, 2, -1}, {-1, -1, 9}, {1, 6, -1}, {-1, 1, 8}};
    for (const Row &row : rows) {
        Cmd_SetAlias("weapgroup7", "old\n");
        Hands(row.left, row.right, row.dual);
        centerPrints.clear();
        Cmd_RunLine("saveweaps 7");
        EXPECT_EQ(Alias("weapgroup7"), "old\n") << row.left << " " << row.right << " " << row.dual;
        EXPECT_TRUE(centerPrints.empty());
        EXPECT_EQ(Prints(), "saveweaps: an item name holds a quote, ';' or a control character; group not saved\n");
    }
    // An unsafe name in a hand the text does not use does not matter.
    Hands(6, -1, 5);
    Cmd_RunLine("saveweaps 7");
    EXPECT_EQ(Alias("weapgroup7"), "use \"Great Bow\" dual");
}

TEST_F(SaveWeaponsTest, AGroupNameTooLongForAnAliasPrintsNoSavedGroup) {
    Hands(1, -1, -1);
    Cmd_RunLine(("saveweaps " + std::string(40, '9')).c_str());
    EXPECT_TRUE(centerPrints.empty());
    EXPECT_EQ(Prints(), "Alias name is too long\n");
}

TEST_F(SaveWeaponsTest, ANameTooLongForTheAliasSavesNothing) {
    client().configStrings[UI_CS_ITEMS + 10] = std::string(1010, 'x');
    Cmd_SetAlias("weapgroup8", "old\n");
    Hands(10, 10, -1);
    Cmd_RunLine("saveweaps 8");
    EXPECT_EQ(Alias("weapgroup8"), "old\n");
    EXPECT_EQ(Prints(), "saveweaps: item names too long; group not saved\n");
    Hands(10, -1, -1);  // one copy fits
    Cmd_RunLine("saveweaps 8");
    EXPECT_EQ(Alias("weapgroup8"), "use " + std::string(1010, 'x') + " left\n");
}

TEST_F(CommandsTest, EditScriptOpensTheMapsScriptAndRefusesOtherPaths) {
    struct Row {
        int state;
        const char *serverInfo;
        const char *print;
        const char *opened;  // the notepad's file, or null for none
    } rows[] = {
        {UI_CA_OFFLINE, "\\mapname\\m1", "You need to load a map to edit its script\n", nullptr},
        {UI_CA_IN_GAME, "\\mapname\\m1$start", "", "maps/m1.scr"},
        {UI_CA_IN_GAME, "\\mapname\\dm/arena", "", "maps/dm/arena.scr"},
        {UI_CA_IN_GAME, "\\mapname\\$start", "No map loaded?\n", nullptr},
        {UI_CA_IN_GAME, "\\sv_hostname\\x", "No map loaded?\n", nullptr},
        {UI_CA_IN_GAME, "\\mapname\\../../default", "Map name can't name a script file\n", nullptr},
        {UI_CA_IN_GAME, "\\mapname\\/etc/passwd", "Map name can't name a script file\n", nullptr},
        {UI_CA_IN_GAME, "\\mapname\\c:x", "Map name can't name a script file\n", nullptr},
        {UI_CA_IN_GAME, "\\mapname\\a\x01z", "Map name can't name a script file\n", nullptr},
    };
    h().WriteFile("maps/m1.scr", "// m1\n");
    h().WriteFile("maps/dm/arena.scr", "// arena\n");
    for (const Row &row : rows) {
        client().state = row.state;
        client().configStrings[0] = row.serverInfo;
        Cmd_RunLine("editscript");
        UINotepad *pad = FindTopLevel<UINotepad>();
        if (row.opened) {
            ASSERT_NE(pad, nullptr) << row.serverInfo;
            EXPECT_EQ(std::string(pad->fileName.c_str()), row.opened);
            delete pad;
            Prints();  // what the notepad says of the file is its own
        } else {
            EXPECT_EQ(pad, nullptr) << row.serverInfo;
            EXPECT_EQ(Prints(), row.print) << row.serverInfo;
        }
    }
}

TEST_F(CommandsTest, EditShaderAndNotepadOpenTheirFiles) {
    struct Row {
        const char *line;
        const char *opened;  // the notepad's file, or null for no notepad
        const char *print;
    } rows[] = {{"editshader sky", "scripts/sky.shader", ""},
                {"editshader nosuch", nullptr, "Couldn't open shader named nosuch\n"},
                {"notepad notes.txt", "notes.txt", ""},
                {"notepad", "", ""},
                {"notepad \"\"", "", ""}};  // an empty name opens an unnamed window
    h().WriteFile("scripts/sky.shader", "sky\n{\n}\n");
    h().WriteFile("notes.txt", "notes\n");
    for (const Row &row : rows) {
        Prints();
        Cmd_RunLine(row.line);
        UINotepad *pad = FindTopLevel<UINotepad>();
        if (!row.opened) {
            EXPECT_EQ(pad, nullptr) << row.line;
            EXPECT_EQ(Prints(), row.print) << row.line;
            continue;
        }
        ASSERT_NE(pad, nullptr) << row.line;
        EXPECT_EQ(std::string(pad->fileName.c_str()), row.opened);
        delete pad;
    }
    Prints();
}

TEST_F(CommandsTest, HudSwitchHidesTheHudMenusAndKeepsThemHidden) {
    uiGame.healthHud = M("healthhud");
    uiGame.weaponHud = M("weaphud");
    uiGame.dualWeaponHud = M("dualweaphud");
    uiGame.bossHud = M("bosshud");
    for (Menu *m : {uiGame.healthHud, uiGame.weaponHud, uiGame.dualWeaponHud, uiGame.bossHud}) m->RevealWidgets();
    client().state = UI_CA_IN_GAME;
    Run({"ui_hud 0"});
    EXPECT_FALSE(uiGame.hudEnabled);
    for (int frame = 0; frame < 3; frame++) {
        UI_UpdateAndDraw();
        h().Frame();
    }
    EXPECT_EQ(ShownMenus(), std::set<std::string>{"bosshud"});
    Run({"ui_hud 1"});
    EXPECT_TRUE(uiGame.hudEnabled);
    EXPECT_EQ(ShownMenus(), (std::set<std::string>{"bosshud", "dualweaphud", "healthhud", "weaphud"}));
}

TEST_F(CommandsTest, LoadMenuRebuildsTheMenusAndFindsTheGameMenusAgain) {
    h().WriteFile("ui/second.urc",
                  "menu demomain 640 480\nmenu healthhud 100 100\nmenu weaphud 100 100\n"
                  "menu dualweaphud 100 100\nmenu bosshud 100 100\n");
    uiGame.healthHud = M("healthhud");
    uiGame.weaponHud = M("weaphud");
    uiGame.dualWeaponHud = M("dualweaphud");
    uiGame.bossHud = M("bosshud");
    Run({"loadmenu second.urc"});  // its extension replaced: ui/second.urc
    Prints();
    EXPECT_NE(M("demomain"), nullptr);
    struct Row {
        Menu *held;
        const char *name;
    } rows[] = {{uiGame.mainMenu, "demomain"},
                {uiGame.healthHud, "healthhud"},
                {uiGame.weaponHud, "weaphud"},
                {uiGame.dualWeaponHud, "dualweaphud"},
                {uiGame.bossHud, "bosshud"}};
    for (const Row &row : rows) EXPECT_EQ(row.held, M(row.name)) << row.name;
    // A name too long for the menu file path is refused, not cut: the menus stay.
    Run({("loadmenu " + std::string(130, 'm')).c_str()});
    EXPECT_EQ(Prints().rfind("Menu file name too long: ui/mmm", 0), 0u);
    EXPECT_NE(M("demomain"), nullptr);
}

// loadmenu replaces the extension of the file's own name, and only that: a dot earlier in the
// name or in a folder name is part of the name.
TEST_F(CommandsTest, LoadMenuReplacesTheExtensionOfTheFileName) {
    h().WriteFile("ui/x.urc", "menu from_x 100 100\n");
    h().WriteFile("ui/x.y.urc", "menu from_x_y 100 100\n");
    h().WriteFile("ui/d.e/z.urc", "menu from_z 100 100\n");
    struct Row {
        const char *argument, *menu;
    } rows[] = {{"x", "from_x"}, {"x.urc", "from_x"}, {"x.y.urc", "from_x_y"}, {"x.y", "from_x"},
                {"x.y.scr", "from_x_y"}, {"d.e/z", "from_z"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.argument);
        Run({("loadmenu " + std::string(row.argument)).c_str()});
        EXPECT_NE(M(row.menu), nullptr);
        EXPECT_EQ(Prints().find("Couldn't"), std::string::npos);
    }
}

// A layout file read again replaces the menus it made: each is listed once, the old containers
// are gone (a pushmenu shows the new one), and a bind list that waited for a key takes its wait
// and its "Press a key" picture along; the menu that was shown comes back as read again.
TEST_F(CommandsTest, LoadingALayoutAgainReplacesItsMenus) {
    h().WriteFile("ui/keys.txt", "binditem Use +use\nbinditem Jump +moveup\n");
    h().WriteFile("ui/keys.urc",
                  "menu keys 400 300\nresource OxilBindList {\nname binds\nrect 0 0 400 200\n"
                  "filename \"ui/keys.txt\"\n}\n");
    h().imageSizes["textures/menu/presskey"] = {200, 100};
    Run({"loadmenu keys", "pushmenu keys"});
    int menus = uiMenuManager.NumMenus();
    WatchRef<UIWidget> oldContainer(M("keys")->FirstWidget());
    auto *list = dynamic_cast<UIOxilBindList *>(M("keys")->WidgetAt(2));
    ASSERT_NE(list, nullptr);
    auto *cell = static_cast<UIBindButton *>(list->cells.ObjectAt(2));
    cell->StartWaiting();
    uiWindowManager.DrawAll();
    WatchRef<UILabel> prompt(list->pressKeyLabel.Get());
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(prompt->IsVisible());

    Run({"loadmenu keys"});
    EXPECT_EQ(uiMenuManager.NumMenus(), menus);
    EXPECT_FALSE(oldContainer);
    EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
    uiWindowManager.DrawAll();
    EXPECT_TRUE(!prompt || !prompt->IsVisible());
    ASSERT_NE(uiMenuManager.CurrentMenu(), nullptr);
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("keys"));
    EXPECT_TRUE(M("keys")->IsShown());
    Run({"popmenu 0", "pushmenu keys"});
    EXPECT_TRUE(M("keys")->IsShown());
    EXPECT_EQ(CurrentName(), "keys");
    Prints();
}

TEST_F(CommandsTest, MouseCommandsMoveTheFocusBetweenGameViewAndUi) {
    Run({"ui_showmouse", "ui_hidemouse"});  // no game view: nothing happens
    View3D *view = new View3D;
    view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    uiGame.gameView = view;
    uiWindowManager.SetActiveWidget(view);
    client().uiMouse = false;
    Run({"ui_showmouse"});
    EXPECT_FALSE(view->HasFocus());
    EXPECT_NE(client().keyCatchers & UI_CATCH_UI, 0);
    client().uiMouse = true;
    Run({"ui_hidemouse"});
    EXPECT_TRUE(view->HasFocus());
    EXPECT_FALSE(client().uiMouse);
    EXPECT_EQ(client().keyCatchers & UI_CATCH_UI, 0);
    delete view;
}

TEST_F(CommandsTest, ConsolePositionIsSavedFromTheRestoredWindow) {
    auto *window = new UIFloatingConsole;
    window->Create(nullptr, {25.7f, 30.2f, 590, 240}, "OXIL2 Console", UIColorBlack, UIColorWhite);
    uiConsoleWindow = window;
    Run({"ui_saveconsolepos"});
    EXPECT_STREQ(Cvar_StringValue("ui_consoleposition"), "25 30 590 240");
    window->ProcessEvent(EV_FloatingWindow_MinimizePressed);
    ASSERT_TRUE(window->IsMinimized());
    window->MoveResize({40, 50, 590, window->GetFrame().height});
    Run({"ui_saveconsolepos"});
    EXPECT_STREQ(Cvar_StringValue("ui_consoleposition"), "40 50 590 240");
    EXPECT_TRUE(window->IsMinimized());
    Run({"ui_loadconsolepos"});
    EXPECT_TRUE(window->IsMinimized());
    EXPECT_EQ(window->GetFrame().x, 40);
    window->ProcessEvent(EV_FloatingWindow_MinimizePressed);
    Run({"ui_loadconsolepos"});
    EXPECT_FALSE(window->IsMinimized());
    window->Console()->AddText("hello\n");
    Run({"clear"});
    EXPECT_EQ(window->Console()->LineCount(), 0);
    delete window;
}

TEST_F(CommandsTest, CommandsOnConsolesAndHudThatDoNotExistDoNothing) {
    for (const char *line : {"clear", "ui_saveconsolepos", "ui_loadconsolepos", "ui_showmouse", "ui_hidemouse",
                             "ui_hud 0", "ui_hud 1", "ui_checkrestart", "ui_resetcvars", "popmenu 0"}) {
        Run({line});
        EXPECT_EQ(Prints(), "") << line;
    }
}

TEST_F(CommandsTest, RestartCheckAsksTheCurrentMenuForARestart) {
    Cvar_SetForced("ui_minicon", "0");
    Cvar_SetForced("ui_console", "0");
    // A latched video cvar linked in the current menu, changed since the menu was entered.
    Run({"pushmenu c"});
    Cvar_Set2("ui_cmdtest_v", "other", false);
    h().TakeCommands();
    Run({"ui_checkrestart"});
    EXPECT_EQ(h().TakeCommands(), "vid_restart\n");
    Prints();
}

TEST_F(CommandsTest, TestListShowsThreeHundredRowsFreedWithItsWindow) {
    Run({"ui_testlist"});
    UIFloatingWindow *window = FindTopLevel<UIFloatingWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->title.c_str()), "Test list control");
    const UIFrameRect &f = window->GetFrame();
    EXPECT_EQ((std::vector<float>{f.x, f.y, f.width, f.height}), (std::vector<float>{20, 20, 400, 300}));
    ASSERT_EQ(window->ChildSpace()->NumChildren(), 1);
    auto *list = static_cast<UIListCtrl *>(window->ChildSpace()->ChildAt(1));
    ASSERT_TRUE(ClassRecordDerivesFrom(&UIListCtrl::classRecord, list->GetClassRecord()));
    ASSERT_EQ(list->columns.NumObjects(), 3);
    EXPECT_EQ(std::string(list->columns.ObjectAt(2).title.c_str()), "Ping");
    EXPECT_EQ(list->columns.ObjectAt(2).width, 64);
    ASSERT_EQ(list->ItemCount(), 300);
    struct Row {
        int index;
        const char *name, *ping;
        int pingNumber;
    } rows[] = {{1, "Item 1", "123", 123}, {2, "Item 2", "60", 60}, {300, "Item 3", "-5", -5}};
    for (const Row &row : rows) {
        UIListCtrlRow *r = list->RowAt(row.index);
        EXPECT_EQ(r->CellKind(0), 0);
        EXPECT_EQ(std::string(r->CellText(0).c_str()), row.name);
        EXPECT_EQ(std::string(r->CellText(1).c_str()), row.ping);
        EXPECT_EQ(r->CellNumber(1), row.pingNumber);
    }
    // Closed by its button, the window goes at the next scheduled Events, its rows with it (the
    // leak checker would report them otherwise).
    WatchRef<UIWidget> ref(window);
    window->ProcessEvent(EV_FloatingWindow_ClosePressed);
    h().Frame();
    EXPECT_FALSE(ref);
}

TEST_F(CommandsTest, InvRestartReadsTheScriptNamedByTheCvar) {
    h().WriteFile("global/cmdtest.scr",
                  "inv_width 64\ninv_height 48\n"
                  "typedef weapons\nbutton_shader w_btn\nhover_shader w_hov\nsel_shader w_sel\n"
                  "width 40\nheight 30\nitem Sword\nmodel sword.tik\n");
    Cvar_Get("ui_inventoryfile", "global/inventory.scr", 0);
    Cvar_SetForced("ui_inventoryfile", "global/cmdtest.scr");
    Run({"inv_restart"});
    ASSERT_EQ(uiInventoryConfig.types.NumObjects(), 1);
    EXPECT_EQ(std::string(uiInventoryConfig.types.ObjectAt(1)->name.c_str()), "weapons");
    Cvar_SetForced("ui_inventoryfile", "global/missing.scr");
    Run({"inv_restart"});
    EXPECT_EQ(uiInventoryConfig.types.NumObjects(), 0);
    Prints();
    // An empty name is reported as a script that cannot be read, never passed to the file system.
    Cvar_SetForced("ui_inventoryfile", "");
    h().TakePrints();
    Run({"inv_restart"});
    EXPECT_EQ(uiInventoryConfig.types.NumObjects(), 0);
    EXPECT_EQ(h().TakePrints(), "Loading inventory...\ninv: error on line 0: Script::LoadFile : Couldn't load a file without a name\n");
}

TEST_F(CommandsTest, PrintCommandsHandTheirArgumentsToTheGameView) {
    View3D *view = new View3D;
    view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    uiGame.gameView = view;
    struct Row {
        const char *line;
        const char *text;
        float alpha;
        bool location;
        int x, y;
    } rows[] = {
        {"centerprint hello", "hello", 1, false, -1, -1},
        {"centerprint \"two words\" 0.5", "two words", 0.5f, false, -1, -1},
        {"locationprint 10 20 there", "there", 1, true, 10, 20},
        {"locationprint -1 300 \"a b\" 0.25", "a b", 0.25f, true, -1, 300},
        // A value that is not a finite number counts as absent; one beyond its range is held at
        // the range's edge, so that nothing reaches an out-of-range conversion when it is drawn.
        {"centerprint X nan", "X", 1, false, -1, -1},
        {"centerprint X -inf", "X", 1, false, -1, -1},
        {"centerprint X 1e300", "X", FLT_MAX, false, -1, -1},
        {"locationprint 0 0 X nan", "X", 1, true, 0, 0},
        {"locationprint 99999999999 -99999999999 X 0.5", "X", 0.5f, true, 4096, -4096},  // far off the screen
    };
    for (const Row &row : rows) {
        Cmd_RunLine(row.line);
        EXPECT_EQ(std::string(view->printText.c_str()), row.text) << row.line;
        EXPECT_FLOAT_EQ(view->printAlpha, row.alpha) << row.line;
        EXPECT_EQ(view->locationPrint, row.location) << row.line;
        if (row.location) {
            EXPECT_EQ(view->printX, row.x) << row.line;
            EXPECT_EQ(view->printY, row.y) << row.line;
        }
    }
    EXPECT_EQ(Prints(), "");
    delete view;
}

// A console window of any size (from a saved position) is saved with each side held inside the
// int range, not through an out-of-range conversion (the sanitizer build stops there).
TEST_F(CommandsTest, ConsolePositionOfAHugeWindowIsHeldInTheIntRange) {
    struct WindowRow {
        UIFrameRect frame;
        const char *saved;
    } windows[] = {
        {{0, 0, 3e9f, 3e9f}, "0 0 2147483647 2147483647"},
        {{-3e9f, 10, 100, 1e20f}, "-2147483648 10 100 2147483647"},
    };
    for (const WindowRow &row : windows) {
        auto *window = new UIFloatingConsole;
        window->Create(nullptr, row.frame, "OXIL2 Console", UIColorBlack, UIColorWhite);
        uiConsoleWindow = window;
        Run({"ui_saveconsolepos"});
        EXPECT_STREQ(Cvar_StringValue("ui_consoleposition"), row.saved);
        uiConsoleWindow = nullptr;
        delete window;
    }
    Prints();
}

TEST_F(CommandsTest, RestartCheckCreatesAndRemovesTheConsoles) {
    Cvar_SetForced("ui_console", "1");
    Cvar_SetForced("ui_minicon", "1");
    Run({"ui_checkrestart"});
    ASSERT_NE(uiConsoleWindow, nullptr);
    ASSERT_NE(uiMiniConsole, nullptr);
    WatchRef<UIWidget> window(uiConsoleWindow);
    WatchRef<UIWidget> mini(uiMiniConsole);
    Cvar_SetForced("ui_console", "0");
    Cvar_SetForced("ui_minicon", "0");
    Cmd_RunLine("ui_checkrestart");
    EXPECT_EQ(uiConsoleWindow, nullptr);
    EXPECT_EQ(uiMiniConsole, nullptr);
    EXPECT_FALSE(mini);
    // The window is not deleted inside its own signal's walk: its removal is scheduled.
    EXPECT_TRUE(window);
    h().Frame();
    EXPECT_FALSE(window);
    Prints();
}

}  // namespace
}  // namespace gameui_test
