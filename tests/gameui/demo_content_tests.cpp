// The demo's game-UI data read by the real readers: every layout of demo/ui builds the menus the
// game UI looks up by name, with the widgets its menus and the whole-program runs name, and the
// bind script of the controls menu loads whole.
#include "gameui_fixture.h"
#include "core/seams/seam_sys_files.h"
#include "support/scratch_dir.h"
#include "support/scratch_file_system.h"

#include "abi/key_numbers.h"
#include "core/text/shared_string.h"
#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "tools/file_util.h"
#include "uilib/ui_bind_menu_config.h"
#include "uilib/ui_button.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace gameui_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The tests copy demo files from this source folder into the harness's game directory, load them
// there with the UI's own readers, and then inspect the menus, widgets or config that result.
// ReadLayouts is the first step for the menu tests and must come before LookupMenu, since its last
// call builds the menus. Prints and commands gather in the harness until taken, so tests empty
// them just before the step they check.
const std::string kDemoSource = OXIL_DEMO_SOURCE_DIR;

class DemoContentTest : public GameUiTest {
protected:
    // Copies a file of demo/ into the game directory under the same name.
    void Copy(const std::string &path) { h().WriteFile(path, tools::ReadTextFile(kDemoSource + "/" + path)); }

    // Reads every layout of demo/ui in name order, as start-up does, and builds the menus;
    // answers what was printed.
    std::string ReadLayouts() {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(kDemoSource + "/ui"))
            if (entry.path().extension() == ".urc" || entry.path().extension() == ".txt")
                names.push_back(entry.path().filename().string());
        // A directory_iterator has no fixed order, so without the sort the reading order and the
        // printed text could differ between machines.
        std::sort(names.begin(), names.end());
        // Every file is copied before the first layout is read, so a layout can refer to one that
        // sorts after it. The .txt files are only copied here, not read as layouts.
        for (const std::string &name : names) Copy("ui/" + name);
        h().TakePrints();
        // Each layout object is gone again at the end of its own pass; UI_CreateMenusFromLayouts
        // works from what the reading left behind.
        for (const std::string &name : names)
            if (std::filesystem::path(name).extension() == ".urc") UILayout layout(("ui/" + name).c_str());
        // Taken before the menus are built, so the answer holds the readers' messages alone.
        std::string printed = h().TakePrints();
        UI_CreateMenusFromLayouts();
        return printed;
    }

    // Walks the widget and everything below it. Children count from 1 up to and including
    // NumChildren, and widgets that share a name become one entry in the set.
    static void CollectNames(UIWidget *widget, std::set<std::string> &names) {
        names.insert(widget->Name().c_str());
        for (int i = 1; i <= widget->NumChildren(); i++) CollectNames(widget->ChildAt(i), names);
    }
    // Depth first, a widget before its children, so of several widgets with one name the first in
    // that order is found. str::cmp gives 0 for equal names.
    static UIWidget *FindIn(UIWidget *widget, const char *name) {
        if (!str::cmp(widget->Name(), name)) return widget;
        for (int i = 1; i <= widget->NumChildren(); i++)
            if (UIWidget *found = FindIn(widget->ChildAt(i), name)) return found;
        return nullptr;
    }
    // Searches one top-level widget's whole subtree before going on to the next; null when no
    // widget has the name.
    static UIWidget *Find(const Menu *menu, const char *name) {
        for (int i = 1; i <= menu->NumWidgets(); i++)
            if (UIWidget *w = menu->WidgetAt(i))
                if (UIWidget *found = FindIn(w, name)) return found;
        return nullptr;
    }
    static std::set<std::string> WidgetNames(const Menu *menu) {
        std::set<std::string> names;
        for (int i = 1; i <= menu->NumWidgets(); i++)
            if (UIWidget *w = menu->WidgetAt(i)) CollectNames(w, names);
        return names;
    }
};

