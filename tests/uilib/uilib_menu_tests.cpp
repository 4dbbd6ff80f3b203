// Menus: the stacks, the lock and its scheduled unlock on the fake clock, delayed shows, the cvar
// snapshot, restart checks, widget commands and menus deleted while on the stacks.
#include "uilib_test_fixture.h"

#include "uilib/ui_container.h"
#include "uilib/ui_layout.h"
#include "uilib/ui_menu.h"

namespace uilib_test {
namespace {

class MenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        h().WriteFile("ui/menus.urc",
                      "menu a 100 100 from_left 0.5\n"
                      "resource Widget {\nname a_field\nlinkcvar ui_test_a\nshowcommand echo a shown\n}\n"
                      "menu b 100 100 from_right 1\n"
                      "resource Widget {\nname b_field\ndirection from_top 0.25\n}\n"
                      "menu c 100 100\n"
                      "menu A 100 100\n");
        Cvar_Get("ui_test_a", "start", 0);
        { UILayout layout("ui/menus.urc"); }
        UI_CreateMenusFromLayouts();
        h().TakeCommands();
        h().TakePrints();
    }
    Menu *M(const char *name) { return uiMenuManager.LookupMenu(name); }
    bool Shown(const char *name) { return M(name)->IsShown(); }
    void At(int msec) {
        h().SetTime(msec);
        h().Frame(0);
    }
};

TEST_F(MenuTest, EnterLocksForTheMotionsAndShowsAfterTheOldSlidesOut) {
    EXPECT_EQ(uiMenuManager.NumMenus(), 4);
    EXPECT_EQ(M("a"), uiMenuManager.MenuAt(1));  // the first of two names differing in case
    EXPECT_FALSE(Shown("a"));
    EXPECT_TRUE(uiMenuManager.EnterMenu("a"));
    EXPECT_TRUE(Shown("a"));  // empty stack: at once
    EXPECT_EQ(h().TakeCommands(), "echo a shown\n");
    EXPECT_TRUE(uiMenuManager.IsLocked());
    EXPECT_FALSE(uiMenuManager.EnterMenu("b"));  // refused during the slide
    At(498);
    EXPECT_TRUE(uiMenuManager.IsLocked());
    At(501);
    EXPECT_FALSE(uiMenuManager.IsLocked());
    EXPECT_FALSE(uiMenuManager.EnterMenu("a"));  // already on top
    EXPECT_TRUE(uiMenuManager.EnterMenu("b"));
    EXPECT_FALSE(Shown("b"));  // after a's longest motion
    At(998);
    EXPECT_TRUE(Shown("a"));
    At(1002);
    EXPECT_FALSE(Shown("a"));
    EXPECT_TRUE(Shown("b"));
    At(1990);
    EXPECT_TRUE(uiMenuManager.IsLocked());  // 0.5 + 1 from 0.501
    At(2002);
    EXPECT_FALSE(uiMenuManager.IsLocked());
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("b"));
    uiMenuManager.LeaveMenu(0);
    EXPECT_TRUE(uiMenuManager.IsLocked());
    At(2900);
    EXPECT_FALSE(Shown("a"));
    At(3010);
    EXPECT_TRUE(Shown("a"));
    EXPECT_FALSE(Shown("b"));
    EXPECT_FALSE(uiMenuManager.IsLocked());
}

TEST_F(MenuTest, SwitchOverlayAndLeave) {
    uiMenuManager.EnterMenu("a");
    EXPECT_TRUE(uiMenuManager.SwitchToMenu("b"));  // not refused while locked
    EXPECT_FALSE(Shown("a"));
    EXPECT_TRUE(Shown("b"));
    EXPECT_FALSE(uiMenuManager.SwitchToMenu("b"));
    At(600);
    At(1200);
    EXPECT_FALSE(uiMenuManager.IsLocked());
    EXPECT_TRUE(uiMenuManager.OverlayMenu("c"));
    EXPECT_TRUE(Shown("b"));  // stays shown below
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("c"));
    At(1201);
    EXPECT_FALSE(uiMenuManager.EnterMenu("b"));  // the top of the main stack
    uiMenuManager.LeaveMenu(0);
    EXPECT_FALSE(uiMenuManager.IsLocked());  // leaving an overlay takes no lock
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("b"));
    EXPECT_TRUE(uiMenuManager.ClearStack(true));
    EXPECT_FALSE(Shown("b"));
    EXPECT_EQ(uiMenuManager.CurrentMenu(), nullptr);
    uiMenuManager.LeaveMenu(0);  // nothing to leave: locks, unlocks at the next run
    EXPECT_TRUE(uiMenuManager.IsLocked());
    At(1202);
    EXPECT_FALSE(uiMenuManager.IsLocked());
    EXPECT_FALSE(uiMenuManager.EnterMenu("nowhere"));
    EXPECT_EQ(h().TakePrints(), "Couldn't find menu nowhere\n");
}

