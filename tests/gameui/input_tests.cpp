// Input that reaches the game UI: Escape, keys and characters while the UI catches keys, a bind
// button waiting for its key, the console window (made, opened, closed, fed and removed) and the
// mini console as the game makes it.
#include "gameui/ui_console_window.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui/oxil_miniconsole.h"
#include "gameui/view3d.h"

#include "gameui_fixture.h"

#include "uilib/ui_bind_button.h"
#include "uilib/ui_button.h"
#include "uilib/ui_console.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

#include <string>
#include <vector>

namespace gameui_test {
namespace {

// The game view and two menus: the main menu and an options menu, each with a "backtogame".
class InputTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        uiGame = GameUiState{};
        UI_FreePendingConsoleText();
        Cvar_Get("ui_consoleposition", "", 0);
        Cvar_SetForced("ui_consoleposition", "");
        h().WriteFile("ui/input.urc",
                      "menu demomain 640 480\nfullscreen 1\n"
                      "resource Button {\nname backtogame\n}\n"
                      "menu options 200 100\n"
                      "resource Button {\nname backtogame\n}\n");
        { UILayout layout("ui/input.urc"); }
        UI_CreateMenusFromLayouts();
        auto *view = new View3D;
        view->SetKeepBehind(true);
        view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "oxilfont-20");
        uiGame.gameView = view;
        UI_FocusGameView();
        h().Frame(0);
        h().Clear();
        h().TakeCommands();
        h().TakePrints();
    }
    void TearDown() override {
        // The library's shutdown deletes the widgets; the pointers to them go first.
        uiGame = GameUiState{};
        UI_FreePendingConsoleText();
        uiMiniConsole = nullptr;
        GameUiTest::TearDown();
    }
    static Menu *Current() { return uiMenuManager.CurrentMenu(); }
    static std::string CurrentName() { return Current() ? Current()->name.c_str() : "(none)"; }
    static UIWidget *BackToGame(const char *menu) {
        Menu *m = uiMenuManager.LookupMenu(menu);
        for (int i = 1; m && i <= m->NumWidgets(); i++)
            if (UIWidget *w = m->WidgetAt(i); w && w->Name() == "backtogame") return w;
        return nullptr;
    }
    // Enters the menus in order, letting each one's lock pass.
    void EnterMenus(const std::vector<std::string> &names) {
        for (const std::string &name : names) {
            uiMenuManager.EnterMenu(name.c_str());
            h().Frame(0);
        }
    }
    static std::vector<std::string> WindowLines() {
        std::vector<std::string> out;
        UIConsole *c = uiConsoleWindow->Console();
        for (int i = c->FirstLine(), n = 0; i >= 0 && n < c->LineCount(); i = c->NextLineIndex(i), n++)
            out.push_back(std::string(c->LineAt(i).text));
        return out;
    }
};

// [SECTION] Escape

