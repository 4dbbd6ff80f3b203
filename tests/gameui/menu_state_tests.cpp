// The one rule for the mouse and the focus: while a menu is current or a window that takes input
// is open the mouse drives the cursor; when the last such window goes in play the game view takes
// the focus and the mouse turns the view again. Every kind of window is opened the way the
// player opens it (its console command) and closed the way the player closes it (its close box,
// a pick), with the frame's application of the state between.
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"
#include "game_files_fixture.h"
#include "uilib/ui_console.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_menu.h"

#include <functional>
#include <string>

namespace gameui_test {
namespace {

class MenuStateTest : public GameFilesTest {
protected:
    void SetUp() override {
        GameFilesTest::SetUp();
        uiGame = GameUiState{};
        UI_AddCommands();
        Put("maps/demo1.bsp", "map");
        Put("models/m.tik", "model");
        Put("sound/s.wav", "sound");
        // The sound picker opens where the last pick was: at its root here.
        Cvar_Get("ui_pickedsound", "", 0);
        Cvar_SetForced("ui_pickedsound", "");
        // The notepad reads through the library's imports.
        h().WriteFile("maps/demo1.scr", "// script\n");
        h().WriteFile("scripts/walls.shader", "walls\n{\n}\n");
        h().WriteFile("ui/menus.urc", "menu a 100 100\nresource Button {\nname ok\nordernumber 1\n}\n");
        { UILayout layout("ui/menus.urc"); }
        UI_CreateMenusFromLayouts();
        auto *view = new View3D;
        view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
        uiGame.gameView = view;
        // One inventory type of one item, so that "inventory" opens.
        auto *type = new InventoryType;
        type->name = "items";
        auto *item = new InventoryItem;
        item->name = "Medkit";
        type->AddItem(item);
        uiInventoryConfig.types.Append(type);
        // In play: the game view has the focus and the keys, the mouse turns the view.
        client().state = UI_CA_IN_GAME;
        client().configStrings[0] = "\\mapname\\demo1";
        UI_ApplyMenuState();
        h().TakePrints();
    }
    void TearDown() override {
        UI_CloseInventory();
        uiInventoryConfig.ClearTypes();
        uiConsoleWindow = nullptr;  // the library's shutdown deletes it
        UI_DeleteFilePickers();
        UI_RemoveCommands();
        uiGame = GameUiState{};
        GameFilesTest::TearDown();
    }

    // A few frames as the game UI runs them: the window state first, then the widgets' frame
    // (scheduled removals run, the mouse is processed).
    void Frames() {
        for (int i = 0; i < 3; i++) {
            UI_ApplyWindowState();
            h().Frame();
        }
    }
    bool InPlay() {
        return !client().uiMouse && uiGame.gameView->HasFocus() && !(client().keyCatchers & UI_CATCH_UI);
    }
    // The front window that takes input, and whether the focus and the keys are in it.
    UIWidget *FrontWindow() {
        for (int i = uiWindowManager.NumChildren(); i >= 1; i--) {
            UIWidget *w = uiWindowManager.ChildAt(i);
            if (w->IsVisible() && !w->IsDying() && (dynamic_cast<UIFloatingWindow *>(w) || w == uiInventoryWidget.Get()))
                return w;
        }
        return nullptr;
    }
    bool WindowHasInput(UIWidget *window) {
        UIWidget *focused = uiWindowManager.ActiveWidget();
        return client().uiMouse && focused && focused->TopLevel() == window && (client().keyCatchers & UI_CATCH_UI);
    }
};

void PressClose(UIWidget *window) {
    auto *floating = dynamic_cast<UIFloatingWindow *>(window);
    ASSERT_NE(floating, nullptr);
    ASSERT_NE(floating->CloseButton(), nullptr);
    floating->CloseButton()->EmitSignal(EV_Button_Pressed);
}

// A double click on the list row of that name: the picker's pick.
void Pick(UIWidget *window, const char *name) {
    auto *floating = dynamic_cast<UIFloatingWindow *>(window);
    ASSERT_NE(floating, nullptr);
    auto *list = dynamic_cast<UIListCtrl *>(floating->ChildSpace()->ChildAt(1));
    ASSERT_NE(list, nullptr);
    for (int r = 1; r <= list->ItemCount(); r++)
        if (list->RowAt(r)->CellText(0) == name) {
            list->SelectItem(r);
            list->EmitDoubleClick();
            return;
        }
    std::string rows;
    for (int r = 1; r <= list->ItemCount(); r++) rows += std::string(list->RowAt(r)->CellText(0).c_str()) + " ";
    FAIL() << "no row " << name << " in " << floating->title.c_str() << ": " << rows;
}

TEST_F(MenuStateTest, EveryInputWindowHasTheCursorAndGivesTheViewBackWhenItGoes) {
    struct Row {
        const char *open;  // a console line
        std::function<void(UIWidget *)> close;
    } rows[] = {
        {"maplist", PressClose},
        {"maplist", [](UIWidget *w) { Pick(w, "demo1.bsp"); }},
        {"viewspawnlist", PressClose},
        {"viewspawnlist", [](UIWidget *w) { Pick(w, "m.tik"); }},
        {"soundpicker", PressClose},
        {"soundpicker", [](UIWidget *w) { Pick(w, "s.wav"); }},
        {"notepad", PressClose},
        {"editscript", PressClose},
        {"editshader walls", PressClose},
        {"ui_testlist", PressClose},
        {"dialog", PressClose},
        {"console", [](UIWidget *) { UI_ToggleConsole(); }},
        {"inventory", [](UIWidget *) { UI_CloseInventory(); }},
    };
    UI_CreateConsoleWindow();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.open);
        ASSERT_TRUE(InPlay());
        std::string open = row.open;
        if (open == "dialog")
            UI_CreateDialog("Sure?", "", "echo yes", 200, 100, "", "", "");
        else if (open == "console")
            UI_ToggleConsole();
        else
            Cmd_RunLine(row.open);
        Frames();
        UIWidget *window = FrontWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(WindowHasInput(window));
        row.close(window);
        Frames();
        EXPECT_EQ(FrontWindow(), nullptr);
        EXPECT_TRUE(InPlay());
        h().TakeCommands();
        h().TakePrints();
        // Whatever the pick ran, the next row starts in play again.
        UI_ApplyMenuState();
    }
}