TEST_F(MenuTest, ImmediateClearIsTakenDuringASlideAndEndsIt) {
    // Right after a menu slides in (a drop brings up the main menu so), a sliding clear is
    // refused but an immediate one (the client's, when a map starts loading) takes it down.
    uiMenuManager.EnterMenu("a");
    EXPECT_FALSE(uiMenuManager.ClearStack(false));
    EXPECT_TRUE(Shown("a"));
    EXPECT_TRUE(uiMenuManager.ClearStack(true));
    EXPECT_FALSE(Shown("a"));
    EXPECT_EQ(uiMenuManager.CurrentMenu(), nullptr);
    EXPECT_FALSE(uiMenuManager.IsLocked());
    // From another menu, the new one waits for the old one's slide: cleared at once, neither
    // comes back when that wait ends, and the manager takes the next menu at once.
    At(600);
    EXPECT_TRUE(uiMenuManager.EnterMenu("a"));
    At(1200);
    EXPECT_TRUE(uiMenuManager.EnterMenu("b"));
    EXPECT_TRUE(uiMenuManager.ClearStack(true));
    At(1800);
    EXPECT_FALSE(Shown("a"));
    EXPECT_FALSE(Shown("b"));
    EXPECT_EQ(uiMenuManager.CurrentMenu(), nullptr);
    EXPECT_TRUE(uiMenuManager.EnterMenu("c"));
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("c"));
    h().TakeCommands();
}

// However menus are pushed, forced, popped and cleared while others slide, once the slides are
// over exactly the current menu is shown: a switch takes the old menu's waiting show along (it
// would otherwise bring that menu back beside the new one).
TEST_F(MenuTest, OneMenuIsShownAfterAnySequenceOfChanges) {
    struct Step {
        int at;
        const char *op;  // "push x", "force x", "pop", "clear", "clear now"
    };
    struct Row {
        std::vector<Step> steps;
        const char *shown;  // the one menu shown at the end, or "" for none
    } rows[] = {
        {{{0, "push a"}, {600, "push b"}, {601, "force c"}}, "c"},
        {{{0, "push a"}, {1, "force b"}, {2, "force c"}}, "c"},
        {{{0, "push a"}, {600, "push b"}, {601, "force a"}}, "a"},
        {{{0, "push a"}, {600, "push b"}, {2200, "pop"}, {2201, "force c"}}, "c"},
        {{{0, "push a"}, {600, "push b"}, {601, "clear now"}}, ""},
        {{{0, "push a"}, {600, "push b"}, {601, "force c"}, {602, "clear now"}, {603, "push b"}}, "b"},
        {{{0, "force a"}, {1, "force b"}, {2, "pop"}}, "a"},
        {{{0, "push a"}, {600, "clear"}, {601, "push b"}}, ""},
    };
    int start = 0;
    for (const Row &row : rows) {
        std::string trace;
        for (const Step &step : row.steps) trace += std::string(step.op) + "; ";
        SCOPED_TRACE(trace);
        for (const Step &step : row.steps) {
            At(start + step.at);
            std::string op = step.op;
            if (op.rfind("push ", 0) == 0) uiMenuManager.EnterMenu(op.c_str() + 5);
            if (op.rfind("force ", 0) == 0) uiMenuManager.SwitchToMenu(op.c_str() + 6);
            if (op == "pop") uiMenuManager.LeaveMenu(0);
            if (op == "clear") uiMenuManager.ClearStack(false);
            if (op == "clear now") uiMenuManager.ClearStack(true);
        }
        At(start + 10000);
        std::string shown;
        for (const char *name : {"a", "b", "c"})
            if (Shown(name)) shown += name;
        EXPECT_EQ(shown, row.shown);
        Menu *current = uiMenuManager.CurrentMenu();
        EXPECT_EQ(current ? current->name.c_str() : std::string(), row.shown);
        uiMenuManager.ClearStack(true);
        start += 20000;
    }
    h().TakeCommands();
}

