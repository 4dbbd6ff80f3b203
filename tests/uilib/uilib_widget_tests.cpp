// Widgets set up by named Events: exact draw calls (region, fill, bevels, frames, alpha chain,
// shaders), geometry and clipping, property Events, layers, destruction order and motion.
#include "uilib_test_fixture.h"

#include "uilib/ui_container.h"

#include <climits>
#include <cmath>

namespace uilib_test {
namespace {

// Builds widgets under the global uiWindowManager, configures them by named Events and compares
// the outcome with recorded engine calls or with the widgets' own fields. Drawing, sounds and
// commands end up in the harness, which the tests read back, so records of earlier work have to be
// cleared before the step under test. Motion tests also drive the harness clock: the time is put
// into the frame state before StartMotion, and later frames move the widget. Two small classes
// help out, one noting the order in which signals arrive and one counting frame setups.
Event EV_WidgetTest_Note("widgettest_note", -1, nullptr, nullptr, "Notes a signal.");

// The text lives as long as the program, not one test, so a test that reads it has to clear it
// first.
std::string &Notes() {
    static std::string text;
    return text;
}

// Adds its tag on each signal, so deliveries from several senders can be read back as one ordered
// string.
class NoteReceiver : public Listener {
    CLASS_PROTOTYPE(NoteReceiver);

public:
    std::string tag;
    void Note(Event *) { Notes() += tag + ";"; }
};

CLASS_DECLARATION(Listener, NoteReceiver, nullptr){
    {&EV_WidgetTest_Note, &NoteReceiver::Note},
    {nullptr, nullptr},
};

class UIWidgetTest : public UiTest {
protected:
    // The calls of one DrawAll, without the window manager's own region and colour.
    std::string Draw() {
        h().Clear();
        uiWindowManager.DrawAll();
        std::vector<std::string> lines = h().TakeLines();
        std::string out;
        // The first three lines are the window manager's two region calls and its colour. With
        // three lines or fewer the result is empty.
        for (size_t i = 3; i < lines.size(); i++) out += lines[i] + "\n";
        return out;
    }
};

TEST_F(UIWidgetTest, DefaultWidgetDrawsAGreyFillAndASunkenBevel) {
    UIWidget *w = new UIWidget;
    w->SetupFrame(nullptr, 6, 6, 100, 13, -1, "verdana-12");
    EXPECT_EQ(uiWindowManager.ChildAt(uiWindowManager.NumChildren()), w);
    // The renderer counts y from the bottom of the screen: 480 - 6 - 13 = 461. The sunken look
    // comes from two dark lines each at the left and top and a white line at the right and bottom.
    EXPECT_EQ(Draw(),
              "RE_Set2DWindow 6 461 100 13 0.000 100.000 13.000 0.000 -1.000 1.000\n"
              "RE_SetScissor 6 461 100 13\n"
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_SetDrawColor 0.750 0.750 0.750 1.000\n"
              "RE_FillRectBlended 0.000 0.000 100.000 13.000\n"
              "RE_SetDrawColor 0.500 0.500 0.500 1.000\n"
              "RE_FillRectBlended 0.000 0.000 1.000 12.000\n"
              "RE_SetDrawColor 0.250 0.250 0.250 1.000\n"
              "RE_FillRectBlended 1.000 1.000 1.000 10.000\n"
              "RE_SetDrawColor 0.500 0.500 0.500 1.000\n"
              "RE_FillRectBlended 0.000 0.000 99.000 1.000\n"
              "RE_SetDrawColor 0.250 0.250 0.250 1.000\n"
              "RE_FillRectBlended 1.000 1.000 97.000 1.000\n"
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_FillRectBlended 99.000 0.000 1.000 13.000\n"
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_FillRectBlended 0.000 12.000 100.000 1.000\n");
}

TEST_F(UIWidgetTest, RaisedBevelFrameStyleAndNoBorder) {
    UIWidget *w = Make(nullptr, 0, 0, 50, 30);
    Send(w, "bgcolor", {"0", "0", "0", "0"});
    Send(w, "borderstyle", {"3d_border"});
    std::vector<std::string> fills;
    Draw();
    h().Clear();
    uiWindowManager.DrawAll();
    fills = h().TakeLines({"RE_FillRectBlended"});
    // The six fills are the bevel alone: one outer line for two of the sides and two lines, outer
    // and inner, for the other two.
    ASSERT_EQ(fills.size(), 6u);  // no background fill at alpha 0
    EXPECT_EQ(fills[1], "RE_FillRectBlended 49.000 0.000 1.000 30.000");  // right outer line
    EXPECT_EQ(fills[3], "RE_FillRectBlended 0.000 29.000 50.000 1.000");  // bottom outer line
    EXPECT_EQ(fills[4], "RE_FillRectBlended 0.000 0.000 1.000 29.000");   // light left
    w->SetBorderStyle(BORDER_FRAME);
    Send(w, "bordercolor", {"1", "0", "0", "1"});
    h().Clear();
    uiWindowManager.DrawAll();
    // The first two colours belong to the window manager and the widget's region. The four strips
    // are 2 thick and meet without overlapping: the left one stops at y 28, where the bottom one
    // begins, and the top one starts at x 2. No corner is blended twice.
    EXPECT_EQ(h().Take({"RE_FillRectBlended", "RE_SetDrawColor"}),
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
              "RE_SetDrawColor 1.000 0.000 0.000 1.000\n"
              "RE_FillRectBlended 0.000 0.000 2.000 28.000\n"
              "RE_SetDrawColor 1.000 0.000 0.000 1.000\n"
              "RE_FillRectBlended 2.000 0.000 48.000 2.000\n"
              "RE_SetDrawColor 1.000 0.000 0.000 1.000\n"
              "RE_FillRectBlended 48.000 2.000 2.000 28.000\n"
              "RE_SetDrawColor 1.000 0.000 0.000 1.000\n"
              "RE_FillRectBlended 0.000 28.000 48.000 2.000\n");
    Send(w, "borderstyle", {"NONE"});
    Send(w, "borderstyle", {"nonsense"});  // unknown words keep the style
    EXPECT_EQ(w->borderStyle, BORDER_NONE);
}

TEST_F(UIWidgetTest, AlphaChainCountsTheBackgroundAlphaTwice) {
    UIWidget *parent = Make(nullptr, 0, 0, 200, 200);
    UIWidget *child = Make(parent, 10, 10, 20, 20);
    parent->ApplyAlpha(0.5f);
    Send(parent, "borderstyle", {"NONE"});
    Send(child, "borderstyle", {"NONE"});
    Send(child, "bgcolor", {"1", "0", "0", "0.5"});
    h().Clear();
    uiWindowManager.DrawAll();
    std::vector<std::string> colours = h().TakeLines({"RE_SetDrawColor"});
    // In order: window manager, parent region, parent fill, child region, child fill. With the
    // borders off, no bevel colours come in between.
    ASSERT_EQ(colours.size(), 5u);
    EXPECT_EQ(colours[1], "RE_SetDrawColor 1.000 1.000 1.000 0.500");  // parent region colour
    EXPECT_EQ(colours[2], "RE_SetDrawColor 0.750 0.750 0.750 0.500");  // parent fill
    EXPECT_EQ(colours[3], "RE_SetDrawColor 1.000 1.000 1.000 0.500");  // child region: 0.5 x 1
    EXPECT_EQ(colours[4], "RE_SetDrawColor 1.000 0.000 0.000 0.125");  // 0.5 x (0.5 x 0.5)
    EXPECT_FLOAT_EQ(child->drawAlpha, 0.5f);
}

TEST_F(UIWidgetTest, GeometryClipsAndFlippedViewports) {
    UIWidget *parent = Make(nullptr, 100, 50, 200, 100);
    UIWidget *child = Make(parent, 10, 10, 30, 30);
    EXPECT_FLOAT_EQ(child->globalOrigin.x, 110);
    EXPECT_FLOAT_EQ(child->globalOrigin.y, 60);
    // Starts at 100 + 190 = 290, and the parent ends at 300, so 10 of its 30 units remain visible.
    UIWidget *hanging = Make(parent, 190, 10, 30, 30);
    EXPECT_FLOAT_EQ(hanging->clipRect.width, 10);
    UIWidget *outside = Make(parent, 400, 10, 30, 30);
    EXPECT_FLOAT_EQ(outside->clipRect.width, 0);
    // Spans 30 to 60 on the screen. The parent's top at 50 cuts off the first 20, which moves the
    // clip's y as well as its height.
    UIWidget *above = Make(parent, 10, -20, 30, 30);
    EXPECT_FLOAT_EQ(above->clipRect.y, 50);
    EXPECT_FLOAT_EQ(above->clipRect.height, 10);
    EXPECT_EQ(uiWindowManager.HitTest({415, 65}), &uiWindowManager);  // never hit
    EXPECT_EQ(uiWindowManager.HitTest({295, 65}), hanging);
    // The point lies within the widget's own 290 to 320 but past the clip edge at 300, so hits are
    // decided by the clipped rectangle.
    EXPECT_EQ(uiWindowManager.HitTest({305, 65}), &uiWindowManager);  // outside the parent's clip
    EXPECT_EQ(uiWindowManager.HitTest({110, 60}), child);              // left and top edges inside
    EXPECT_EQ(uiWindowManager.HitTest({140, 70}), parent);             // right edge outside
    Send(child, "noparentadjust");
    EXPECT_FLOAT_EQ(child->globalOrigin.x, 110);  // flags apply at the next geometry update
    // Setting the same frame again is enough to recompute the geometry. The parent's offset of 100
    // drops out, and the child then spans 10 to 40, wholly left of the parent.
    child->MoveResize(child->GetFrame());
    EXPECT_FLOAT_EQ(child->globalOrigin.x, 10);
    EXPECT_FLOAT_EQ(child->clipRect.width, 0);  // still clipped to the parent (which starts at 100)
    UIWidget *grandchild = Make(child, 5, 5, 10, 10);
    EXPECT_FLOAT_EQ(grandchild->globalOrigin.x, 5);  // relative to the screen origin
    h().Clear();
    // The window keeps the full width of 30 and only the scissor shrinks to 10, so a clipped
    // widget is cut off, not squeezed. Its y is 480 - 60 - 30 = 390.
    hanging->SetDrawRegion();
    EXPECT_EQ(h().Take(), "RE_Set2DWindow 290 390 30 30 0.000 30.000 30.000 0.000 -1.000 1.000\n"
                          "RE_SetScissor 290 390 10 30\n");
}

// Geometry outside the plain int range (or NaN) still gives the clamped integers, lane by lane,
// whether one number or all of them stray.
TEST_F(UIWidgetTest, DrawRegionHoldsStrayNumbersInsideTheIntRange) {
    // NaN comes out as 0. In the second case the scissor's lower edge, 1e9 + 2147483520, is held
    // at 2147483647 before it is taken from 480, which gives -2147483167. The height 2147483520,
    // the largest float below 2^31, already becomes 2147483647, and that number printed as a float
    // reads 2147483648.
    const float nan = std::nanf("");
    struct Case {
        UIPointF origin, size;
        UIFrameRect clip;
        const char *calls;
    } cases[] = {
        {{nan, 10}, {30, 20}, {5, 10, 30, 20},
         "RE_Set2DWindow 0 450 30 20 0.000 30.000 20.000 0.000 -1.000 1.000\n"
         "RE_SetScissor 5 450 30 20\n"},
        {{3e9f, -3e9f}, {1e10f, 5}, {-5e9f, 1e9f, 40, 2147483520.0f},
         "RE_Set2DWindow 2147483647 2147483647 2147483647 5 0.000 2147483648.000 5.000 0.000 -1.000 1.000\n"
         "RE_SetScissor -2147483648 -2147483167 40 2147483647\n"},
    };
    UIWidget *w = Make(nullptr, 0, 0, 30, 20);
    for (const Case &c : cases) {
        // The fields are written directly, so the stray numbers reach SetDrawRegion without
        // passing through a geometry update.
        w->globalOrigin = c.origin;
        w->globalSize = c.size;
        w->clipRect = c.clip;
        h().Clear();
        w->SetDrawRegion();
        EXPECT_EQ(h().Take(), c.calls) << c.origin.x;
    }
}

TEST_F(UIWidgetTest, ShadersAndHoverShader) {
    UIWidget *w = Make(nullptr, 0, 0, 40, 20);
    Send(w, "bgcolor", {"0", "0", "0", "0"});
    Send(w, "borderstyle", {"NONE"});
    Send(w, "fgcolor", {"1", "0.5", "0", "0.5"});
    Send(w, "shader", {"textures/a"});
    Send(w, "hovershader", {"textures/b"});
    EXPECT_EQ(h().Take({"RE_RegisterShaderUnmipped"}), "RE_RegisterShaderUnmipped \"textures/a\" -> 1\n"
                                                       "RE_RegisterShaderUnmipped \"textures/b\" -> 2\n");
    // The picture is drawn in the foreground colour with handle 1. The hover shader is registered
    // but not drawn while the widget isn't highlighted.
    EXPECT_EQ(Draw(), "RE_Set2DWindow 0 460 40 20 0.000 40.000 20.000 0.000 -1.000 1.000\n"
                      "RE_SetScissor 0 460 40 20\n"
                      "RE_SetDrawColor 1.000 1.000 1.000 1.000\n"
                      "RE_SetDrawColor 1.000 0.500 0.000 0.500\n"
                      "RE_DrawPicStretched 0.000 0.000 40.000 20.000 0.000 0.000 1.000 1.000 1\n");
    w->highlighted = true;
    Send(w, "tileshader", {"textures/a"});  // the cached entry, tiled
    EXPECT_EQ(h().Take({"RE_RegisterShaderUnmipped"}), "");
    // The hover picture, handle 2, goes over the normal one instead of replacing it, so the order
    // of the two calls matters.
    std::string drawn = Draw();
    EXPECT_NE(drawn.find("RE_DrawPicTiled 0.000 0.000 40.000 20.000 1\n"
                         "RE_DrawPicStretched 0.000 0.000 40.000 20.000 0.000 0.000 1.000 1.000 2\n"),
              std::string::npos);
}

TEST_F(UIWidgetTest, RectAndSizeNeedFourFiniteNumbers) {
    UIWidget *w = Make(nullptr, 1, 2, 3, 4);
    // One number short, so the whole Event is ignored and the old frame stays.
    Send(w, "rect", {"10", "20", "30"});
    EXPECT_FLOAT_EQ(w->GetFrame().x, 1);
    Send(w, "size", {"10", "20", "30", "40"});
    EXPECT_FLOAT_EQ(w->GetFrame().x, 10);
    EXPECT_FLOAT_EQ(w->GetFrame().height, 40);
    EXPECT_FLOAT_EQ(w->homeOrigin.x, 10);
    EXPECT_FLOAT_EQ(w->homeOrigin.y, 20);
    // The text 1e999 is too large for a floating-point number and so can't yield a finite one,
    // although it looks like an ordinary number.
    for (const char *bad : {"nan", "inf", "-inf", "1e999"}) {
        Send(w, "rect", {"5", bad, "5", "5"});
        // The first argument, 5, is valid, yet x stays at 10: one bad number rejects the whole
        // rectangle, not just its own field.
        EXPECT_FLOAT_EQ(w->GetFrame().x, 10) << bad;
        Send(w, "bgcolor", {bad, "0", "0", "1"});
        EXPECT_FLOAT_EQ(w->backgroundColor.r, 0.75f) << bad;
        Send(w, "fadein", {bad});
        EXPECT_FLOAT_EQ(w->fadeTime, 0) << bad;
    }
    Send(w, "rect", {"3e9", "-3e9", "1e20", "5"});  // huge but finite: drawn without overflow
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_NE(h().Take({"RE_Set2DWindow"}).find("RE_Set2DWindow 2147483647"), std::string::npos);
}

TEST_F(UIWidgetTest, PropertyEvents) {
    UIWidget *w = Make(nullptr, 0, 0, 10, 10);
    Send(w, "align", {"left", "right", "bogus"});
    // The words of one Event are combined, and the unknown one is dropped without undoing the
    // others. On a plain widget, aligning also turns off clipping and adjusting to the parent; the
    // container below gets the alignment but no flags.
    EXPECT_EQ(w->alignFlags, WA_LEFT | WA_RIGHT);
    EXPECT_EQ(w->flags, WF_NO_PARENT_CLIP | WF_NO_PARENT_ADJUST);
    auto *container = Make<UIWidgetContainer>(nullptr, 0, 0, 10, 10);
    Send(container, "align", {"TOP"});
    EXPECT_EQ(container->alignFlags, WA_TOP);
    EXPECT_EQ(container->flags, 0);
    UIWidget *s = Make(nullptr, 0, 0, 10, 10);
    Send(s, "stretch", {"Both"});
    EXPECT_EQ(s->flags, 1 | 2 | 4 | 64);
    UIWidget *d = Make(nullptr, 0, 0, 10, 10);
    Send(d, "direction", {"From_Left", "0.25"});
    EXPECT_EQ(d->direction, MOTION_FROM_LEFT);
    EXPECT_EQ(d->motionDirection, MOTION_FROM_LEFT);
    EXPECT_FLOAT_EQ(d->motionTime, 0.25f);
    EXPECT_EQ(d->flags, WF_NO_PARENT_CLIP);
    // A fade time fills in the motion time only where none was set: here 0.25 from the direction
    // Event stays, while f below, which has no direction, takes 2 for both.
    Send(d, "fadein", {"2"});
    EXPECT_FLOAT_EQ(d->fadeTime, 2);
    EXPECT_FLOAT_EQ(d->motionTime, 0.25f);
    UIWidget *f = Make(nullptr, 0, 0, 10, 10);
    Send(f, "fadein", {"2"});
    EXPECT_FLOAT_EQ(f->motionTime, 2);
    Send(f, "ordernumber", {"3"});
    EXPECT_EQ(f->orderNumber, 3);
    Send(f, "name", {"fred"});
    Send(f, "title", {"%s%n"});
    EXPECT_STREQ(f->Name(), "fred");
    h().Clear();
    f->PrintTitle(1, 2);  // a title is text, never a format
    EXPECT_NE(h().Take({"RE_DrawFontString"}).find("\"%s%n\""), std::string::npos);
    // Created with a value first, so that an initdata that wrote too early would show as a change.
    Cvar_Get("ui_test_init", "old", 0);
    Send(f, "initdata", {"early"});  // before linkcvar: nothing
    EXPECT_STREQ(Cvar_StringValue("ui_test_init"), "old");
    Send(f, "linkcvar", {"ui_test_init"});
    Send(f, "initdata", {"new"});
    EXPECT_STREQ(Cvar_StringValue("ui_test_init"), "new");
    h().Clear();
    // A name alone adds no alias. With more arguments the second is the sound file, which is also
    // registered, and the rest are joined with a blank after each, hence the trailing one in
    // "volume 0.5 ".
    Send(f, "aliascache", {"only"});
    Send(f, "aliascache", {"snd_x", "sound/x.wav", "volume", "0.5"});
    Send(f, "stopsound", {"stop1"});
    EXPECT_EQ(h().Take({"Alias_GlobalAdd", "S_RegisterSfx"}),
              "Alias_GlobalAdd \"snd_x\" \"sound/x.wav\" \"volume 0.5 \"\n"
              "S_RegisterSfx \"sound/x.wav\" -> 1\n"
              "S_RegisterSfx \"stop1\" -> 2\n");
}

TEST_F(UIWidgetTest, ShowAndHideCommandsAreJoinedByABlankAndEndInALineFeed) {
    UIWidget *w = Make(nullptr, 0, 0, 10, 10);
    // Repeated Events add to the commands instead of replacing them. Each one ends in a single
    // line feed: "echo done\n" brings its own and gets no second one.
    Send(w, "showcommand", {"set", "x 1"});
    Send(w, "showcommand", {"echo done\n"});
    Send(w, "hidecommand", {"vstr", "back"});
    h().Clear();
    w->RunShowCommands();
    w->RunHideCommands();
    EXPECT_EQ(h().TakeCommands(), "set x 1\necho done\nvstr back\n");
}

TEST_F(UIWidgetTest, DisableHidesAtTheNextScheduledRunEnableAtOnce) {
    UIWidget *parent = Make(nullptr, 0, 0, 10, 10);
    UIWidget *child = Make(parent, 0, 0, 5, 5);
    // The child was sent nothing: its state follows the parent's. Being disabled shows at once,
    // while hiding waits until the scheduled events run.
    Send(parent, "disable");
    EXPECT_FALSE(parent->IsEnabled());
    EXPECT_FALSE(child->IsEnabled());
    EXPECT_TRUE(parent->IsVisible());
    RunScheduledEvents();
    EXPECT_FALSE(parent->IsVisible());
    EXPECT_FALSE(child->IsVisible());
    Send(parent, "enable");
    EXPECT_TRUE(child->IsVisible());
    EXPECT_TRUE(child->IsEnabled());
}

TEST_F(UIWidgetTest, LayersSortStablyAndRaiseKeepsThem) {
    UIWidget *root = Make(nullptr, 0, 0, 100, 100);
    UIWidget *a = Make(root, 0, 0, 1, 1);
    UIWidget *b = Make(root, 0, 0, 1, 1);
    UIWidget *back = new UIWidget;
    // Set before SetupFrame, so the widget goes behind a and b although it is added after them.
    back->flags |= WF_KEEP_BEHIND;
    back->SetupFrame(root, 0, 0, 1, 1, -1, "verdana-12");
    EXPECT_EQ(root->ChildHead(), back);
    EXPECT_EQ(root->ChildAfter(back), a);
    EXPECT_EQ(root->ChildAfter(a), b);
    a->Raise();
    EXPECT_EQ(root->ChildAfter(b), a);
    back->Raise();
    EXPECT_EQ(root->ChildHead(), back);  // re-sorted to the back
    // Moves b into the back layer behind the widget already there, so the order from the back is
    // now back, b, a.
    b->SetKeepBehind(true);
    EXPECT_EQ(root->ChildAfter(back), b);
    // The widget asked is left out of the search: a is on top itself and gets b, the next one
    // down.
    EXPECT_EQ(a->TopmostSibling(), b);
    EXPECT_EQ(b->TopmostSibling(), a);
    a->SetName("n");
    back->SetName("n");
    EXPECT_EQ(b->FindSibling("n"), a);  // from the top down
    // A widget isn't its own child, so removal is refused and the neighbour lookup gives null.
    EXPECT_FALSE(root->RemoveChild(root));
    EXPECT_EQ(root->ChildBefore(root), nullptr);
}

TEST_F(UIWidgetTest, DestructionDeletesChildrenFirstLastFirst) {
    Notes().clear();
    UIWidget *parent = Make(nullptr, 0, 0, 10, 10);
    UIWidget *c1 = Make(parent, 0, 0, 1, 1);
    UIWidget *c2 = Make(parent, 0, 0, 1, 1);
    NoteReceiver rp, r1, r2;
    rp.tag = "parent";
    r1.tag = "c1";
    r2.tag = "c2";
    parent->Link(&rp, EV_Widget_Destroyed, EV_WidgetTest_Note);
    c1->Link(&r1, EV_Widget_Destroyed, EV_WidgetTest_Note);
    c2->Link(&r2, EV_Widget_Destroyed, EV_WidgetTest_Note);
    // Counted once the tree is built. Only the parent is a direct child of the window manager, so
    // deleting all three widgets lowers the count by one.
    int before = uiWindowManager.NumChildren();
    delete parent;
    EXPECT_EQ(Notes(), "c2;c1;parent;");
    EXPECT_EQ(uiWindowManager.NumChildren(), before - 1);
}

TEST_F(UIWidgetTest, SlideFromLeftReachesHomeAndPlaysTheStopSoundOnce) {
    // At 10 s, and across the client clock's wrap past INT_MAX (after 24.8 days).
    for (int start : {10000, INT_MAX - 300}) {
        // From the second start the clock is still 50 ms short of INT_MAX after the first frame
        // and 200 ms past it after the second, so the elapsed time has to come out right across
        // the wrap.
        SCOPED_TRACE(start);
        h().sounds.clear();
        UIWidget *w = Make(nullptr, 50, 20, 100, 30);
        Send(w, "direction", {"from_left", "0.5"});
        Send(w, "stopsound", {"slide_stop"});
        // The clock is set and copied into the frame state before StartMotion, so the slide is
        // timed from this start and not from the time the last round left behind.
        h().SetTime(start);
        h().FillFrameState();
        w->StartMotion(false);
        EXPECT_FLOAT_EQ(w->GetFrame().x, -100);  // -(parent child origin 0 + width)
        h().Frame(250);
        EXPECT_NEAR(w->GetFrame().x, -25, 0.01);  // (100 + 50) x 0.5 - 100 (seconds in single precision)
        h().Frame(250);
        EXPECT_FLOAT_EQ(w->GetFrame().x, 50);
        EXPECT_EQ(w->motionDirection, MOTION_NONE);
        // One frame beyond the end, to show that a finished slide doesn't play its sound again.
        h().Frame(250);
        EXPECT_EQ(h().sounds, std::vector<std::string>{"slide_stop"});
    }
}

TEST_F(UIWidgetTest, SlideFormulasOfTheOtherDirections) {
    struct Case {
        const char *direction;
        float startX, startY, midX, midY;
    };
    // Frame (50, 20, 100, 30) on 640 x 480, half-way at t = 0.5.
    const Case cases[] = {
        {"from_right", 640, 20, 345, 20},
        {"from_bottom", 50, 480, 50, 250},
        {"from_top", 50, -30, 50, -5},  // B = 0 + 30: (30 + 20) x 0.5 - 30
    };
    for (const Case &c : cases) {
        UIWidget *w = Make(nullptr, 50, 20, 100, 30);
        Send(w, "direction", {c.direction, "1"});
        h().SetTime(0);
        h().FillFrameState();
        w->StartMotion(false);
        EXPECT_FLOAT_EQ(w->GetFrame().x, c.startX) << c.direction;
        EXPECT_FLOAT_EQ(w->GetFrame().y, c.startY) << c.direction;
        h().SetTime(500);
        h().FillFrameState();
        w->UpdateMotion();
        EXPECT_FLOAT_EQ(w->GetFrame().x, c.midX) << c.direction;
        EXPECT_FLOAT_EQ(w->GetFrame().y, c.midY) << c.direction;
        w->StartMotion(true);  // going out ends at the start position
        // The way out began at 500 and lasts one second, so 1500 is exactly its end.
        h().SetTime(1500);
        h().FillFrameState();
        w->UpdateMotion();
        EXPECT_FLOAT_EQ(w->GetFrame().x, c.startX) << c.direction;
        EXPECT_FLOAT_EQ(w->GetFrame().y, c.startY) << c.direction;
        delete w;
    }
}

TEST_F(UIWidgetTest, ASlideWithoutATimeEndsAtOnce) {
    UIWidget *w = Make(nullptr, 50, 20, 100, 30);
    Send(w, "direction", {"from_right"});
    h().FillFrameState();
    w->StartMotion(false);
    // A frame in which no time passes is enough: with no duration given, the widget goes straight
    // to its end position, home on the way in and 640 on the way out.
    h().Frame(0);
    EXPECT_FLOAT_EQ(w->GetFrame().x, 50);
    EXPECT_EQ(w->motionDirection, MOTION_NONE);
    w->StartMotion(true);
    h().Frame(0);
    EXPECT_FLOAT_EQ(w->GetFrame().x, 640);
}

TEST_F(UIWidgetTest, FadeOutWithoutDirectionPlaysNoSound) {
    UIWidget *w = Make(nullptr, 0, 0, 10, 10);
    Send(w, "fadein", {"1"});
    Send(w, "stopsound", {"never"});
    h().FillFrameState();
    w->StartMotion(true);
    h().Frame(500);
    EXPECT_FLOAT_EQ(w->alpha, 0.5f);
    // The time is now 1100 ms of a 1000 ms fade, and alpha stops at 0 instead of going below it.
    h().Frame(600);
    EXPECT_FLOAT_EQ(w->alpha, 0);
    EXPECT_TRUE(h().sounds.empty());
}

// Subclasses build their children in OnFrameSetup, which runs again at every show and slide end:
// built once, re-placed after.
class FrameSetupWidget : public UIWidget {
    CLASS_PROTOTYPE(FrameSetupWidget);

public:
    UIWidget *part = nullptr;
    int setups = 0;
    // The part is created under this widget on the first run and kept. The placing below is done
    // on every run from the current frame, so it follows a width that changed in between.
    void OnFrameSetup() override {
        setups++;
        if (!part) {
            part = new UIWidget;
            part->SetupFrame(this, 0, 0, 5, 5, -1, "verdana-12");
        }
        part->MoveResize({frame.width - 5, 0, 5, 5});
    }
};

CLASS_DECLARATION(UIWidget, FrameSetupWidget, nullptr){
    {nullptr, nullptr},
};

TEST_F(UIWidgetTest, FrameSetupRerunsAtShowAndSlideEnd) {
    auto *w = Make<FrameSetupWidget>(nullptr, 0, 0, 40, 10);
    h().FillFrameState();
    w->StartMotion(false);  // no direction: set up again at once
    Send(w, "direction", {"from_top", "0.1"});
    w->MoveResize({0, 0, 60, 10});
    w->StartMotion(false);
    h().Frame(200);
    // One setup each from Make, the show without a direction and the end of the slide, since 200
    // ms outlasts its 0.1 s. MoveResize adds none, so the part reaches 60 - 5 = 55 through the
    // setup at the slide's end.
    EXPECT_EQ(w->setups, 3);
    EXPECT_EQ(w->NumChildren(), 1);
    EXPECT_FLOAT_EQ(w->part->GetFrame().x, 55);
}

}  // namespace
}  // namespace uilib_test
