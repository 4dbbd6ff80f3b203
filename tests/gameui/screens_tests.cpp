// The black field behind the menus and what stands on it: the loading picture, the intro's
// timeline and its cancellations, the prints over the game view and the dialog windows.
#include "gameui/ui_local.h"
#include "gameui/ui_sound_seam.h"
#include "gameui/view3d.h"

#include "gameui_fixture.h"

#include "client/client.h"
#include "core/console/cmd.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace gameui_test {
namespace {

std::vector<std::string> &SoundCalls() {
    static std::vector<std::string> calls;
    return calls;
}
void RecordFade(float duration) { SoundCalls().push_back("fade " + uilib_test::Float3(duration)); }
void RecordSoundtrack(const char *name) { SoundCalls().push_back(std::string("soundtrack ") + name); }

class ScreensTest : public GameUiTest {
protected:
    void SetUp() override {
        GameUiTest::SetUp();
        uiGame = GameUiState{};
        SoundCalls().clear();
        gameUiSoundSeam = {RecordSoundtrack};
        clientLinksSeam.StartMasterFade = RecordFade;
        h().imageSizes["textures/menu/loading"] = {64, 32};
        h().imageSizes["textures/menu/zelvar"] = {256, 128};
        h().imageSizes["textures/menu/gathering"] = {128, 64};
        uiGame.loadingPicture = uiWindowManager.FindOrLoadShader("textures/menu/loading");
        uiGame.introPicture1 = uiWindowManager.FindOrLoadShader("textures/menu/zelvar");
        uiGame.introPicture2 = uiWindowManager.FindOrLoadShader("textures/menu/gathering");
        h().WriteFile("ui/screens.urc",
                      "menu demomain 640 480\nfullscreen 1\n"
                      "resource Button {\nname backtogame\n}\n");
        { UILayout layout("ui/screens.urc"); }
        UI_CreateMenusFromLayouts();
        auto *view = new View3D;
        view->SetKeepBehind(true);
        view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "oxilfont-20");
        uiGame.gameView = view;
        h().Frame(0);
        h().Clear();
        h().TakeCommands();
    }
    void TearDown() override {
        GameUiSoundSeam_Reset();
        ClientLinksSeam_Reset();
        uiGame = GameUiState{};
        GameUiTest::TearDown();
    }
    // The intro picture's draw at this moment: "x y w h alpha", or "" when none is drawn.
    std::string IntroDraw() {
        h().Clear();
        UI_DrawIntroPicture();
        std::string color, draw;
        for (const std::string &line : h().TakeLines({"RE_SetDrawColor", "RE_DrawPicStretched"})) {
            if (line.rfind("RE_DrawPicStretched", 0) == 0) draw = line;
            if (line.rfind("RE_SetDrawColor ", 0) == 0 && draw.empty()) color = line;
        }
        if (draw.empty()) return "";
        return draw + " | " + color;
    }
    std::string PictureName() const {
        return uiGame.intro.picture ? uiGame.intro.picture->name.c_str() : "(none)";
    }
    static std::string CurrentMenu() {
        Menu *m = uiMenuManager.CurrentMenu();
        return m ? m->name.c_str() : "(none)";
    }
    static UIWidget *BackToGame() {
        Menu *m = uiMenuManager.LookupMenu("demomain");
        for (int i = 1; m && i <= m->NumWidgets(); i++)
            if (UIWidget *w = m->WidgetAt(i); w && w->Name() == "backtogame") return w;
        return nullptr;
    }
    // Frames of 10 ms up to the time, as the client would run them.
    void RunTo(int msec) {
        while (h().Time() < msec) h().Frame(std::min(10, msec - h().Time()));
    }
};

// [SECTION] the black field and the centred pictures

TEST_F(ScreensTest, ClearScreenFillsTheWholeScreenBlack) {
    UI_ClearScreen();
    EXPECT_EQ(h().Take(),
              "RE_Set2DWindow 0 0 640 480 0.000 640.000 480.000 0.000 -1.000 1.000\n"
              "RE_SetScissor 0 0 640 480\n"
              "RE_SetDrawColor 0.000 0.000 0.000 1.000\n"
              "RE_FillRectBlended 0.000 0.000 640.000 480.000\n"
              "RE_SetDrawColor null\n");
}