// Two windows open: the one left keeps the cursor and takes the focus when the other goes; a
// window opened while another holds the focus leaves it there (a picker opened from the console
// window); with a menu up, the menu keeps the cursor and takes the focus back when the window
// that had it goes.
TEST_F(MenuStateTest, WhatStaysOpenKeepsTheCursor) {
    Cmd_RunLine("maplist");
    Frames();
    UIWidget *picker = FrontWindow();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(WindowHasInput(picker));
    Cmd_RunLine("notepad");
    Frames();
    UIWidget *pad = FrontWindow();
    ASSERT_NE(pad, picker);
    EXPECT_TRUE(WindowHasInput(pad));
    PressClose(pad);
    Frames();
    EXPECT_EQ(FrontWindow(), picker);
    EXPECT_TRUE(WindowHasInput(picker));
    PressClose(picker);
    Frames();
    EXPECT_TRUE(InPlay());

    UI_CreateConsoleWindow();
    UI_ToggleConsole();
    Cmd_RunLine("viewspawnlist");
    Frames();
    EXPECT_TRUE(WindowHasInput(uiConsoleWindow));
    UI_ToggleConsole();  // the console key closes the console window, which had the focus
    Frames();
    EXPECT_FALSE(uiConsoleWindow->IsVisible());
    UIWidget *spawner = FrontWindow();
    ASSERT_NE(spawner, nullptr);
    EXPECT_TRUE(WindowHasInput(spawner));
    PressClose(spawner);
    Frames();
    EXPECT_TRUE(InPlay());

    Cmd_RunLine("pushmenu a");
    h().Frame();
    Cmd_RunLine("ui_testlist");
    Frames();
    UIWidget *list = FrontWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(client().uiMouse);
    uiWindowManager.SetActiveWidget(list);  // a click into it takes the focus from the menu
    PressClose(list);
    Frames();
    EXPECT_TRUE(client().uiMouse);
    UIWidget *focused = uiWindowManager.ActiveWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->Name(), "ok");
}

// Quick selection (nextinv) leaves the mouse to the game and keeps the inventory's focus: the
// frame's application does not close it.
TEST_F(MenuStateTest, QuickSelectionLeavesTheMouseToTheGame) {
    client().ps.inventory[0] = 1;
    client().configStrings[UI_CS_ITEMS + 1] = "Medkit";
    Cmd_RunLine("nextinv");
    Frames();
    ASSERT_NE(uiInventoryWidget.Get(), nullptr);
    EXPECT_FALSE(client().uiMouse);
    EXPECT_EQ(uiWindowManager.ActiveWidget()->TopLevel(), uiInventoryWidget.Get());
}

}  // namespace
}  // namespace gameui_test
