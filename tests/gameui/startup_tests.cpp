// Game UI start-up, the per-frame draw, the menu state and teardown: the cvars, the start-up
// steps and their branches, bad layouts and fonts, the pause state machine, the HUD swap and the
// boss HUD's edges, the save-shot frame, registration and teardown.
#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_map_runner.h"
#include "gameui/ui_inventory.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

#include "core/console/cmd.h"
#include "core/seams/seam_client.h"
#include "startup_fixture.h"
#include "support/print_capture.h"
#include "uilib/ui_console.h"
#include "uilib/ui_menu.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace gameui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string CvarString(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->string : "<none>";
}

int CvarInt(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : -999;
}

// The lines the start-up steps leave that tell them apart.
const std::vector<std::string> kStepPrefixes = {
    "UI_CloseInventory",         "UI_LoadInventoryFile",   "UI_AddCommands",       "LoadFont",
    "RE_RegisterShaderUnmipped", "UI_CreateConsoleWindow", "UI_CreateMiniConsole", "CL_EnableUIMouse",
    "UI_ToggleConsole",
};

// The steps in the order they first ran: the game view's font and the three pictures among the
// fonts and pictures anything loads, without the handles; a routine's later calls (the routines
// of other areas may make them) do not count.
std::vector<std::string> StepLines(uilib_test::Harness &h) {
    std::vector<std::string> out;
    for (std::string line : h.TakeLines(kStepPrefixes)) {
        line = line.substr(0, line.find(" -> "));
        bool picture = false;
        for (const char *name : {"loading", "zelvar", "gathering"})
            picture |= line == std::string("RE_RegisterShaderUnmipped \"textures/menu/") + name + "\"";
        if (line.rfind("LoadFont", 0) == 0 && line != "LoadFont \"oxilfont-20\"") continue;
        if (line.rfind("RE_RegisterShaderUnmipped", 0) == 0 && !picture) continue;
        if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    }
    return out;
}

TEST_F(StartupTest, RegistersTheSevenCvarsWithTheirDefaultsAndFlags) {
    StartUi();
    struct Row {
        const char *name;
        const char *value;
        int flags;
    } rows[] = {
        {"ui_drawcoords", "0", 0},
        {"ui_minicon", "0", CVF_SAVED},
        {"ui_consoleposition", "", CVF_SAVED},
        {"ui_inventoryfile", "global/inventory.scr", 0},
        {"ui_console", "0", CVF_SAVED},
        {"ui_newvidmode", "-1", 0},
        {"dlg_badsave", "This save game is invalid", 0},
    };
    for (const Row &row : rows) {
        ConsoleVar *var = Cvar_Lookup(row.name);
        ASSERT_NE(var, nullptr) << row.name;
        EXPECT_STREQ(var->resetString, row.value) << row.name;
        EXPECT_EQ(var->flags & (CVF_SAVED | CVF_NEW_DEFAULT), row.flags) << row.name;
    }
}