TEST_F(ScreensTest, PicturesAreCentredOnTheGameView) {
    UI_DrawLoadingPicture();
    EXPECT_EQ(h().Take({"RE_SetDrawColor", "RE_DrawPicStretched"}),
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_DrawPicStretched 288.000 224.000 64.000 32.000 0.000 0.000 1.000 1.000 1\n");
    // The intro's first picture at its scale of 1.5.
    uiGame.intro.step = 2;
    uiGame.intro.picture = uiGame.introPicture1;
    uiGame.intro.scale = 1.5f;
    EXPECT_EQ(IntroDraw(),
              "RE_DrawPicStretched 128.000 144.000 384.000 192.000 0.000 0.000 1.000 1.000 2 | "
              "RE_SetDrawColor 1.000 1.000 1.000 1.000");
    EXPECT_EQ(h().Take({"RE_SetDrawColor"}), "");  // IntroDraw took them: the reset to white came last
}

TEST_F(ScreensTest, AMissingPictureOrAnIdleIntroDrawsNothing) {
    h().missingShaders.insert("textures/menu/absent");
    UIShaderRef *absent = uiWindowManager.FindOrLoadShader("textures/menu/absent");
    ASSERT_EQ(absent->handle, 0);
    uiGame.loadingPicture = absent;
    h().Clear();
    UI_DrawLoadingPicture();
    EXPECT_EQ(h().Take({"RE_DrawPicStretched"}), "");
    struct Case {
        int step;
        UIShaderRef *picture;
    } cases[] = {{0, uiGame.introPicture1}, {-1, uiGame.introPicture1}, {3, nullptr}, {3, absent}};
    for (const Case &c : cases) {
        uiGame.intro.step = c.step;
        uiGame.intro.picture = c.picture;
        EXPECT_EQ(IntroDraw(), "") << c.step;
    }
}

// [SECTION] the intro

// dointro at 0 ms: the music at once, the first picture fades in from 3 s, holds, fades out, the
// second does the same from 8 s, and at 13 s the intro is over.
TEST_F(ScreensTest, IntroTimeline) {
    UI_StartIntro();
    EXPECT_EQ(SoundCalls(), (std::vector<std::string>{"soundtrack music/intro"}));
    EXPECT_EQ(h().TakeLines({"CL_DisableUIMouse"}).size(), 1u);
    struct Sample {
        int msec;
        int step;  // the step to run next
        const char *picture;
        const char *alpha;  // "" when nothing is drawn
    } samples[] = {
        {0, 1, "(none)", ""},
        {2990, 1, "(none)", ""},
        {3000, 2, "textures/menu/zelvar", "0.000"},
        {3500, 2, "textures/menu/zelvar", "0.500"},
        {4000, 3, "textures/menu/zelvar", "1.000"},
        {5000, 3, "textures/menu/zelvar", "1.000"},
        {7000, 4, "textures/menu/zelvar", "1.000"},
        {7250, 4, "textures/menu/zelvar", "0.750"},
        {8000, 5, "textures/menu/gathering", "0.000"},
        {8800, 5, "textures/menu/gathering", "0.800"},
        {9000, 6, "textures/menu/gathering", "1.000"},
        {12000, 7, "textures/menu/gathering", "1.000"},
        {12900, 7, "textures/menu/gathering", "0.100"},
        {13000, 0, "(none)", ""},
    };
    for (const Sample &s : samples) {
        RunTo(s.msec);
        SCOPED_TRACE(s.msec);
        EXPECT_EQ(uiGame.intro.step, s.step);
        EXPECT_EQ(PictureName(), s.picture);
        std::string draw = IntroDraw();
        if (s.alpha[0]) {
            EXPECT_NE(draw.find(std::string("1.000 1.000 1.000 ") + s.alpha), std::string::npos) << draw;
        } else {
            EXPECT_EQ(draw, "");
        }
    }
    // The timeline queued nothing in the shared command buffer.
    EXPECT_EQ(h().TakeCommands(), "");
}

// The main menu comes at 13 s; without a game its "backtogame" is disabled, in game it is left
// as it was.
TEST_F(ScreensTest, TheIntroEndsOnTheMainMenu) {
    struct Case {
        int state;
        bool backToGameEnabled;
    } cases[] = {{UI_CA_OFFLINE, false}, {5, false}, {UI_CA_IN_GAME, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        uiMenuManager.ClearStack(true);
        h().SetTime(0);
        h().Frame(0);
        BackToGame()->Enable();
        client().state = c.state;
        UI_StartIntro();
        RunTo(12990);
        EXPECT_EQ(CurrentMenu(), "(none)");
        RunTo(13000);
        EXPECT_EQ(CurrentMenu(), "demomain");
        EXPECT_EQ(BackToGame()->IsEnabled(), c.backToGameEnabled);
    }
}

// A level load, or the frame cancelling the intro (a full-screen menu, in game), stops the
// pictures at once; the step already waiting only clears the state, and no main menu comes.
TEST_F(ScreensTest, IntroCancellations) {
    struct Case {
        const char *what;
        void (*cancel)();
    } cases[] = {
        {"a level load", [] { UI_BeginLoading(); }},
        {"the frame", [] { uiGame.intro.step = -1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h().SetTime(0);
        uiGame.loading = false;
        UI_StartIntro();
        RunTo(5000);
        ASSERT_NE(IntroDraw(), "");
        c.cancel();
        EXPECT_EQ(IntroDraw(), "");
        RunTo(7000);  // the step that was waiting
        EXPECT_EQ(uiGame.intro.step, 0);
        EXPECT_EQ(PictureName(), "(none)");
        RunTo(20000);
        EXPECT_EQ(CurrentMenu(), "(none)");
        EXPECT_EQ(uiGame.intro.step, 0);
    }
}

// `_intro` by hand runs the next step at once, and dointro again starts over: either way one
// timeline runs, not two beside each other.
TEST_F(ScreensTest, OneIntroTimelineAtATime) {
    UI_StartIntro();
    RunTo(1000);
    UI_RunIntroStep();  // step 1 now instead of at 3 s
    EXPECT_EQ(uiGame.intro.step, 2);
    RunTo(2000);
    EXPECT_EQ(uiGame.intro.step, 3);  // 1 s after the early step, not again at 3 s
    RunTo(3500);
    EXPECT_EQ(uiGame.intro.step, 3);
    UI_StartIntro();  // over again from 3.5 s
    EXPECT_EQ(uiGame.intro.step, 1);
    RunTo(6498);  // Events run once due within a millisecond
    EXPECT_EQ(uiGame.intro.step, 1);
    RunTo(6500);
    EXPECT_EQ(uiGame.intro.step, 2);
    RunTo(13000);  // where the first timeline would have ended
    EXPECT_EQ(uiGame.intro.step, 6);
    RunTo(16500);
    EXPECT_EQ(uiGame.intro.step, 0);
}

// [SECTION] loading

TEST_F(ScreensTest, LoadingBeginsAndEnds) {
    uiGame.intro.step = 4;
    UI_BeginLoading();
    EXPECT_TRUE(uiGame.loading);
    EXPECT_EQ(uiGame.intro.step, -1);
    EXPECT_EQ(SoundCalls(), (std::vector<std::string>{"fade 0.000"}));

    // The game was paused under a menu: the end unpauses it and gives the keys to the game.
    Cvar_Get("paused", "0", 0);
    Cvar_SetForced("paused", "1");
    uiGame.pauseState = 1;
    uiGame.gameView->SetVisible(false);
    client().keyCatchers = UI_CATCH_UI;
    UI_EndLoading();
    EXPECT_FALSE(uiGame.loading);
    EXPECT_EQ(uiGame.pauseState, 0);
    EXPECT_STREQ(Cvar_StringValue("paused"), "0");
    EXPECT_TRUE(uiGame.gameView->IsVisible());
    EXPECT_TRUE(uiGame.gameView->HasFocus());
    EXPECT_EQ(client().keyCatchers & UI_CATCH_UI, 0);
}

// [SECTION] prints

TEST_F(ScreensTest, PrintsGoToTheGameView) {
    View3D *view = uiGame.gameView;
    UI_CenterPrint("hello", 0.5f);
    EXPECT_EQ(std::string(view->printText.c_str()), "hello");
    EXPECT_FLOAT_EQ(view->printAlpha, 0.5f);
    EXPECT_FALSE(view->locationPrint);
    UI_LocationPrint(-1, 40, "there", 1);
    EXPECT_TRUE(view->locationPrint);
    EXPECT_EQ(view->printX, -1);
    EXPECT_EQ(view->printY, 40);
    // Without a game view they go nowhere.
    uiGame.gameView = nullptr;
    UI_CenterPrint("lost", 1);
    UI_LocationPrint(1, 2, "lost", 1);
    EXPECT_EQ(std::string(view->printText.c_str()), "there");
}

// [SECTION] dialogs

TEST_F(ScreensTest, DialogIsCentredWithItsTextCommandAndPictures) {
    Cvar_Get("dlg_test", "Bad save$Try another", 0);
    UI_CreateDialog("Error", "dlg_test", "echo ok", 300, 200, "textures\\menu\\invalid", "", "textures/menu/cancel");
    // The dialog hands the focus on to its first part.
    ASSERT_NE(uiWindowManager.ActiveWidget(), nullptr);
    auto *dialog = dynamic_cast<UIDialogWindow *>(uiWindowManager.ActiveWidget()->TopLevel());
    ASSERT_NE(dialog, nullptr);
    const UIFrameRect &f = dialog->GetFrame();
    EXPECT_EQ(f.x, 170);
    EXPECT_EQ(f.y, 140);
    EXPECT_EQ(f.width, 300);
    EXPECT_EQ(f.height, 200);
    EXPECT_EQ(std::string(dialog->title.c_str()), "Error");
    ASSERT_NE(dialog->Label()->shader, nullptr);
    EXPECT_EQ(std::string(dialog->Label()->shader->name.c_str()), "textures/menu/invalid");
    EXPECT_EQ(dialog->OkButton()->shader, nullptr);
    EXPECT_EQ(std::string(dialog->OkButton()->title.c_str()), "Ok");
    ASSERT_NE(dialog->CancelButton()->shader, nullptr);
    EXPECT_EQ(std::string(dialog->CancelButton()->shader->name.c_str()), "textures/menu/cancel");
    EXPECT_EQ(std::string(dialog->OkButton()->command.c_str()), "echo ok");
    for (const std::string &name : h().shaderNames) EXPECT_EQ(name.find('\\'), std::string::npos) << name;
}

// Sizes from a server's dialog line: the origin is half the difference rounded down, and the
// most extreme sizes do not overflow it.
TEST_F(ScreensTest, DialogOriginTable) {
    struct Case {
        int width, height;
        double x, y;
    } cases[] = {
        {300, 200, 170, 140}, {641, 481, -1, -1}, {1000, 100, -180, 190},
        {INT_MAX, INT_MAX, -1073741504, -1073741584}, {INT_MIN, INT_MIN, 1073742144, 1073742064},
    };
    for (const Case &c : cases) {
        UI_CreateDialog("t", "", "", c.width, c.height, "", "", "");
        ASSERT_NE(uiWindowManager.ActiveWidget(), nullptr);
        UIWidget *dialog = uiWindowManager.ActiveWidget()->TopLevel();
        ASSERT_NE(dynamic_cast<UIDialogWindow *>(dialog), nullptr);
        EXPECT_EQ(dialog->GetFrame().x, float(c.x)) << c.width;
        EXPECT_EQ(dialog->GetFrame().y, float(c.y)) << c.height;
        delete dialog;
    }
}

}  // namespace
}  // namespace gameui_test
