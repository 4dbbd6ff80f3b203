// The game view: the world field asked for unless offline, keys handed back to the game when it
// takes the focus and to the UI when it loses it, and the print fields its prints set.
#include "gameui/view3d.h"

#include "gameui_fixture.h"

namespace gameui_test {
namespace {

// Runs a View3D through harness frames, a mouse press, focus changes and direct print calls. The
// effects are read from three places: the lines the harness records, the client's key-catcher bits
// and mouse flag, and the view's own print fields. Client state is set before the step under test,
// so a changed value can only come from that step.
class View3DTest : public GameUiTest {
protected:
    // The caller owns the view and deletes it at the end of its test.
    View3D *MakeView() {
        View3D *view = new View3D;
        view->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
        return view;
    }
};

TEST_F(View3DTest, TheWorldFieldIsAskedForUnlessOffline) {
    View3D *view = MakeView();
    struct Row {
        int state;
        bool field;
    } rows[] = {{UI_CA_OFFLINE, false}, {6, true}, {UI_CA_IN_GAME, true}};
    for (const Row &row : rows) {
        client().state = row.state;
        // Drops the lines of the previous state's frame, so the answer belongs to this row alone.
        h().Clear();
        h().Frame();
        bool asked = !h().TakeLines({"SCR_DrawScreenField"}).empty();
        EXPECT_EQ(asked, row.field) << "state " << row.state;
    }
    delete view;
}

TEST_F(View3DTest, FocusGivesTheKeysToTheGameAndLosingItGivesThemToTheUi) {
    View3D *view = MakeView();
    UIWidget *other = Make(nullptr, 10, 10, 50, 50);
    other->SetFocusable(true);
    // Both bits start set, so the test shows that taking the focus clears only the UI bit and
    // leaves the console's.
    client().keyCatchers = UI_CATCH_UI | UI_CATCH_CONSOLE;
    uiWindowManager.SetActiveWidget(view);
    EXPECT_EQ(client().keyCatchers, UI_CATCH_CONSOLE);
    uiWindowManager.SetActiveWidget(other);
    EXPECT_EQ(client().keyCatchers, UI_CATCH_UI | UI_CATCH_CONSOLE);
    delete other;
    delete view;
}

TEST_F(View3DTest, AClickIntoTheViewReturnsTheMouseToTheGame) {
    View3D *view = MakeView();
    client().uiMouse = true;
    h().Press(320, 240);
    EXPECT_FALSE(client().uiMouse);
    EXPECT_EQ(client().keyCatchers & UI_CATCH_UI, 0);
    delete view;
}

TEST_F(View3DTest, PrintsSetTheirFieldsAndAnAtSignNamesAPicture) {
    View3D *view = MakeView();
    view->SetCenterPrint("@textures/menu/zelvar", 0.5f);
    EXPECT_NE(view->printShader, nullptr);
    EXPECT_FLOAT_EQ(view->printTime, 4000);
    EXPECT_FALSE(view->locationPrint);
    view->SetLocationPrint(10, 20, "hello", 1);
    EXPECT_TRUE(view->locationPrint);
    EXPECT_EQ(view->printX, 10);
    EXPECT_EQ(view->printY, 20);
    EXPECT_EQ(std::string(view->printText.c_str()), "hello");
    // Plain text has to leave the shader null, or the picture named by the first print could still
    // be shown.
    view->SetCenterPrint("plain", 1);
    EXPECT_EQ(view->printShader, nullptr);
    delete view;
}

}  // namespace
}  // namespace gameui_test