// developer decides between the console and the intro, "above 0" both times; ui_console only
// asks for the consoles.
TEST_F(StartupTest, DeveloperAndUiConsoleChooseTheConsolesAndTheIntro) {
    struct Row {
        const char *developer;
        const char *uiConsole;
        std::vector<std::string> steps;
        bool intro;
    } rows[] = {
        {"0", "0",
         {"UI_CloseInventory", "UI_LoadInventoryFile \"global/inventory.scr\"", "UI_AddCommands",
          "LoadFont \"oxilfont-20\"",
          "RE_RegisterShaderUnmipped \"textures/menu/loading\"",
          "RE_RegisterShaderUnmipped \"textures/menu/zelvar\"",
          "RE_RegisterShaderUnmipped \"textures/menu/gathering\"", "CL_EnableUIMouse"},
         true},
        {"1", "0",
         {"UI_CloseInventory", "UI_LoadInventoryFile \"global/inventory.scr\"", "UI_AddCommands",
          "LoadFont \"oxilfont-20\"",
          "RE_RegisterShaderUnmipped \"textures/menu/loading\"",
          "RE_RegisterShaderUnmipped \"textures/menu/zelvar\"",
          "RE_RegisterShaderUnmipped \"textures/menu/gathering\"", "UI_CreateConsoleWindow",
          "UI_CreateMiniConsole", "CL_EnableUIMouse", "UI_ToggleConsole"},
         false},
        // A negative developer is off: no console, and the intro (and so the main menu) still comes.
        {"-1", "0",
         {"UI_CloseInventory", "UI_LoadInventoryFile \"global/inventory.scr\"", "UI_AddCommands",
          "LoadFont \"oxilfont-20\"",
          "RE_RegisterShaderUnmipped \"textures/menu/loading\"",
          "RE_RegisterShaderUnmipped \"textures/menu/zelvar\"",
          "RE_RegisterShaderUnmipped \"textures/menu/gathering\"", "CL_EnableUIMouse"},
         true},
        {"-1", "1",
         {"UI_CloseInventory", "UI_LoadInventoryFile \"global/inventory.scr\"", "UI_AddCommands",
          "LoadFont \"oxilfont-20\"",
          "RE_RegisterShaderUnmipped \"textures/menu/loading\"",
          "RE_RegisterShaderUnmipped \"textures/menu/zelvar\"",
          "RE_RegisterShaderUnmipped \"textures/menu/gathering\"", "UI_CreateConsoleWindow",
          "UI_CreateMiniConsole", "CL_EnableUIMouse"},
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("developer ") + row.developer + ", ui_console " + row.uiConsole);
        Cvar_SetForced("developer", row.developer);
        Cvar_SetForced("ui_console", row.uiConsole);
        h().Clear();
        StartUi();
        EXPECT_EQ(StepLines(h()), row.steps);
        EXPECT_EQ(HeldBytes(), row.intro ? 8 : 0) << "\"dointro\\n\" queued";
        UI_Teardown();
        Cbuf_Startup();
    }
}

TEST_F(StartupTest, WithoutLayoutsStartUpEndsWithTheGameViewAlone) {
    client().driverInfo.width = 800;
    client().driverInfo.height = 600;
    StartUi();
    EXPECT_EQ(uiMenuManager.NumMenus(), 0);
    for (Menu *menu : {uiGame.weaponHud, uiGame.dualWeaponHud, uiGame.healthHud, uiGame.bossHud, uiGame.mainMenu})
        EXPECT_EQ(menu, nullptr);
    ASSERT_NE(uiGame.gameView, nullptr);
    const UIFrameRect &frame = uiGame.gameView->GetFrame();
    EXPECT_EQ(frame.width, 800);
    EXPECT_EQ(frame.height, 600);
    client().state = UI_CA_IN_GAME;
    h().Clear();
    UI_UpdateAndDraw();
    EXPECT_EQ(h().TakeLines({"SCR_DrawScreenField"}).size(), 1u);
}

TEST_F(StartupTest, FindsTheGameMenusAndShowsTheHudsButTheBossHud) {
    WriteGameMenus();
    StartUi();
    EXPECT_EQ(uiGame.weaponHud, uiMenuManager.LookupMenu("weaphud"));
    EXPECT_EQ(uiGame.dualWeaponHud, uiMenuManager.LookupMenu("dualweaphud"));
    EXPECT_EQ(uiGame.healthHud, uiMenuManager.LookupMenu("healthhud"));
    EXPECT_EQ(uiGame.bossHud, uiMenuManager.LookupMenu("bosshud"));
    EXPECT_EQ(uiGame.mainMenu, uiMenuManager.LookupMenu("demomain"));
    ASSERT_NE(uiGame.bossHud, nullptr);
    EXPECT_TRUE(uiGame.weaponHud->IsShown());
    EXPECT_TRUE(uiGame.dualWeaponHud->IsShown());
    EXPECT_TRUE(uiGame.healthHud->IsShown());
    EXPECT_FALSE(uiGame.bossHud->IsShown());
}

TEST_F(StartupTest, ABrokenLayoutIsReportedAndTheNextFileIsStillRead) {
    WriteLayout("a_broken.urc", "menu broken 640 480 NONE 0\nresource NoSuchWidget {\n}\n");
    WriteLayout("b_good.urc", "menu good 640 480 NONE 0\nresource label {\ntitle fine\n}\n");
    test_support::PrintCapture capture;
    StartUi();
    EXPECT_THAT(capture.Take(), HasSubstr("UI: File 'ui/a_broken.urc' around line"));
    EXPECT_NE(uiMenuManager.LookupMenu("good"), nullptr);
}