TEST_F(InputTest, EscapeTable) {
    struct Row {
        const char *what;
        std::vector<std::string> menus;  // entered before, bottom first
        int state;
        bool loading;
        bool bindWaiting;
        const char *menuAfter;
        int backToGameEnabled;  // of the menu current after; -1 untouched
    } rows[] = {
        {"a waiting bind button takes it", {"options"}, UI_CA_IN_GAME, false, true, "options", -1},
        {"nothing while loading", {"options"}, UI_CA_IN_GAME, true, false, "options", -1},
        {"the main menu stays without a game", {"demomain"}, UI_CA_OFFLINE, false, false, "demomain", -1},
        {"the main menu is left in game", {"demomain"}, UI_CA_IN_GAME, false, false, "(none)", -1},
        {"leaving a menu disconnected", {"demomain", "options"}, UI_CA_OFFLINE, false, false, "demomain", 0},
        {"leaving a menu while connecting", {"demomain", "options"}, 5, false, false, "demomain", 0},
        {"leaving a menu in game", {"demomain", "options"}, UI_CA_IN_GAME, false, false, "demomain", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        uiMenuManager.ClearStack(true);
        h().Frame(0);
        EnterMenus(row.menus);
        client().state = row.state;
        uiGame.loading = row.loading;
        UIBindButton *button = nullptr;
        if (row.bindWaiting) {
            button = new UIBindButton("", "");
            button->SetBindCommand("+attack");
            button->SetupFrame(nullptr, 10, 10, 80, 20, -1, "verdana-12");
            button->StartWaiting();
            ASSERT_TRUE(UI_KeyBindPending());
        }
        for (const char *menu : {"demomain", "options"}) BackToGame(menu)->Enable();
        // Disabled on the menu shown after, so that enabling it shows.
        if (row.backToGameEnabled == 1) BackToGame(row.menuAfter)->Disable();
        UI_HandleEscape("demomain");
        h().Frame(0);
        EXPECT_EQ(CurrentName(), row.menuAfter);
        if (row.backToGameEnabled >= 0) {
            EXPECT_EQ(BackToGame(row.menuAfter)->IsEnabled(), row.backToGameEnabled == 1);
        }
        if (button) {
            EXPECT_EQ(button->waiting, 0);
            EXPECT_FALSE(UI_KeyBindPending());
            EXPECT_TRUE(h().bindings.empty());  // cancelled, nothing bound
            delete button;
        }
        uiGame.loading = false;
    }
}

// Without a menu Escape opens the named one; the main menu's "backtogame" follows the state.
TEST_F(InputTest, EscapeWithoutAMenuOpensTheNamedMenu) {
    struct Row {
        int state;
        bool backToGameEnabled;
    } rows[] = {{UI_CA_IN_GAME, true}, {UI_CA_OFFLINE, false}, {5, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        uiMenuManager.ClearStack(true);
        h().Frame(0);
        client().state = row.state;
        BackToGame("demomain")->SetVisible(true);
        if (row.backToGameEnabled)
            BackToGame("demomain")->Disable();
        else
            BackToGame("demomain")->Enable();
        UI_HandleEscape("demomain");
        h().Frame(0);
        EXPECT_EQ(CurrentName(), "demomain");
        EXPECT_EQ(BackToGame("demomain")->IsEnabled(), row.backToGameEnabled);
    }
}

// The main menu pushed by name without a game (as a dropped client does) disables its
// "backtogame", which would pop the menu to a black screen; in game a push leaves it as it was.
TEST_F(InputTest, PushingTheMainMenuWithoutAGameDisablesBackToGame) {
    struct Row {
        int state;
        const char *name;
        bool backToGameEnabled;
    } rows[] = {{UI_CA_OFFLINE, "demomain", false}, {5, "demomain", false}, {UI_CA_IN_GAME, "demomain", true},
                {UI_CA_OFFLINE, "Demomain", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.state));
        uiMenuManager.ClearStack(true);
        h().Frame(0);
        client().state = row.state;
        BackToGame("demomain")->Enable();
        UI_PushMenuNamed(row.name);
        h().Frame(0);
        EXPECT_EQ(CurrentName(), "demomain");
        EXPECT_EQ(BackToGame("demomain")->IsEnabled(), row.backToGameEnabled);
    }
}

// An open inventory is closed by Escape, which then stops: the menu under it stays.
TEST_F(InputTest, EscapeClosesAnOpenInventoryFirst) {
    InventoryConfig &config = uiInventoryConfig;
    config.ClearTypes();
    config.typeWidth = 64, config.typeHeight = 48, config.align = 2;
    auto *type = new InventoryType;
    type->name = "weapons";
    type->buttonShader = uiWindowManager.FindOrLoadShader("inv/button");
    type->hoverShader = uiWindowManager.FindOrLoadShader("inv/hover");
    type->selShader = uiWindowManager.FindOrLoadShader("inv/sel");
    auto *item = new InventoryItem;
    item->name = "Sword";
    item->width = 80, item->height = 40;
    type->AddItem(item);
    config.types.Append(type);
    client().configStrings[UI_CS_ITEMS + 1] = "Sword";
    client().ps.inventory[0] = 1;
    client().state = UI_CA_IN_GAME;
    EnterMenus({"options"});
    UI_DoInventory(1);
    ASSERT_NE(uiInventoryWidget.Get(), nullptr);
    UI_HandleEscape("demomain");
    h().Frame(0);
    EXPECT_EQ(uiInventoryWidget.Get(), nullptr);
    EXPECT_EQ(CurrentName(), "options");
    UI_HandleEscape("demomain");
    h().Frame(0);
    EXPECT_EQ(CurrentName(), "(none)");
    uiShownInventory.ClearTypes();
    config.ClearTypes();
}

// Another menu name than the main menu's leaves "backtogame" as it was.
TEST_F(InputTest, OnlyTheMainMenuNameTouchesBackToGame) {
    EnterMenus({"options", "demomain"});
    client().state = UI_CA_IN_GAME;
    BackToGame("options")->Disable();
    UI_HandleEscape("Demomain");
    h().Frame(0);
    EXPECT_EQ(CurrentName(), "options");
    EXPECT_FALSE(BackToGame("options")->IsEnabled());
}

// [SECTION] keys, characters and the bind button

TEST_F(InputTest, AWaitingBindButtonTakesTheNextKey) {
    auto *button = new UIBindButton("", "");
    button->SetBindCommand("+use");
    button->SetupFrame(nullptr, 10, 10, 80, 20, -1, "verdana-12");
    EXPECT_FALSE(UI_KeyBindPending());
    button->StartWaiting();
    EXPECT_TRUE(UI_KeyBindPending());
    UI_DeliverKey('e', 100);
    EXPECT_FALSE(UI_KeyBindPending());
    EXPECT_EQ(h().bindings['e'], "+use");
}

// A click whose press and release both come between two frames presses the button: each
// change reaches the widgets as it comes, where the frame alone would see no change at all.
TEST_F(InputTest, AClickWithinOneFramePressesTheButton) {
    auto *button = new UIButton;
    button->SetupFrame(nullptr, 100, 100, 50, 20, -1, "verdana-12");
    Send(button, "stuffcommand", {"echo pressed"});
    h().SetMouse(120, 110, 0);
    h().Frame();
    h().TakeCommands();
    UI_DeliverMouseButtons(1);
    UI_DeliverMouseButtons(0);
    h().Frame();
    EXPECT_EQ(h().TakeCommands(), "echo pressed\n");
}

// [SECTION] the console window

TEST_F(InputTest, TheConsoleWindowAsTheGameMakesIt) {
    UI_CreateConsoleWindow();
    UIFloatingConsole *window = uiConsoleWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->title.c_str()), "OXIL2 Console");
    const UIFrameRect &f = window->GetFrame();
    EXPECT_EQ(f.x, 25);
    EXPECT_EQ(f.y, 25);
    EXPECT_EQ(f.width, 590);
    EXPECT_EQ(f.height, 240);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(window->consoleBackground.r, 0);
    EXPECT_FLOAT_EQ(window->consoleAlpha, 0.8f);
    // A second creation keeps the one window.
    UI_CreateConsoleWindow();
    EXPECT_EQ(uiConsoleWindow, window);
}

