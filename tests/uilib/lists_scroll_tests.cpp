// The vertical scroll bar: clamping and its signal, thumb size and place, part hits, the held
// repetition through scheduled Events, the thumb drag with its snap back, and short bars.
#include "uilib_test_fixture.h"

#include "uilib/ui_vert_scroll.h"

namespace uilib_test {
namespace {

Event EV_ScrollTest_Moved("scrolltest_moved", -1, "i", "top", "Notes a new top item.");

class TopRecorder : public Listener {
    CLASS_PROTOTYPE(TopRecorder);

public:
    std::vector<int> tops;
    void Moved(Event *ev) { tops.push_back(ev->GetInteger(1)); }
};

CLASS_DECLARATION(Listener, TopRecorder, nullptr){
    {&EV_ScrollTest_Moved, &TopRecorder::Moved},
    {nullptr, nullptr},
};

class ScrollTest : public UiTest {
protected:
    // A bar at (100, 50) of the given height holding items with the page size.
    UIVertScroll *Bar(int items, int page, float height = 132) {
        UIVertScroll *bar = Make<UIVertScroll>(nullptr, 100, 50, 16, height);
        bar->itemCount = items;
        bar->pageSize = page;
        bar->Link(&recorder, EV_Scrollbar_Positioned, EV_ScrollTest_Moved);
        return bar;
    }
    TopRecorder recorder;
};

TEST_F(ScrollTest, SetTopItemClampsAndSignalsOnlyChanges) {
    UIVertScroll *bar = Bar(20, 10);
    struct Case {
        int request, top;
        bool changed;
    } cases[] = {{5, 5, true}, {5, 5, false}, {-3, 0, true}, {-1, 0, false}, {99, 10, true}, {11, 10, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(bar->SetTopItem(c.request), c.changed) << c.request;
        EXPECT_EQ(bar->topItem, c.top) << c.request;
    }
    EXPECT_EQ(recorder.tops, (std::vector<int>{5, 0, 10}));
    // Nothing to scroll: always 0.
    bar->itemCount = 4;
    bar->topItem = 0;
    EXPECT_FALSE(bar->SetTopItem(3));
    // A direct write by the owner is neither clamped nor signalled.
    bar->topItem = 50;
    EXPECT_EQ(recorder.tops.size(), 3u);
}

TEST_F(ScrollTest, ThumbSizeAndPlaceFollowTheRange) {
    struct Case {
        int items, page, top;
        float thumbTop, thumbHeight;  // drawn thumb: thumbRect + 1 above, - 2 in height
    } cases[] = {
        {100, 10, 45, 61, 10},        // track 100: a 10 px thumb from y 61 to 71
        {10000, 10, 9990, 110, 6},    // raised to 6 px and pulled back to end at the track's end
        {10000, 10, 0, 16, 6},
    };
    for (const Case &c : cases) {
        UIVertScroll *bar = Bar(c.items, c.page);
        bar->topItem = c.top;
        uiWindowManager.DrawAll();
        EXPECT_FLOAT_EQ(bar->thumbRect.y + 1, c.thumbTop) << c.items << " " << c.top;
        EXPECT_FLOAT_EQ(bar->thumbRect.height - 2, c.thumbHeight) << c.items << " " << c.top;
        EXPECT_FLOAT_EQ(bar->thumbRect.width, 14);
        delete bar;
    }
}

TEST_F(ScrollTest, NothingToScrollDrawsDisabledArrowsAndIgnoresPresses) {
    UIVertScroll *bar = Bar(5, 10);
    h().Clear();
    uiWindowManager.DrawAll();
    std::string draw = h().Take();
    // Glyphs in the dark shade (0.5 of the grey background), no thumb fill.
    EXPECT_NE(draw.find("RE_SetDrawColor 0.500 0.500 0.500 1.000"), std::string::npos);
    EXPECT_FLOAT_EQ(bar->thumbRect.height, 0);
    h().Press(108, 55);
    EXPECT_EQ(bar->pressedPart, SCROLLPART_NONE);
    EXPECT_EQ(bar->topItem, 0);
}

TEST_F(ScrollTest, HeldDownArrowStepsAtOnceThenAfterTwoTenthsThenEveryTenth) {
    UIVertScroll *bar = Bar(20, 10);
    uiWindowManager.DrawAll();
    h().SetMouse(108, 50 + 132 - 4, 1);
    h().Frame(0);  // the press schedules the first step, which runs in the same frame's pass
    EXPECT_EQ(bar->pressedPart, SCROLLPART_DOWN_ARROW);
    EXPECT_EQ(recorder.tops, (std::vector<int>{1}));
    EXPECT_EQ(uiWindowManager.CapturedWidget(), bar);
    h().Frame(190);
    EXPECT_EQ(recorder.tops.size(), 1u);
    h().Frame(10);  // 0.2 s
    EXPECT_EQ(recorder.tops.size(), 2u);
    for (int i = 0; i < 20; i++) h().Frame(100);
    EXPECT_EQ(recorder.tops, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(bar->HasPendingEvent(EV_Scrollbar_Scroll));
    h().SetMouse(108, 50 + 132 - 4, 0);
    h().Frame();
    EXPECT_EQ(bar->pressedPart, SCROLLPART_NONE);
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
}

TEST_F(ScrollTest, PartHitsAndRates) {
    struct Case {
        float y;
        UIScrollPart part;
        int top;  // after the first step from top item 40
    } cases[] = {
        {5, SCROLLPART_UP_ARROW, 39},
        {130, SCROLLPART_DOWN_ARROW, 41},
        {30, SCROLLPART_PAGE_UP, 30},
        {65, SCROLLPART_THUMB, 40},
        {100, SCROLLPART_PAGE_DOWN, 50},
    };
    for (const Case &c : cases) {
        UIVertScroll *bar = Bar(100, 10);
        bar->topItem = 40;  // thumb drawn at y 56..66, hit 55..67
        uiWindowManager.DrawAll();
        h().SetMouse(108, 50 + static_cast<int>(c.y), 1);
        h().Frame(0);
        EXPECT_EQ(bar->pressedPart, c.part) << c.y;
        EXPECT_EQ(bar->topItem, c.top) << c.y;
        h().SetMouse(108, 50 + static_cast<int>(c.y), 0);
        h().Frame(0);
        delete bar;
    }
}

TEST_F(ScrollTest, ThumbDragFollowsAndSnapsBackBeyondTwentyFourPixelsAside) {
    UIVertScroll *bar = Bar(100, 10);
    bar->topItem = 45;
    uiWindowManager.DrawAll();
    h().SetMouse(108, 50 + 65, 1);  // item 49 under the mouse: offset -4
    h().Frame();
    ASSERT_EQ(bar->pressedPart, SCROLLPART_THUMB);
    h().SetMouse(108, 50 + 86, 1);  // item 70
    h().Frame();
    EXPECT_EQ(bar->topItem, 66);
    h().SetMouse(100 + 16 + 25, 50 + 86, 1);
    h().Frame();
    EXPECT_EQ(bar->topItem, 45);
    h().SetMouse(100 + 16 + 24, 50 + 96, 1);  // back within reach: item 80
    h().Frame();
    EXPECT_EQ(bar->topItem, 76);
    h().SetMouse(108, 50 + 96, 0);
    h().Frame();
    EXPECT_EQ(bar->pressedPart, SCROLLPART_NONE);
}

TEST_F(ScrollTest, ShortBarHasNoThumbAndIgnoresTrackPresses) {
    for (float height : {32.0f, 20.0f, 0.0f}) {
        UIVertScroll *bar = Bar(100, 10, height);
        uiWindowManager.DrawAll();
        EXPECT_FLOAT_EQ(bar->thumbRect.height, 0) << height;
        EXPECT_EQ(bar->ItemAtY(10), 0);
        h().SetMouse(108, 50 + static_cast<int>(height / 2), 1);
        h().Frame(0);
        EXPECT_NE(bar->pressedPart, SCROLLPART_THUMB);
        h().SetMouse(108, 50, 0);
        h().Frame(0);
        delete bar;
    }
}

TEST_F(ScrollTest, AttachToParentPlacesOnceThenMoves) {
    UIWidget *owner = Make(nullptr, 10, 10, 200, 100);
    auto *bar = new UIVertScroll;
    bar->AttachToParent(owner);
    EXPECT_TRUE(bar->placed);
    EXPECT_EQ(bar->Parent(), owner);
    owner->SetSize(300, 150);
    bar->AttachToParent(owner);
    EXPECT_FLOAT_EQ(bar->GetFrame().x, 284);
    EXPECT_FLOAT_EQ(bar->GetFrame().height, 150);
    EXPECT_EQ(owner->NumChildren(), 1);
}

}  // namespace
}  // namespace uilib_test