TEST_F(MenuTest, HidemenuAtOnceOrAfterTheLongestMotion) {
    uiMenuManager.SwitchToMenu("b");
    Send(M("b"), "hidemenu", {"1"});
    EXPECT_FALSE(Shown("b"));
    Send(M("b"), "showmenu");
    EXPECT_TRUE(Shown("b"));
    Send(M("b"), "hidemenu");
    At(998);  // the event queue runs what is due within a millisecond
    EXPECT_TRUE(Shown("b"));
    EXPECT_TRUE(M("b")->WidgetAt(2)->IsVisible());
    At(1001);
    EXPECT_FALSE(Shown("b"));
    EXPECT_FALSE(M("b")->WidgetAt(2)->IsVisible());  // every widget at the longest time
    // Shown again before a delayed hide ran: the pending hide is dropped.
    Send(M("b"), "showmenu");
    Send(M("b"), "hidemenu");
    At(1500);
    Send(M("b"), "showmenu");
    At(2500);
    EXPECT_TRUE(Shown("b"));
}

TEST_F(MenuTest, CvarsAreSavedRestoredAndReset) {
    uiMenuManager.EnterMenu("a");
    Cvar_Set2("ui_test_a", "changed", false);
    At(600);
    uiMenuManager.LeaveMenu(1);
    EXPECT_STREQ(Cvar_StringValue("ui_test_a"), "start");
    At(1200);
    uiMenuManager.EnterMenu("a");
    Cvar_Set2("ui_test_a", "again", false);
    uiMenuManager.ResetCurrentMenuCvars();
    EXPECT_STREQ(Cvar_StringValue("ui_test_a"), "start");
}

TEST_F(MenuTest, CheckRestartQueuesOneRestart) {
    Cvar_Get("ui_test_vid", "1", CVF_LATCHED);
    Cvar_Get("ui_test_snd", "1", CVF_SOUND_LATCHED);
    UIWidget *box = M("c")->FirstWidget();
    UIWidget *v = Make(box, 0, 0, 1, 1);
    UIWidget *s = Make(box, 0, 0, 1, 1);
    v->SetLinkedCvar("ui_test_vid");
    s->SetLinkedCvar("ui_test_snd");
    M("c")->widgets.Append(WatchRef<UIWidget>(v));
    M("c")->widgets.Append(WatchRef<UIWidget>(s));
    uiMenuManager.SwitchToMenu("c");
    uiMenuManager.CheckRestartCurrentMenu();
    EXPECT_EQ(h().TakeCommands(), "");
    Cvar_Set2("ui_test_snd", "2", false);
    uiMenuManager.CheckRestartCurrentMenu();
    EXPECT_EQ(h().TakeCommands(), "snd_restart\n");
    Cvar_Set2("ui_test_vid", "2", false);
    uiMenuManager.CheckRestartCurrentMenu();
    EXPECT_EQ(h().TakeCommands(), "vid_restart\n");
}

TEST_F(MenuTest, WidgetCommandsAndListing) {
    uiMenuManager.SwitchToMenu("a");
    uiMenuManager.SendToWidget("a_field", new Event("title"));
    Event *named = new Event("name");
    named->AppendString("renamed");
    uiMenuManager.SendToWidget("a_field", named);
    EXPECT_STREQ(M("a")->WidgetAt(2)->Name(), "renamed");
    uiMenuManager.SendToWidget("renamed", new Event("immediateremove"));  // refused
    uiMenuManager.SendToWidget("renamed", new Event("remove"));
    uiMenuManager.SendToWidget("nobody", new Event("hide"));
    RunScheduledEvents();
    EXPECT_NE(M("a")->WidgetAt(2), nullptr);
    uiMenuManager.ListMenus();
    EXPECT_EQ(h().TakePrints(), "a\nb\nc\nA\n");
}

TEST_F(MenuTest, DeletedWidgetsAndMenusLeaveNothingDangling) {
    uiMenuManager.EnterMenu("a");
    uiMenuManager.OverlayMenu("c");
    delete M("a")->WidgetAt(2);
    EXPECT_EQ(M("a")->WidgetAt(2), nullptr);
    Send(M("a"), "hidemenu", {"1"});
    Send(M("a"), "showmenu");  // skips the deleted widget
    delete M("c");
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("a"));
    uiMenuManager.DeleteAllMenus();
    EXPECT_EQ(uiMenuManager.CurrentMenu(), nullptr);
    EXPECT_EQ(uiMenuManager.NumMenus(), 0);
    At(2000);  // the scheduled unlock and hides run on their own listeners
    EXPECT_FALSE(uiMenuManager.IsLocked());
}

TEST_F(MenuTest, ThePushmenuEvent) {
    Send(&uiMenuManager, "pushmenu", {"b"});
    EXPECT_EQ(uiMenuManager.CurrentMenu(), M("b"));
    Send(&uiMenuManager, "unlock");
    EXPECT_FALSE(uiMenuManager.IsLocked());
    Send(&uiMenuManager, "lock");
    EXPECT_TRUE(uiMenuManager.IsLocked());
}

}  // namespace
}  // namespace uilib_test