TEST_F(InputTest, ToggleOpensWithTheMenuMouseAndTheKeysThenHides) {
    UI_CreateConsoleWindow();
    UIFloatingConsole *window = uiConsoleWindow;
    client().uiMouse = false;
    EXPECT_EQ(client().keyCatchers & UI_CATCH_UI, 0);  // the game view holds the focus
    UI_ToggleConsole();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_NE(window->FocusedChild(), nullptr);
    EXPECT_TRUE(client().uiMouse);
    EXPECT_NE(client().keyCatchers & UI_CATCH_UI, 0);  // the game view lost the focus
    // Typed characters and Enter reach the console; the line becomes a command.
    for (const char *c = "echo hi"; *c; c++) UI_DeliverChar(*c);
    UI_DeliverKey(K_ENTER, 0);
    EXPECT_EQ(h().TakeCommands(), "echo hi\n");
    UI_ToggleConsole();
    EXPECT_FALSE(window->IsVisible());
    UI_ToggleConsole();
    EXPECT_TRUE(window->IsVisible());
    // Open while it is shown but something else has the focus: it takes the focus again.
    UI_FocusGameView();
    EXPECT_EQ(window->FocusedChild(), nullptr);
    UI_ToggleConsole();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_NE(window->FocusedChild(), nullptr);
}

