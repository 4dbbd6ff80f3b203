// Popup menus (size, placement at the screen edges, item bands, highlight and submenus, choosing
// closes the chain first) and the pull-down bar with its container (menus from Events, title
// widths and hits, press, drag and release).
#include "uilib_test_fixture.h"

#include "uilib/ui_pulldown_menu.h"

namespace uilib_test {
namespace {

// Takes no arguments. An item can reach it by its name as a string or by the Event itself, and
// both ways are tested.
Event EV_MenuTest_Chosen("menutest_chosen", -1, nullptr, nullptr, "Notes a chosen event item.");

class ChoiceRecorder : public Listener {
    CLASS_PROTOTYPE(ChoiceRecorder);

public:
    // Counts up over the whole test and is not reset.
    int chosen = 0;
    void Chosen(Event *) { chosen++; }
};

CLASS_DECLARATION(Listener, ChoiceRecorder, nullptr){
    {&EV_MenuTest_Chosen, &ChoiceRecorder::Chosen},
    {nullptr, nullptr},
};

// Popups are direct children of the window manager, submenus included, so one pass over its
// children finds them all. A popup that was refused by Show is not among them, and derived classes
// count as well.
int CountPopups() {
    int n = 0;
    for (int i = 1; i <= uiWindowManager.NumChildren(); i++)
        if (ClassRecordDerivesFrom(&UIPopupMenu::classRecord, uiWindowManager.ChildAt(i)->GetClassRecord())) n++;
    return n;
}

class PopupTest : public UiTest {
protected:
    // Harness font: 8 pixels a character, 16 high.
    UIPopupMenuItem a{"1234567", POPUP_ITEM_COMMAND, "first"};         // 56 wide
    // The widest item, and so the one that sets the popup's width. Its command already ends in a
    // newline while the first does not, which lets the tests check that one is added only where it
    // is missing.
    UIPopupMenuItem b{"1234567890", POPUP_ITEM_COMMAND, "second\n"};   // 80 wide
    UIPopupMenuItem sep{"", POPUP_ITEM_SEPARATOR};
    UIPopupItemList list;
    ChoiceRecorder target;
    void SetUp() override {
        // The base set-up runs first, before the list is filled. Positions in the list count from
        // 1: a, b, then the separator.
        UiTest::SetUp();
        list.Append(&a);
        list.Append(&b);
        list.Append(&sep);
    }
};

TEST_F(PopupTest, ItemKindKeywordsAreCaseSensitive) {
    struct Case {
        const char *word;
        UIPopupItemKind kind;
    } cases[] = {{"command", POPUP_ITEM_COMMAND}, {"cvar", POPUP_ITEM_CVAR}, {"event_string", POPUP_ITEM_EVENT_NAME},
                 {"separator", POPUP_ITEM_SEPARATOR}, {"Command", POPUP_ITEM_NONE}, {"submenu", POPUP_ITEM_NONE},
                 {"", POPUP_ITEM_NONE}};
    // Words that are not known give POPUP_ITEM_NONE. "submenu" is among them: such an item is made
    // by handing its constructor a list.
    for (const Case &c : cases) EXPECT_EQ(UI_PopupItemKindOf(c.word), c.kind) << c.word;
}

TEST_F(PopupTest, SizeBandsAndSeparatorLine) {
    auto *popup = new UIPopupMenu;
    // With true the popup goes below the anchor, so y is 100 + 20. The last argument of -1 leaves
    // the width to the items: 80 for the widest plus 24.
    popup->Show(&list, &target, {100, 100, 50, 20}, true, -1);
    EXPECT_FLOAT_EQ(popup->GetFrame().x, 100);
    EXPECT_FLOAT_EQ(popup->GetFrame().y, 120);
    EXPECT_FLOAT_EQ(popup->GetFrame().width, 104);
    // Three items of 16 each. The bands start 4 pixels down, at 4, 20 and 36, so the frame's
    // bottom edge cuts the last one short at 48.
    EXPECT_FLOAT_EQ(popup->GetFrame().height, 48);
    struct Case {
        float x, y;
        int index;
    } cases[] = {{10, 3, -1}, {10, 4, 1}, {10, 19, 1}, {10, 20, 2}, {10, 36, 3}, {10, 47, 3}, {1, 10, -1}, {102, 10, -1}};
    // Points in the margins give -1, the separator is hit like any other item, and each band
    // includes its first pixel but not the first of the next: 19 is still item 1, 20 is item 2.
    for (const Case &c : cases) EXPECT_EQ(popup->IndexAt({c.x, c.y}), c.index) << c.x << " " << c.y;
    h().Clear();
    uiWindowManager.DrawAll();
    // The separator's line is inset 8 pixels on both sides: 104 - 16 is 88.
    EXPECT_NE(h().Take().find("RE_FillRectBlended 8.000 40.000 88.000 1.000"), std::string::npos);
    delete popup;
}

// The popup measures 104 by 48. At x 600 it would reach 704, past the right edge, so it is laid
// leftwards from the anchor; at y 450 under a 20 high title it would reach 518, past the bottom,
// so it goes above. Beside the anchor the tops line up when there is room and the bottoms when
// there is not.
TEST_F(PopupTest, PlacementFlipsAtTheScreenEdges) {
    struct Case {
        UIFrameRect anchor;
        bool below;
        float x, y;
    } cases[] = {
        {{600, 0, 30, 20}, true, 630 - 104, 20},   // right edge meets the title's right edge
        {{50, 0, 30, 20}, true, 50, 20},
        {{10, 0, 30, 20}, false, 40, 0},
        {{600, 0, 30, 20}, false, 600 - 104, 0},   // beside: its right edge meets the anchor's left
        {{100, 450, 30, 20}, true, 100, 450 - 48}, // above the title
        {{100, 470, 30, 5}, false, 130, 475 - 48}, // bottom-aligned with the anchor
        {{100, 20, 30, 5}, false, 130, 20},
        {{60, 440, 30, 10}, true, 60, 440 - 48},
    };
    for (const Case &c : cases) {
        auto *popup = new UIPopupMenu;
        popup->Show(&list, &target, c.anchor, c.below, -1);
        EXPECT_FLOAT_EQ(popup->GetFrame().x, c.x) << c.anchor.x << " " << c.anchor.y;
        EXPECT_FLOAT_EQ(popup->GetFrame().y, c.y) << c.anchor.x << " " << c.anchor.y;
        // Nothing is chosen here, so the popup would stay open and has to be deleted by hand.
        delete popup;
    }
    // Too wide for the anchor's left: against the screen's right edge, never below 0.
    auto *popup = new UIPopupMenu;
    // A width of 700 is asked for in place of the items' own, more than the screen has, so lining
    // up the right edges would give a negative x.
    popup->Show(&list, &target, {20, 0, 30, 20}, true, 700);
    EXPECT_FLOAT_EQ(popup->GetFrame().x, 0);
    delete popup;
}

TEST_F(PopupTest, NotShownWithoutItemsTargetOrWidth) {
    UIPopupItemList empty;
    UIPopupItemList onlySeparator;
    // A separator has no text, so a list of nothing else has no width to show.
    onlySeparator.Append(&sep);
    auto *p1 = new UIPopupMenu;
    p1->Show(&empty, &target, {0, 0, 10, 10}, true, -1);
    auto *p2 = new UIPopupMenu;
    p2->Show(&list, nullptr, {0, 0, 10, 10}, true, -1);
    auto *p3 = new UIPopupMenu;
    p3->Show(&onlySeparator, &target, {0, 0, 10, 10}, true, -1);
    EXPECT_EQ(CountPopups(), 0);
    // A popup that Show turned down was not handed to the window manager and is still the caller's
    // to delete.
    delete p1;
    delete p2;
    delete p3;
}

TEST_F(PopupTest, SubmenuOpensByHighlightAndChoosingClosesTheChainFirst) {
    UIPopupMenuItem inner{"inner", POPUP_ITEM_COMMAND, "say hi"};
    UIPopupItemList innerList;
    innerList.Append(&inner);
    // Built from a list instead of a kind and a command, which makes it a submenu item.
    UIPopupMenuItem sub{"more", &innerList};
    UIPopupItemList rootList;
    rootList.Append(&a);
    rootList.Append(&sub);
    auto *root = new UIPopupMenu;
    root->Show(&rootList, &target, {10, 10, 40, 20}, true, -1);
    // Highlighting is enough to open the submenu; no click is involved.
    root->HighlightItem(2);
    ASSERT_EQ(root->openSubmenuIndex, 2);
    UIPopupMenu *child = root->childPopup.Get();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentPopup.Get(), root);
    // 20 inside the parent's right edge, 4 above the bottom of the submenu row.
    EXPECT_FLOAT_EQ(child->GetFrame().x, 10 + root->GetFrame().width - 20);
    // The root stands at y 30, so its second row covers 50 to 66, and 66 - 4 is 62.
    EXPECT_FLOAT_EQ(child->GetFrame().y, 30 + 32);
    // The same highlight keeps it; another row closes it.
    root->HighlightItem(2);
    EXPECT_EQ(root->childPopup.Get(), child);
    root->HighlightItem(1);
    EXPECT_EQ(root->openSubmenuIndex, -1);
    // The submenu has left the window manager by the time HighlightItem returns.
    EXPECT_EQ(CountPopups(), 1);
    root->HighlightItem(2);
    // Fetched anew, because the earlier pointer belongs to the popup that was just closed.
    child = root->childPopup.Get();
    // A submenu item itself cannot be chosen.
    Event up(EV_Mouse_LeftUp);
    // The root's highlight is on the submenu row, so this release chooses nothing and both popups
    // stay open.
    root->OnMouseUp(new Event(up));
    EXPECT_EQ(CountPopups(), 2);
    child->HighlightItem(1);
    std::string at;
    // Replaces the command hook with one that logs how many popups exist at the moment the command
    // is queued; counting after the release could not show the order.
    uiImports.Cbuf_AddText = [](const char *text) {
        Harness::Get().Log(std::string("queued ") + text + " popups " + std::to_string(CountPopups()));
    };
    h().Clear();
    child->OnMouseUp(new Event(up));
    // A count of 0 means that both the child and its root were gone before the command ran. The
    // line break comes from the newline added to "say hi".
    EXPECT_EQ(h().Take({"queued"}), "queued say hi\n popups 0\n");
}

TEST_F(PopupTest, ChoosingRunsEachKindAndAddsMissingNewlines) {
    UIPopupMenuItem named{"n", POPUP_ITEM_EVENT_NAME, "menutest_chosen"};
    UIPopupMenuItem event{"e", EV_MenuTest_Chosen};
    UIPopupMenuItem cvar{"c", POPUP_ITEM_CVAR, "set x 1"};
    UIPopupMenuItem none{"z", POPUP_ITEM_NONE};
    // Runs the items directly, without a popup. The cvar item is queued as command text like the
    // others, the item of kind NONE does nothing, and the two event items account for the count of
    // 2.
    for (UIPopupMenuItem *item : {&a, &b, &named, &event, &cvar, &none}) UI_RunPopupItem(*item, &target);
    EXPECT_EQ(h().TakeCommands(), "first\nsecond\nset x 1\n");
    EXPECT_EQ(target.chosen, 2);
}

TEST_F(PopupTest, ChoosingWithATargetGoneRunsNoEvent) {
    UIPopupMenuItem event{"e", EV_MenuTest_Chosen};
    UIPopupItemList l;
    l.Append(&event);
    auto *gone = new ChoiceRecorder;
    auto *popup = new UIPopupMenu;
    popup->Show(&l, gone, {0, 0, 10, 10}, true, -1);
    // The target goes while the popup is still open, so the popup must notice that and not send to
    // a freed object.
    delete gone;
    popup->HighlightItem(1);
    popup->OnMouseUp(new Event(EV_Mouse_LeftUp));
    // The menu closes as usual even though there was nobody to send the event to, so the test has
    // nothing left to delete.
    EXPECT_EQ(CountPopups(), 0);
}

class PulldownTest : public UiTest {
protected:
    UIPulldownMenuContainer *Container() {
        auto *c = new UIPulldownMenuContainer;
        c->SetupFrame(nullptr, 0, 0, 640, 40, -1, "verdana-12");
        // The arguments are the menu's title, the item's text, the kind keyword and what to run. A
        // title seen before gets the item added to its menu, so File ends up with two and Edit
        // with one.
        Send(c, "addpopup", {"File", "Open", "command", "open"});
        Send(c, "addpopup", {"File", "Quit", "command", "quit\n"});
        Send(c, "addpopup", {"Edit", "Copy", "cvar", "set copied 1"});
        return c;
    }
};

TEST_F(PulldownTest, ContainerBuildsMenusInOrder) {
    auto *c = new UIPulldownMenuContainer;
    c->SetupFrame(nullptr, 0, 0, 640, 40, -1, "verdana-12");
    // Sent before any item has created File, so there is no menu to colour yet. The same event is
    // repeated further down, once the menu exists.
    Send(c, "popup_fgcolor", {"File", "1", "0", "0", "1"});
    Send(c, "addpopup", {"File", "Open", "command", "open"});
    Send(c, "addpopup", {"File", "Quit", "command", "quit"});
    Send(c, "addpopup", {"Edit", "Copy", "cvar", "x"});
    UIPulldownMenu *bar = c->menuBar.Get();
    ASSERT_EQ(bar->menus.NumObjects(), 2);
    EXPECT_EQ(bar->menus.ObjectAt(1)->name, "File");
    EXPECT_EQ(bar->menus.ObjectAt(1)->items.NumObjects(), 2);
    EXPECT_EQ(bar->menus.ObjectAt(2)->items.NumObjects(), 1);
    // A colour for a menu not yet named was dropped.
    EXPECT_FLOAT_EQ(bar->menus.ObjectAt(1)->popupForegroundColor.g, 1);
    Send(c, "popup_fgcolor", {"File", "1", "0", "0", "1"});
    EXPECT_FLOAT_EQ(bar->menus.ObjectAt(1)->popupForegroundColor.g, 0);
    // Bar: the container's width when the bar was made (before its frame), font height + 4 high.
    EXPECT_FLOAT_EQ(bar->GetFrame().width, 100);
    EXPECT_FLOAT_EQ(bar->GetFrame().height, 20);
    // "File" is 32 wide: 40 with the margins; the next title is hit from x 42.
    EXPECT_FLOAT_EQ(bar->TitleWidth(bar->menus.ObjectAt(1)), 40);
    UIFrameRect anchor;
    // Titles start 2 pixels in, so x 1 hits none and gives 0. File takes 2 to 41, and x 42 already
    // belongs to Edit.
    EXPECT_EQ(bar->TitleAt({1, 5}, &anchor), 0);
    EXPECT_EQ(bar->TitleAt({41, 5}, &anchor), 1);
    EXPECT_EQ(bar->TitleAt({42, 5}, &anchor), 2);
    // TitleAt also fills in the rectangle of the title it hit, which is as high as the bar.
    EXPECT_FLOAT_EQ(anchor.x, 42);
    EXPECT_FLOAT_EQ(anchor.height, 20);
    delete c;
}

TEST_F(PulldownTest, HighlightColourEventsOfBothClassesGiveTheSameRed) {
    UIPulldownMenuContainer *c = Container();
    // The container's event is given all four components, while the bar's further down gets three
    // and has to supply the alpha of 1 itself.
    Send(c, "highlight_bgcolor", {"1", "0", "0", "1"});
    UIColorRGBA fromContainer = c->menuBar->highlightFillColor;
    // Cleared in between, so the second reading cannot pass on the red left by the first.
    c->menuBar->highlightFillColor = UIColorBlack;
    Send(c->menuBar.Get(), "highlight_bgcolor", {"1", "0", "0"});
    UIColorRGBA fromBar = c->menuBar->highlightFillColor;
    for (const UIColorRGBA &col : {fromContainer, fromBar}) {
        EXPECT_FLOAT_EQ(col.r, 1);
        EXPECT_FLOAT_EQ(col.g, 0);
        EXPECT_FLOAT_EQ(col.a, 1);
    }
}

TEST_F(PulldownTest, PressDragAndReleaseChoosesAnItem) {
    UIPulldownMenuContainer *c = Container();
    UIPulldownMenu *bar = c->menuBar.Get();
    h().SetMouse(10, 5, 1);
    h().Frame();
    // The press alone opens the menu; the release is what chooses. Its popup starts at the title's
    // left edge, 2, and at the bar's bottom, 20.
    ASSERT_EQ(bar->openMenuIndex, 1);
    UIPopupMenu *popup = bar->openPopup.Get();
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->GetFrame().x, 2);
    EXPECT_FLOAT_EQ(popup->GetFrame().y, 20);
    // The bar keeps the mouse while the button is down, so moves over the popup go through the
    // bar, which passes the highlight on.
    EXPECT_EQ(uiWindowManager.CapturedWidget(), bar);
    // Onto the next title: the first popup goes, the second opens.
    h().SetMouse(50, 5, 1);
    h().Frame();
    EXPECT_EQ(bar->openMenuIndex, 2);
    // Switching titles must replace the popup, not stack a second one.
    EXPECT_EQ(CountPopups(), 1);
    // Back to File, down onto Quit (popup y 20: items at 24..40 and 40..56), release.
    h().SetMouse(10, 5, 1);
    h().Frame();
    h().SetMouse(20, 45, 1);
    h().Frame();
    EXPECT_EQ(bar->openPopup->highlightedIndex, 2);
    h().SetMouse(20, 45, 0);
    h().Frame();
    // "quit\n" was given with its newline and must not get a second one.
    EXPECT_EQ(h().TakeCommands(), "quit\n");
    EXPECT_EQ(bar->openMenuIndex, -1);
    EXPECT_EQ(CountPopups(), 0);
    // Capture has to end with the release, or later clicks elsewhere would still go to the bar.
    EXPECT_EQ(uiWindowManager.CapturedWidget(), nullptr);
    // Releasing over the bar closes without running anything.
    h().SetMouse(10, 5, 1);
    h().Frame();
    // The release is on the title itself, where no popup item is under the mouse.
    h().SetMouse(10, 5, 0);
    h().Frame();
    EXPECT_EQ(h().TakeCommands(), "");
    EXPECT_EQ(bar->openMenuIndex, -1);
    EXPECT_EQ(CountPopups(), 0);
}