TEST_F(DemoContentTest, LayoutsBuildTheMenusTheGameUiNames) {
    std::string printed = ReadLayouts();
    // The load list and the stat labels are the game UI's own classes; until they are registered
    // the reader reports them, and only them.
    const bool saveListClass = FindClassRecord("UIOXILLoadGameClass") != nullptr;
    const bool statLabelClass = FindClassRecord("UIOxilLabel") != nullptr;
    // The searched text stops after the opening quote, so it matches a report about any file.
    // Without the load list class only ui/main.urc is held to having none.
    if (saveListClass) {
        EXPECT_THAT(printed, Not(HasSubstr("UI: File '")));
    } else {
        EXPECT_THAT(printed, Not(HasSubstr("UI: File 'ui/main.urc'")));
    }
    if (statLabelClass) {
        EXPECT_THAT(printed, Not(HasSubstr("UI: Invalid token")));
    }
    // Checked whatever classes are registered: for "main" the text that must not appear is "of
    // ui/main.urc".
    for (const char *file : {"main", "controls", "options", "loadsave"})
        EXPECT_THAT(printed, Not(HasSubstr(std::string("of ui/") + file + ".urc"))) << file;

    // The widget lists are minimums, so a layout may gain widgets without breaking the test.
    // "savelist" is absent from the loadsave case because it is checked only when its class is
    // registered.
    struct Case {
        const char *menu;
        bool fullscreen;
        std::vector<std::string> widgets;
    } cases[] = {
        {"demomain", true, {"backtogame", "newgame", "load", "save", "controls", "quit"}},
        {"weaphud", false, {"weapname", "weapmodel"}},
        {"dualweaphud", false, {"dualname", "dualmodel"}},
        {"healthhud", false, {"healthbar", "healthvalue"}},
        {"bosshud", false, {"bossbar"}},
        {"loadsave", false, {"LoadSaveShot", "loadbutton", "savebutton", "deletebutton", "back"}},
        {"controls", false, {"binds", "back"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        Menu *menu = uiMenuManager.LookupMenu(c.menu);
        // A missing menu ends the whole test, not just this case, because the next lines
        // dereference it.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->fullscreen != 0, c.fullscreen);
        std::set<std::string> names = WidgetNames(menu);
        EXPECT_THAT(names, IsSupersetOf(c.widgets));
    }
    if (saveListClass) {
        EXPECT_TRUE(WidgetNames(uiMenuManager.LookupMenu("loadsave")).count("savelist"));
    }
}

TEST_F(DemoContentTest, MainMenuButtonsRunTheirCommands) {
    ReadLayouts();
    Menu *menu = uiMenuManager.LookupMenu("demomain");
    ASSERT_NE(menu, nullptr);
    struct Case {
        const char *button;
        const char *command;
    } cases[] = {
        {"backtogame", "popmenu 0\n"},    {"newgame", "map demo1\n"},         {"load", "pushmenu loadsave\n"},
        {"save", "pushmenu loadsave\n"}, {"controls", "pushmenu controls\n"}, {"quit", "quit\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // The cast gives null both when no widget has the name and when the widget found is not a
        // button, so one assert covers both.
        auto *button = dynamic_cast<UIButtonBase *>(Find(menu, c.button));
        ASSERT_NE(button, nullptr);
        // Emptied for each button, so the comparison sees only what this one queued.
        h().TakeCommands();
        button->Activate();
        EXPECT_EQ(h().TakeCommands(), c.command);
    }
}

// Every demo menu works with the keyboard alone: Tab steps through each of its controls in
// turn and back to the first, and Enter presses the one in focus.
TEST_F(DemoContentTest, TabReachesEveryControlOfEveryMenuAndEnterPresses) {
    // The load list reads the saved games when its menu shows: a file system to read them from.
    test_support::ScratchDir base;
    test_support::StartFileSystemOn(base.path(), "oxil.cfg");
    // A destructor does the stopping because a failed ASSERT returns from the test early. Declared
    // after base, it runs first, so the file system stops before the scratch directory object is
    // destroyed.
    struct StopFiles {
        ~StopFiles() {
            FS_StopFileSystem();
            SysFilesSeam_Reset();
        }
    } stopFiles;
    ReadLayouts();
    struct Case {
        const char *menu;
        std::vector<std::string> order;
    } cases[] = {
        {"demomain", {"backtogame", "newgame", "options", "load", "save", "controls", "quit"}},
        {"options", {"console", "name", "mode", "sensitivity", "maxpackets", "back"}},
        {"controls", {"binds", "back"}},
        {"loadsave", {"savelist", "loadbutton", "savebutton", "deletebutton", "back"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu);
        // Each case starts from an empty menu stack, so the focus left by the previous menu has no
        // part in it.
        uiMenuManager.ClearStack(true);
        ASSERT_TRUE(uiMenuManager.EnterMenu(c.menu));
        std::vector<std::string> reached;
        // Records the focus once more than there are controls. For "controls" that is three
        // readings, the last taken after two Tabs: binds, back, binds.
        for (size_t i = 0; i <= c.order.size(); i++) {
            UIWidget *focused = uiWindowManager.ActiveWidget();
            reached.push_back(focused ? focused->Name().c_str() : "(none)");
            uiWindowManager.HandleKey(K_TAB, 0);
        }
        std::vector<std::string> wanted = c.order;
        // The first control is expected again at the end, which proves that Tab wraps around.
        wanted.push_back(c.order.front());
        EXPECT_EQ(reached, wanted);
    }
    // On the main menu, Enter on the entry in focus presses it.
    uiMenuManager.ClearStack(true);
    ASSERT_TRUE(uiMenuManager.EnterMenu("demomain"));
    // "quit" is the seventh entry, six Tabs from the first. The limit of 8 ends the loop if focus
    // never gets there, and the command check then fails.
    for (int i = 0; i < 8 && uiWindowManager.ActiveWidget()->Name() != "quit"; i++) uiWindowManager.HandleKey(K_TAB, 0);
    h().TakeCommands();
    uiWindowManager.HandleKey(K_ENTER, 0);
    EXPECT_EQ(h().TakeCommands(), "quit\n");
}

TEST_F(DemoContentTest, BindScriptLoadsWholeWithTheInventoryCommands) {
    Copy("ui/binds.txt");
    BindMenuConfig config;
    h().TakePrints();
    ASSERT_TRUE(UI_LoadBindMenuFile("ui/binds.txt", &config));
    // Any message at all fails the test, so a line the reader complains about cannot pass
    // unnoticed even when the load succeeds.
    EXPECT_EQ(h().TakePrints(), "");
    std::vector<std::string> commands;
    for (int i = 1; i <= config.items.NumObjects(); i++) commands.push_back(config.items.ObjectAt(i)->command.c_str());
    EXPECT_THAT(commands, IsSupersetOf({"+forward", "+attackleft", "+attackright", "inventory", "nextinv", "previnv",
                                        "warpinv weapons", "warpinv items"}));
}

TEST_F(DemoContentTest, InventoryScriptGivesTwoTypesWithTheModuleItems) {
    // The skip returns from the test, so nothing below runs until the class is registered.
    if (!FindClassRecord("invlistener")) GTEST_SKIP() << "waits for the inventory script reader";
    Copy("global/inventory.scr");
    InventoryConfig config;
    h().TakePrints();
    // The prints were emptied just before, so a failure message shows only what this load
    // reported.
    ASSERT_TRUE(UI_LoadInventoryFile("global/inventory.scr", config)) << h().TakePrints();
    ASSERT_EQ(config.types.NumObjects(), 2);
    InventoryItem *pistol = UI_FindInventoryItem(&config, "Pistol");
    InventoryItem *medkit = UI_FindInventoryItem(&config, "Medkit");
    ASSERT_NE(pistol, nullptr);
    ASSERT_NE(medkit, nullptr);
    EXPECT_STREQ(pistol->ammo.c_str(), "Bullets");
    // equip is a set of bits and is compared whole, so an extra flag fails as much as a missing
    // one.
    EXPECT_EQ(pistol->equip, EQUIP_LEFT | EQUIP_RIGHT);
    EXPECT_EQ(medkit->equip, EQUIP_USE);
    EXPECT_STREQ(medkit->view.model.c_str(), "models/items/medkit.tik");
    // The item pointers were found in config, so clearing comes after the last check that uses
    // them.
    config.ClearTypes();
}

}  // namespace
}  // namespace gameui_test