// "ui/" and the name must fit 64 characters with the terminator; a longer name is reported and
// skipped, never cut to a name of some other file.
TEST_F(StartupTest, LayoutPathsTooLongForTheirBufferAreReportedAndSkipped) {
    std::string fits = std::string(60 - 4, 'f') + ".urc";      // "ui/" + 60 = 63 characters
    std::string tooLong = std::string(61 - 4, 'l') + ".urc";  // 64 characters
    WriteLayout(fits, "menu fits 640 480 NONE 0\n");
    WriteLayout(tooLong, "menu toolong 640 480 NONE 0\n");
    // What a cut name would have read instead.
    WriteLayout(tooLong.substr(0, 60), "menu cut 640 480 NONE 0\n");
    test_support::PrintCapture capture;
    StartUi();
    std::string printed = capture.Take();
    EXPECT_THAT(printed, HasSubstr("UI: the layout path ui/" + tooLong + " is longer than 63 characters; skipped\n"));
    EXPECT_THAT(printed, Not(HasSubstr("ui/" + fits + " is longer")));
    EXPECT_NE(uiMenuManager.LookupMenu("fits"), nullptr);
    EXPECT_EQ(uiMenuManager.LookupMenu("toolong"), nullptr);
    EXPECT_EQ(uiMenuManager.LookupMenu("cut"), nullptr);
}

// A drop error while a file is read (here the font of each layout and of the game view) is
// reported and start-up goes on with the next; five of them in a row are no error loop that turns
// fatal; the core's restart of the client's subsystems inside the error does not start the UI a
// second time; and start-up returns, so the client marks the UI started and does not try again.
TEST_F(StartupTest, DropErrorsWhileReadingFilesAreReportedAndStartUpGoesOn) {
    static RenderFont *(*realLoadFont)(const char *);
    realLoadFont = uiImports.LoadFont;
    client().renderer.LoadFont = [](const char *name) -> RendererFont * {
        if (std::string(name) == "broken") Com_RaiseError(SEVERITY_DROP, "font %s: bad glyph table", name);
        if (std::string(name) == "oxilfont-20") Com_RaiseError(SEVERITY_DROP, "font %s: truncated", name);
        return reinterpret_cast<RendererFont *>(realLoadFont(name));
    };
    for (char c = 'a'; c <= 'e'; c++)
        WriteLayout(std::string(1, c) + ".urc",
                    std::string("menu m") + c + " 640 480 NONE 0\nresource label {\nfont broken\n}\n");
    WriteLayout("z.urc", "menu last 640 480 NONE 0\n");
    static int nestedStarts;
    nestedStarts = 0;
    clientSeam.StartSubsystems = [] {
        ++nestedStarts;
        UI_Startup();
    };
    test_support::PrintCapture capture;
    EXPECT_NO_THROW(StartUi());
    ClientSeam_Reset();
    std::string printed = capture.Take();
    EXPECT_THAT(printed, HasSubstr("UI: could not read the font oxilfont-20; going on without it\n"));
    for (char c = 'a'; c <= 'e'; c++)
        EXPECT_THAT(printed, HasSubstr(std::string("UI: could not read the layout ui/") + c + ".urc; going on"));
    EXPECT_EQ(nestedStarts, 6);
    EXPECT_NE(uiMenuManager.LookupMenu("last"), nullptr);
    ASSERT_NE(uiGame.gameView, nullptr);
    int views = 0;
    for (int i = 1; i <= uiWindowManager.NumChildren(); i++)
        if (dynamic_cast<View3D *>(uiWindowManager.ChildAt(i))) views++;
    EXPECT_EQ(views, 1);
    // The game view without its font is still full screen and still hands the keys to the game.
    EXPECT_EQ(uiGame.gameView->GetFrame().width, 640);
    client().keyCatchers = UI_CATCH_UI;
    uiWindowManager.SetActiveWidget(uiGame.gameView);
    EXPECT_EQ(client().keyCatchers & UI_CATCH_UI, 0);
    // Started: a second call (the client's next frame, had it not set its flag) does nothing.
    h().Clear();
    UI_Startup();
    EXPECT_THAT(h().TakeLines({"UI_AddCommands"}), ElementsAre());
}

// [SECTION] the frame

class FrameTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        WriteGameMenus();
        StartUi();
        client().state = UI_CA_IN_GAME;
        // A local single-player game: the pause command pauses it.
        Cvar_SetForced("sv_running", "1");
        Cvar_SetForced("deathmatch", "0");
    }
    bool Shown(Menu *menu) { return menu && menu->IsShown(); }
    // Menu changes lock the stack until the next run of scheduled Events (the client's frame).
    void Open(const char *name) {
        RunScheduledEvents();
        ASSERT_TRUE(uiMenuManager.EnterMenu(name));
        RunScheduledEvents();
    }
    void CloseAll() {
        RunScheduledEvents();
        uiMenuManager.ClearStack(true);
        RunScheduledEvents();
    }
};

// The pause state machine: the UI pauses the game under a full-screen menu and unpauses only
// what it paused itself.
TEST_F(FrameTest, AFullScreenMenuPausesTheGameOnceAndClosingItUnpausesOnlyWhatTheUiPaused) {
    struct Row {
        const char *name;
        const char *pausedBefore;
        const char *deathmatch;
        int stateUnderMenu;
        int pausedUnderMenu;
        int pausedAfter;
    } rows[] = {
        {"running single-player game", "0", "0", 1, 1, 0},
        {"already paused", "1", "0", 2, 1, 1},
        {"deathmatch does not pause", "0", "1", 1, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_SetForced("paused", row.pausedBefore);
        Cvar_SetForced("deathmatch", row.deathmatch);
        uiGame.pauseState = 0;
        Open("demomain");
        UI_UpdateAndDraw();
        UI_UpdateAndDraw();  // a second frame under the menu changes nothing
        EXPECT_EQ(uiGame.pauseState, row.stateUnderMenu);
        EXPECT_EQ(CvarInt("paused"), row.pausedUnderMenu);
        EXPECT_FALSE(uiGame.gameView->IsVisible());
        CloseAll();
        UI_UpdateAndDraw();
        EXPECT_EQ(uiGame.pauseState, 0);
        EXPECT_EQ(CvarInt("paused"), row.pausedAfter);
        EXPECT_TRUE(uiGame.gameView->IsVisible());
    }
}

TEST_F(FrameTest, ScreenContentFollowsTheConnectionStateAndCancelsTheIntro) {
    struct Row {
        const char *name;
        int state;
        bool loading;
        bool fullScreenMenu;
        std::vector<std::string> drawn;
        bool gameView;
        int introStep;
    } rows[] = {
        {"full-screen menu", UI_CA_OFFLINE, false, true, {}, false, -1},
        {"loading", 5, true, false, {"UI_ClearScreen", "UI_DrawLoadingPicture"}, false, 3},
        {"connecting", 5, false, false, {"UI_ClearScreen", "UI_DrawIntroPicture"}, false, 3},
        {"in game", UI_CA_IN_GAME, false, false, {}, true, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client().state = row.state;
        uiGame.loading = row.loading;
        uiGame.intro.step = 3;
        if (row.fullScreenMenu) Open("demomain");
        h().Clear();
        UI_UpdateAndDraw();
        EXPECT_EQ(h().TakeLines({"UI_ClearScreen", "UI_DrawLoadingPicture", "UI_DrawIntroPicture"}), row.drawn);
        EXPECT_EQ(uiGame.gameView->IsVisible(), row.gameView);
        EXPECT_EQ(uiGame.intro.step, row.introStep);
        CloseAll();
        uiGame.loading = false;
    }
}

TEST_F(FrameTest, TheDualWeaponHudReplacesTheWeaponHudInTheSameFrame) {
    client().ps.items[UI_ITEM_DUAL] = -1;
    UI_UpdateAndDraw();
    EXPECT_TRUE(Shown(uiGame.weaponHud));
    EXPECT_FALSE(Shown(uiGame.dualWeaponHud));
    EXPECT_TRUE(Shown(uiGame.healthHud));
    client().ps.items[UI_ITEM_DUAL] = 0;
    UI_UpdateAndDraw();
    EXPECT_FALSE(Shown(uiGame.weaponHud));
    EXPECT_TRUE(Shown(uiGame.dualWeaponHud));
    // Drawn that frame: the dual HUD's label, not the single one's.
    h().Clear();
    UI_UpdateAndDraw();
    std::string drawn = h().Take({"RE_DrawFontString"});
    EXPECT_THAT(drawn, HasSubstr("\"dualweaphud\""));
    EXPECT_THAT(drawn, Not(HasSubstr("\"weaphud\"")));
}

TEST_F(FrameTest, HudMenusAreConcealedOutsideTheGameUnderLetterboxesAndFullScreenMenus) {
    struct Row {
        const char *name;
        std::function<void()> set;
    } rows[] = {
        {"not in game", [this] { client().state = 5; }},
        {"HUD turned off", [] { uiGame.hudEnabled = false; }},
        {"letterbox", [] { uiGame.gameView->letterboxShown = true; }},
        {"full-screen menu", [this] { Open("demomain"); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client().ps.stats[UI_STAT_BOSS] = 5;
        UI_UpdateAndDraw();
        ASSERT_TRUE(Shown(uiGame.weaponHud) && Shown(uiGame.healthHud) && Shown(uiGame.bossHud));
        row.set();
        UI_UpdateAndDraw();
        for (Menu *hud : {uiGame.weaponHud, uiGame.dualWeaponHud, uiGame.healthHud, uiGame.bossHud})
            EXPECT_FALSE(Shown(hud)) << hud->name;
        client().state = UI_CA_IN_GAME;
        uiGame.hudEnabled = true;
        uiGame.gameView->letterboxShown = false;
        CloseAll();
        client().ps.stats[UI_STAT_BOSS] = 0;
    }
}

// Outside the game the HUD menus are concealed in every frame; their hide commands run once per
// edge from shown to hidden, not once per frame.
TEST_F(FrameTest, HudHideCommandsRunOnceWhenTheHudsGoNotEveryFrame) {
    for (int round = 0; round < 2; round++) {
        client().state = UI_CA_IN_GAME;
        UI_UpdateAndDraw();
        ASSERT_TRUE(Shown(uiGame.weaponHud));
        h().Clear();
        client().state = 5;
        for (int frame = 0; frame < 10; frame++) UI_UpdateAndDraw();
        int weaponHides = 0, healthHides = 0;
        for (const std::string &line : h().TakeLines({"Cbuf_AddText"})) {
            weaponHides += line == "Cbuf_AddText \"echo hide weaphud\\n\"";
            healthHides += line == "Cbuf_AddText \"echo hide healthhud\\n\"";
        }
        EXPECT_EQ(weaponHides, 1) << round;
        EXPECT_EQ(healthHides, 1) << round;
    }
}

// The boss HUD's shown state is the edge detector: one show per rise of the stat above 0, one
// hide per fall to 0 or below, nothing while it stays. (The hide lands at the next run of
// scheduled Events, as in the client's frame.)
TEST_F(FrameTest, TheBossHudGetsOneShowAndOneHidePerEdge) {
    int values[] = {0, 3, 3, 7, 0, 0, -2, 1, 1, 0};
    h().Clear();
    for (int value : values) {
        client().ps.stats[UI_STAT_BOSS] = value;
        UI_UpdateAndDraw();
        RunScheduledEvents();
        EXPECT_EQ(Shown(uiGame.bossHud), value > 0) << value;
    }
    std::vector<std::string> bossCommands;
    for (const std::string &line : h().TakeLines({"Cbuf_AddText"}))
        if (line.find("show bosshud") != std::string::npos) bossCommands.push_back(line);
    EXPECT_THAT(bossCommands,
                ElementsAre("Cbuf_AddText \"echo show bosshud\\n\"", "Cbuf_AddText \"echo show bosshud\\n\""));
}

// The saved game's shot: the game view and the weapon and health HUDs, nothing else.
TEST_F(FrameTest, TheSaveShotFrameDrawsTheGameViewAndTheWeaponAndHealthHudsOnly) {
    struct Row {
        int dual;
        bool letterbox;
        std::vector<std::string> labels;
    } rows[] = {
        {-1, false, {"weaphud", "healthhud"}},
        {2, false, {"dualweaphud", "healthhud"}},
        {-1, true, {}},
    };
    RunScheduledEvents();
    ASSERT_TRUE(uiMenuManager.OverlayMenu("overlay"));
    RunScheduledEvents();
    for (const Row &row : rows) {
        SCOPED_TRACE("dual " + std::to_string(row.dual) + (row.letterbox ? ", letterbox" : ""));
        client().ps.items[UI_ITEM_DUAL] = row.dual;
        client().ps.stats[UI_STAT_BOSS] = 1;
        // The game view's draw shows the bars (and says so) from the player state.
        client().ps.stats[UI_STAT_LETTERBOX] = row.letterbox ? 16384 : 0;
        UI_UpdateAndDraw();  // an ordinary frame first: the boss HUD and the overlay come up
        RunScheduledEvents();
        client().savingShot = true;
        h().Clear();
        UI_UpdateAndDraw();
        std::vector<std::string> labels;
        int fields = 0;
        for (const std::string &line : h().TakeLines({"RE_DrawFontString", "SCR_DrawScreenField"})) {
            if (line == "SCR_DrawScreenField") {
                fields++;
                continue;
            }
            size_t open = line.find("\" \"") + 3;
            labels.push_back(line.substr(open, line.find('"', open) - open));
        }
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(fields, 1);
        client().savingShot = false;
    }
}

TEST_F(FrameTest, TheMiniConsoleIsWantedOnlyWithTheConsoleWindowHidden) {
    // Built here as the console area builds them, so that only this frame's rule is seen.
    uiConsoleWindow = new UIFloatingConsole;
    uiConsoleWindow->SetupFrame(nullptr, 25, 25, 590, 240, -1, "verdana-12");
    uiMiniConsole = new OxilMiniconsole;
    uiMiniConsole->SetupFrame(nullptr, 0, 0, 500, 100, -1, "verdana-12");
    uiMiniConsole->SetState(OxilMiniconsole::SHOWN);  // shown exactly while wanted
    struct Row {
        const char *minicon;
        bool windowShown;
        bool wanted;
    } rows[] = {{"1", false, true}, {"1", true, false}, {"0", false, false}};
    for (const Row &row : rows) {
        Cvar_SetForced("ui_minicon", row.minicon);
        uiConsoleWindow->SetVisible(row.windowShown);
        UI_UpdateAndDraw();
        EXPECT_EQ(uiMiniConsole->IsVisible(), row.wanted) << row.minicon << " " << row.windowShown;
    }
}

// [SECTION] menu state, screen size, registration, teardown

TEST_F(FrameTest, MenuStateMovesMouseFocusAndTheChosenVideoModeWithTheStack) {
    Cvar_SetForced("r_mode", "3");
    uiWindowManager.SetActiveWidget(uiGame.gameView);
    Open("demomain");
    h().Clear();
    UI_ApplyMenuState();
    EXPECT_THAT(h().TakeLines({"CL_EnableUIMouse", "CL_DisableUIMouse"}), ElementsAre("CL_EnableUIMouse"));
    // The game view gives up the focus, and with it the keys.
    EXPECT_NE(uiWindowManager.ActiveWidget(), uiGame.gameView);
    EXPECT_TRUE(client().keyCatchers & UI_CATCH_UI);
    EXPECT_EQ(CvarString("ui_newvidmode"), "3");
    ConsoleVar *mode = Cvar_Lookup("ui_newvidmode");
    EXPECT_STREQ(mode->resetString, "3");
    EXPECT_TRUE(mode->flags & CVF_NEW_DEFAULT);
    // A mode chosen in the menus stays while menus are up.
    Cvar_SetForced("ui_newvidmode", "5");
    UI_ApplyMenuState();
    EXPECT_EQ(CvarString("ui_newvidmode"), "5");

    CloseAll();
    h().Clear();
    UI_ApplyMenuState();
    EXPECT_THAT(h().TakeLines({"CL_EnableUIMouse", "CL_DisableUIMouse"}), ElementsAre("CL_DisableUIMouse"));
    EXPECT_EQ(uiWindowManager.ActiveWidget(), uiGame.gameView);
    EXPECT_TRUE(uiGame.gameView->IsVisible());
    EXPECT_EQ(CvarString("ui_newvidmode"), "-1");
}

TEST_F(FrameTest, AScreenSizeChangeResizesTheGameViewAndTheConsoleWindow) {
    uiConsoleWindow = new UIFloatingConsole;
    uiConsoleWindow->SetupFrame(nullptr, 25, 25, 590, 240, -1, "verdana-12");
    client().driverInfo.width = 1024;
    client().driverInfo.height = 768;
    UI_ApplyScreenSize();
    const UIFrameRect &view = uiGame.gameView->GetFrame();
    EXPECT_EQ(view.width, 1024);
    EXPECT_EQ(view.height, 768);
    EXPECT_EQ(uiWindowManager.GetFrame().width, 1024);
    const UIFrameRect &console = uiConsoleWindow->GetFrame();
    EXPECT_EQ(console.width, 1024 - 50);
    EXPECT_EQ(console.height, 768 / 2);
}

TEST_F(FrameTest, RegistrationBeginsTheRenderersSequenceAndRegistersThePicturesAgain) {
    h().Clear();
    UI_BeginRegistration();
    std::vector<std::string> lines = h().TakeLines({"RE_StartRegistration", "RE_RegisterShaderUnmipped", "RE_RegisterShaderRefresh"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "RE_StartRegistration");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("\"textures/menu/loading\"") != std::string::npos;
    }));
    UI_EndRegistration();
    EXPECT_THAT(h().TakeLines({"RE_FinishRegistration"}), ElementsAre("RE_FinishRegistration"));
}

TEST_F(FrameTest, TeardownDeletesWhatStartUpMadeAndASecondTeardownDoesNothing) {
    h().Clear();
    UI_Teardown();
    EXPECT_THAT(h().TakeLines({"UI_RemoveCommands"}), ElementsAre("UI_RemoveCommands"));
    for (Menu *menu : {uiGame.weaponHud, uiGame.dualWeaponHud, uiGame.healthHud, uiGame.bossHud, uiGame.mainMenu})
        EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(uiGame.gameView, nullptr);
    EXPECT_EQ(uiConsoleWindow, nullptr);
    EXPECT_EQ(uiMenuManager.NumMenus(), 0);
    EXPECT_EQ(uiWindowManager.NumChildren(), 0);
    EXPECT_FALSE(UI_MenuActive());
    UI_Teardown();
    EXPECT_THAT(h().TakeLines({"UI_RemoveCommands"}), ElementsAre());
    // A frame after teardown draws nothing.
    UI_UpdateAndDraw();
    EXPECT_THAT(h().TakeLines({"SCR_DrawScreenField", "RE_AnimateGeneratedTextures", "RE_DrawFontString", "RE_Set2DWindow"}), ElementsAre());
}

// The inventory's items come from the client's zone, which the client frees right after the
// teardown: nothing of an open inventory may hold them past it. A second start-up in the same
// process (a client restart) reads the script afresh and opens again.
TEST_F(FrameTest, TeardownWithTheInventoryOpenLeavesNoItemForTheClientsZoneFree) {
    UI_Teardown();
    h().WriteFile("global/inventory.scr",
                  "inv_width 64\ninv_height 48\ntypedef weapons\nbutton_shader w_btn\nhover_shader w_hov\n"
                  "sel_shader w_sel\nwidth 40\nheight 30\nitem Sword\nmodel sword.tik\n");
    StartUi();
    client().ps.inventory[0] = 1;
    client().configStrings[UI_CS_ITEMS + 1] = "Sword";
    for (int round = 0; round < 2; round++) {
        Cmd_RunLine("inventory\n");
        ASSERT_NE(uiInventoryWidget.Get(), nullptr)
            << "round " << round << " types " << uiInventoryConfig.types.NumObjects() << h().Take();
        ASSERT_EQ(uiShownInventory.types.NumObjects(), 1);
        InventoryItem *sword = uiShownInventory.types.ObjectAt(1)->items.ObjectAt(1);
        EXPECT_EQ(sword->references, 2);  // the definitions and the open copy
        UI_Teardown();
        EXPECT_EQ(uiInventoryWidget.Get(), nullptr);
        EXPECT_EQ(uiShownInventory.types.NumObjects(), 0);
        EXPECT_EQ(uiInventoryConfig.types.NumObjects(), 0);
        StartUi();
    }
}

// A picker's own removal is a scheduled Event, which the client's shutdown of the event system
// drops: the teardown deletes a picker still open, its rows with it.
TEST_F(FrameTest, TeardownDeletesAFilePickerStillOpen) {
    h().WriteFile("maps/a.bsp", "x");
    auto *picker = new MapRunnerClass;
    picker->Setup("maps", "maps", ".bsp");
    WatchRef<FilePickerClass> open(picker);
    ASSERT_EQ(picker->List()->rows.NumObjects(), 1);
    UI_Teardown();
    EXPECT_FALSE(open);
}

}  // namespace
}  // namespace gameui_test