// The console key on the focused window hides it and gives mouse and focus back: to the game
// view without a menu, to the menu when one is shown.
TEST_F(InputTest, HidingTheConsoleReturnsFocusAndMouse) {
    UI_CreateConsoleWindow();
    UIFloatingConsole *window = uiConsoleWindow;
    struct Row {
        const char *menu;  // shown under the console, or null
        bool gameViewFocused;
        bool menuMouse;
    } rows[] = {{nullptr, true, false}, {"options", false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.menu ? row.menu : "no menu");
        uiMenuManager.ClearStack(true);
        h().Frame(0);
        if (row.menu) EnterMenus({row.menu});
        UI_OpenConsole();
        ASSERT_NE(window->FocusedChild(), nullptr);
        UI_ToggleConsole();
        EXPECT_FALSE(window->IsVisible());
        EXPECT_EQ(uiGame.gameView->HasFocus(), row.gameViewFocused);
        EXPECT_EQ(client().uiMouse, row.menuMouse);
        EXPECT_EQ((client().keyCatchers & UI_CATCH_UI) != 0, !row.gameViewFocused);
    }
}

TEST_F(InputTest, WithoutAWindowTheConsoleRoutinesDoNothing) {
    UI_ToggleConsole();
    UI_OpenConsole();
    UI_CloseConsole();
    EXPECT_EQ(uiConsoleWindow, nullptr);
    EXPECT_TRUE(h().TakeLines({"CL_EnableUIMouse"}).empty());
}

TEST_F(InputTest, TheCloseButtonOnlyHidesTheWindow) {
    UI_CreateConsoleWindow();
    UIFloatingConsole *window = uiConsoleWindow;
    UI_OpenConsole();
    window->CloseButton()->EmitSignal(EV_Button_Pressed);
    h().Frame();
    EXPECT_EQ(uiConsoleWindow, window);
    EXPECT_FALSE(window->IsVisible());
}

// The restart check makes the window send widget_destroyed; the window goes at the next run of
// scheduled Events, never inside that signal's dispatch. Prints meanwhile wait for a new window.
TEST_F(InputTest, TheHiderRemovesTheWindowLaterAndForgetsItAtOnce) {
    UI_CreateConsoleWindow();
    WatchRef<UIFloatingConsole> window(uiConsoleWindow);
    UI_OpenConsole();
    uiConsoleWindow->EmitSignal(EV_Widget_Destroyed);
    EXPECT_EQ(uiConsoleWindow, nullptr);
    ASSERT_NE(window.Get(), nullptr);
    EXPECT_FALSE(window->IsVisible());
    UI_PrintToConsole("after\n");
    EXPECT_STREQ(UI_PendingConsoleText(), "after\n");
    h().Frame();
    EXPECT_EQ(window.Get(), nullptr);
    // A new window shows what waited.
    UI_CreateConsoleWindow();
    UI_PrintToConsole("next\n");
    std::vector<std::string> lines = WindowLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "after");
    EXPECT_EQ(lines[1], "next");
}

// Deleted directly (teardown does so), the window's own dying signal only makes the hider
// forget it.
TEST_F(InputTest, AWindowDeletedDirectlyIsForgottenNotDeletedAgain) {
    UI_CreateConsoleWindow();
    delete uiConsoleWindow;
    EXPECT_EQ(uiConsoleWindow, nullptr);
    h().Frame();
    UI_CreateConsoleWindow();
    EXPECT_NE(uiConsoleWindow, nullptr);
}

// [SECTION] the mini console

TEST_F(InputTest, TheMiniConsoleAsTheGameMakesIt) {
    UI_CreateMiniConsole();
    OxilMiniconsole *mini = uiMiniConsole;
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->GetFrame().width, 500);
    EXPECT_EQ(mini->GetFrame().height, 100);
    EXPECT_EQ(mini->GetFrame().x, 640);  // off the right edge until text comes
    EXPECT_NE(mini->flags & WF_KEEP_BEHIND, 0);
    EXPECT_EQ(mini->borderStyle, 0);
    EXPECT_FLOAT_EQ(mini->alpha, 0.2f);
    EXPECT_FLOAT_EQ(mini->GetBackgroundColor().b, 1);
    EXPECT_FLOAT_EQ(mini->GetBackgroundColor().g, 0.5f);
    UI_CreateMiniConsole();
    EXPECT_EQ(uiMiniConsole, mini);
}

}  // namespace
}  // namespace gameui_test