// An item naming an Event every Listener answers (removal) is refused as a layout line is: run,
// it would free the bar inside its own release handler.
TEST_F(PulldownTest, AnItemThatWouldRemoveTheContainerIsRefused) {
    for (const char *name : {"immediateremove", "remove"}) {
        UIPulldownMenuContainer *c = Container();
        // Turns false once the container is deleted, which can be checked without touching the
        // container itself.
        WatchRef<UIWidget> alive(c);
        Send(c, "addpopup", {"File", "Close", "event_string", name});
        h().SetMouse(10, 5, 1);
        h().Frame();
        h().SetMouse(20, 61, 1);  // the third item, 56..72
        h().Frame();
        ASSERT_EQ(c->menuBar->openPopup->highlightedIndex, 3) << name;
        // Discards earlier prints, so the comparison below sees only what the release causes.
        h().TakePrints();
        h().SetMouse(20, 61, 0);
        h().Frame();
        // A second frame, so that a removal put off until after the release would show up as well.
        h().Frame();
        EXPECT_TRUE(alive) << name;
        EXPECT_EQ(h().TakePrints(), std::string("UI: popup item Event '") + name + "' refused\n");
        // Refusing the event does not keep the menu open.
        EXPECT_EQ(CountPopups(), 0);
        delete c;
    }
}

TEST_F(PulldownTest, DeletingTheContainerWithAMenuOpenLeavesNoPopup) {
    UIPulldownMenuContainer *c = Container();
    h().SetMouse(10, 5, 1);
    h().Frame();
    ASSERT_EQ(CountPopups(), 1);
    // The popup is a child of the window manager, not of the container, so it does not go with the
    // container's children and has to be closed on purpose.
    delete c;
    EXPECT_EQ(CountPopups(), 0);
    // The button is still down when the bar goes away. This release checks that nothing tries to
    // deliver it to the deleted bar.
    h().SetMouse(10, 5, 0);
    h().Frame();
}

}  // namespace
}  // namespace uilib_test
