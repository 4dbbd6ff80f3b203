// List base and list box (first item, selection and its signal, the key table, clicks and double
// clicks, the linked cvar, removal, drawing) and the list control (header, columns, resizing,
// sorting with the selection kept, rows left to their owner).
#include "uilib_test_fixture.h"

#include "uilib/ui_list_box.h"
#include "uilib/ui_list_ctrl.h"
#include "uilib/ui_menu.h"

namespace uilib_test {
namespace {

// Both events carry the list index as their one integer argument. Two events are needed because
// the recorder must tell a selection from a double click by which handler runs.
Event EV_ListTest_Selected("listtest_selected", -1, "i", "index", "Notes a selection.");
Event EV_ListTest_Double("listtest_double", -1, "i", "index", "Notes a double click.");

class SelectionRecorder : public Listener {
    CLASS_PROTOTYPE(SelectionRecorder);

public:
    // Indices are kept in the order the signals arrive, and nothing here empties the vectors, so a
    // test clears them before a step whose signals it counts.
    std::vector<int> selected, doubled;
    void Selected(Event *ev) { selected.push_back(ev->GetInteger(1)); }
    void Double(Event *ev) { doubled.push_back(ev->GetInteger(1)); }
};

CLASS_DECLARATION(Listener, SelectionRecorder, nullptr){
    {&EV_ListTest_Selected, &SelectionRecorder::Selected},
    {&EV_ListTest_Double, &SelectionRecorder::Double},
    {nullptr, nullptr},
};

class ListBoxTest : public UiTest {
protected:
    // A list at (100, 100), 160 high: page 10 rows of the harness's 16-pixel font.
    UIListBox *Box(int lines) {
        // 160 pixels over 16 per line gives the page of 10 that the numbers in the tests below
        // rest on.
        UIListBox *box = Make<UIListBox>(nullptr, 100, 100, 200, 160);
        for (int i = 1; i <= lines; i++) box->AddItem(("line" + std::to_string(i)).c_str());
        // Linked only after the lines are in, so nothing that filling the list does can reach the
        // recorder.
        box->Link(&recorder, EV_ListBase_ItemSelected, EV_ListTest_Selected);
        box->Link(&recorder, EV_ListBase_ItemDoubleClicked, EV_ListTest_Double);
        return box;
    }
    SelectionRecorder recorder;
};

TEST_F(ListBoxTest, FirstAddItemSelectsSilently) {
    UIListBox *box = Make<UIListBox>(nullptr, 100, 100, 200, 160);
    box->Link(&recorder, EV_ListBase_ItemSelected, EV_ListTest_Selected);
    Send(box, "linkcvar", {"pick"});
    // Drops what creating and linking logged, so that the check for UI_SetCvar sees the two
    // additems alone.
    h().Clear();
    Send(box, "additem", {"alpha"});
    Send(box, "additem", {"beta"});
    EXPECT_EQ(box->selectedIndex, 1);
    EXPECT_TRUE(recorder.selected.empty());
    // The first line becomes selected without a write to the linked cvar and without a signal.
    EXPECT_EQ(h().Take({"UI_SetCvar"}), "");
    EXPECT_EQ(box->scrollBar->itemCount, 2);
    EXPECT_EQ(box->scrollBar->pageSize, 10);
    // Every request writes the cvar, also one that changes nothing.
    box->SelectItem(1);
    EXPECT_EQ(h().Take({"UI_SetCvar"}), "UI_SetCvar \"pick\" \"alpha\"\n");
    EXPECT_TRUE(recorder.selected.empty());
}

// With 25 lines and a page of 10, topItem counts the lines scrolled off above, so lines topItem +
// 1 to topItem + 10 show and topItem ends at 15. Page down first goes to the last visible line (3
// to 10) and only from there a page on (10 to 20, top 10); page up mirrors it (15 to 11, then 11
// to 1). The wheel moves topItem by 2 within 0 to 15 and leaves the selection alone.
TEST_F(ListBoxTest, KeyTable) {
    struct Case {
        int selected, top, key;
        int selectedAfter, topAfter;
        bool signal;
    } cases[] = {
        {1, 0, K_END, 25, 15, true},
        {25, 15, K_HOME, 1, 0, true},
        {3, 0, K_PGDN, 10, 0, true},
        {10, 0, K_PGDN, 20, 10, true},
        {15, 10, K_PGUP, 11, 10, true},
        {11, 10, K_PGUP, 1, 0, true},
        {5, 0, K_DOWNARROW, 6, 0, true},
        {5, 0, K_RIGHTARROW, 6, 0, true},
        {1, 0, K_UPARROW, 1, 0, false},
        {1, 0, K_LEFTARROW, 1, 0, false},
        {25, 15, K_DOWNARROW, 25, 15, false},
        {1, 0, K_MWHEELDOWN, 1, 2, false},
        {1, 15, K_MWHEELDOWN, 1, 15, false},
        {1, 1, K_MWHEELUP, 1, 0, false},
    };
    for (const Case &c : cases) {
        UIListBox *box = Box(25);
        // Both fields are written directly, which puts the list in the starting state without a
        // signal or a scroll of its own.
        box->selectedIndex = c.selected;
        box->scrollBar->topItem = c.top;
        EXPECT_TRUE(box->HandleKey(c.key, 0)) << c.key;
        EXPECT_EQ(box->selectedIndex, c.selectedAfter) << c.key << " from " << c.selected;
        EXPECT_EQ(box->scrollBar->topItem, c.topAfter) << c.key << " from " << c.selected;
        // One signal for a changed selection and none otherwise, so scrolling by wheel must stay
        // silent.
        EXPECT_EQ(recorder.selected.size(), c.signal ? 1u : 0u) << c.key << " from " << c.selected;
        // The recorder is shared by all cases; a signal left in it would be counted against the
        // next one.
        recorder.selected.clear();
        delete box;
    }
    UIListBox *small = Box(3);
    // Keys the list has no use for return false, so the caller can tell that they were not
    // consumed.
    EXPECT_FALSE(small->HandleKey('a', 0));
    EXPECT_FALSE(small->HandleKey(K_ENTER, 0));
}

// Rows follow from the offset in the list: 40 / 16 is 2.5, so y 140 falls in the third row. A pair
// needs a short time and nearly the same place, and a click that completed a pair cannot also
// begin one, which is why the click at 1500 adds nothing although it comes only 100 ms after the
// last.
TEST_F(ListBoxTest, ClicksAndDoubleClicks) {
    UIListBox *box = Box(25);
    struct Step {
        int at, x, y;
        int selected;
        size_t doubles;
    } steps[] = {
        {1000, 150, 100 + 40, 3, 0},  // row 3
        {1400, 151, 100 + 41, 3, 1},  // 400 ms and 1 px later: a double click
        {1500, 151, 100 + 41, 3, 1},  // a third click starts a new pair
        {2100, 151, 100 + 41, 3, 1},  // 600 ms later: single
        {2200, 154, 100 + 41, 3, 1},  // 3 px aside: single
        {2300, 154, 100 + 300, 10, 1},  // outside the list: nothing
    };
    for (const Step &s : steps) {
        // Set 16 ms early because the press frame is counted on to advance the clock to the step's
        // time; the release frame is given 0 and adds nothing.
        h().SetTime(s.at - 16);
        h().SetMouse(s.x, s.y, 1);
        h().Frame();
        h().SetMouse(s.x, s.y, 0);
        h().Frame(0);
        // The list ends at y 260. For the step below it only the double click count is compared.
        if (s.y < 260) {
            EXPECT_EQ(box->selectedIndex, s.selected) << s.at;
        }
        EXPECT_EQ(recorder.doubled.size(), s.doubles) << s.at;
    }
    // A click below the last line selects the last line.
    UIListBox *shortBox = Box(2);
    shortBox->MoveResize({400, 100, 200, 160});
    h().Press(450, 100 + 150);
    EXPECT_EQ(shortBox->selectedIndex, 2);
}

TEST_F(ListBoxTest, RemovalRules) {
    UIListBox *box = Box(3);
    box->SelectItem(2);
    recorder.selected.clear();
    box->RemoveItem(1);  // above the selection: the index stays, the line after it is selected
    EXPECT_EQ(box->selectedIndex, 2);
    EXPECT_EQ(box->ItemText(2), "line3");
    // No signal, though the selected text is now another line: the index is still 2.
    EXPECT_TRUE(recorder.selected.empty());
    box->RemoveItem(2);  // the selection was the last line
    // Index 2 no longer exists in a list of one line, so the selection falls back to the new last
    // line.
    EXPECT_EQ(box->selectedIndex, 1);
    box->RemoveItem(1);
    // 0 stands for no selection, since lines count from 1.
    EXPECT_EQ(box->selectedIndex, 0);
    EXPECT_EQ(box->scrollBar->itemCount, 0);
    // An index outside the list raises a drop error; DropErrorOf hands back its text, so a
    // non-empty result means that it was raised.
    EXPECT_FALSE(DropErrorOf([&] { box->RemoveItem(4); }).empty());
    UIListBox *other = Box(5);
    // Written directly so that the 0 checked below must come from RemoveAllItems and not from the
    // starting value.
    other->scrollBar->topItem = 2;
    other->RemoveAllItems();
    EXPECT_EQ(other->selectedIndex, 0);
    EXPECT_EQ(other->scrollBar->topItem, 0);
    EXPECT_EQ(other->ItemCount(), 0);
}

TEST_F(ListBoxTest, DrawsTheSelectedLineCyanWithABlackText) {
    UIListBox *box = Box(3);
    box->SelectItem(2);
    h().Clear();
    uiWindowManager.DrawAll();
    std::string draw = h().Take();
    // The second line lies 16 pixels down. The fill is 184 wide, 16 short of the list's 200.
    size_t cyan = draw.find("RE_SetDrawColor 0.000 1.000 1.000 1.000\nRE_FillRectBlended 0.000 16.000 184.000 16.000");
    ASSERT_NE(cyan, std::string::npos) << draw;
    size_t text = draw.find("RE_DrawFontString", cyan);
    // A missing black gives npos, the largest size_t, so the comparison below fails for it too.
    size_t black = draw.find("RE_SetDrawColor 0.000 0.000 0.000 1.000", cyan);
    EXPECT_LT(black, text);
    // The half transparent white edge, 1 wide and 15 high, must come after the text; searching
    // from there checks the order.
    EXPECT_NE(draw.find("RE_SetDrawColor 1.000 1.000 1.000 0.500\nRE_FillRectBlended 0.000 16.000 1.000 15.000", text),
              std::string::npos);
}

TEST_F(ListBoxTest, FrameSetUpAgainKeepsOneScrollBar) {
    UIListBox *box = Box(3);
    // Box has already set the frame up once, so these are the second to fourth times, each of
    // which could add another bar.
    for (int i = 0; i < 3; i++) box->SetupFrame(nullptr, 100, 100, 200, 160, -1, "verdana-12");
    int bars = 0;
    for (int i = 1; i <= box->NumChildren(); i++)
        if (ClassRecordDerivesFrom(&UIVertScroll::classRecord, box->ChildAt(i)->GetClassRecord())) bars++;
    EXPECT_EQ(bars, 1);
}

// [SECTION] list control

class TextRow : public UIListCtrlRow {
public:
    // The kind decides how a cell is treated: in the tests below 0 is text, 1 is drawn by the row
    // through DrawCell, and 5 draws nothing through it. The text, number and kind are the same for
    // every column, so a sort result depends on the column's flags alone.
    TextRow(std::string t, int n, int k = 0) : text(std::move(t)), number(n), kind(k) {}
    int CellKind(int) override { return kind; }
    str CellText(int) override { return text.c_str(); }
    int CellNumber(int) override { return number; }
    void DrawCell(int, UIFrameRect cell, bool selected) override {
        // Goes to the harness log, where the tests read back which cells were drawn, where and
        // whether as selected.
        Harness::Get().Log("DrawCell " + Float3(cell.x) + " " + Float3(cell.y) + (selected ? " selected" : ""));
    }
    std::string text;
    int number, kind;
};

class ListCtrlTest : public UiTest {
protected:
    // The second argument is the id that SortByColumn takes, not the column's position, which
    // counts from 1. The flags make Num compare numbers and Rev sort backwards. The right edges of
    // the columns are at 100, 164 and 228.
    UIListCtrl *Ctrl(float height = 216) {
        UIListCtrl *list = Make<UIListCtrl>(nullptr, 0, 0, 300, height);
        list->AddColumn("Name", 7, 100, false, false);
        list->AddColumn("Num", 8, 64, true, false);
        list->AddColumn("Rev", 9, 64, false, true);
        list->Link(&recorder, EV_ListBase_ItemSelected, EV_ListTest_Selected);
        return list;
    }
    std::string Order(UIListCtrl *list) {
        std::string out;
        // The cast holds because these tests add TextRow objects only. Each name is followed by a
        // space, the last one too.
        for (int i = 1; i <= list->ItemCount(); i++) out += static_cast<TextRow *>(list->RowAt(i))->text + " ";
        return out;
    }
    SelectionRecorder recorder;
};

TEST_F(ListCtrlTest, HeaderHeightPageAndRelayout) {
    UIListCtrl *list = Ctrl(216);
    EXPECT_EQ(list->HeaderHeight(), 20);  // harness font 16 + 4
    // (216 - 20) / 16 is 12.25, and only whole rows count. At height 116 it is 96 / 16, exactly 6.
    EXPECT_EQ(list->scrollBar->pageSize, 12);
    list->SetSize(300, 116);
    EXPECT_EQ(list->scrollBar->pageSize, 6);
    // The bar runs the full height of the list, header included, although the page leaves the
    // header out.
    EXPECT_FLOAT_EQ(list->scrollBar->GetFrame().height, 116);
}

TEST_F(ListCtrlTest, HeaderCellsAreAPixelWiderAndTheRestFillsTheHeader) {
    // The columns end at 100 + 64 + 64 = 228, so the last cell fills the remaining 72 of the 300
    // pixels.
    Ctrl();
    h().Clear();
    uiWindowManager.DrawAll();
    std::string draw = h().Take({"RE_FillRectBlended"});
    // The frame's top line of each cell: x + 1 .. x + width + 1.
    for (const char *line : {"RE_FillRectBlended 1.000 0.000 100.000 1.000", "RE_FillRectBlended 101.000 0.000 64.000 1.000",
                             "RE_FillRectBlended 165.000 0.000 64.000 1.000", "RE_FillRectBlended 229.000 0.000 72.000 1.000"})
        EXPECT_NE(draw.find(line), std::string::npos) << line;
}

// A press close to a column's right edge grabs it: 99 and 102 take the edge at 100, while 97 is
// already far enough off to sort. A press does one or the other, so a grabbed edge must leave the
// rows as they were.
TEST_F(ListCtrlTest, HeaderPressesResizeOrSort) {
    struct Case {
        float x;
        int resize;
        bool sorted;
    } cases[] = {{99, 1, false}, {102, 1, false}, {50, 0, true}, {97, 0, true}, {164, 2, false}};
    for (const Case &c : cases) {
        UIListCtrl *list = Ctrl();
        TextRow b("b", 2), a("a", 1);
        // Added in the order b, a, so "a b " can only come from a sort.
        list->AddRow(&b);
        list->AddRow(&a);
        h().SetMouse(static_cast<int>(c.x), 5, 1);
        h().Frame();
        EXPECT_EQ(list->resizeColumn, c.resize) << c.x;
        EXPECT_EQ(Order(list) == "a b ", c.sorted) << c.x;
        h().SetMouse(static_cast<int>(c.x), 5, 0);
        h().Frame();
        EXPECT_EQ(list->resizeColumn, 0);
        // Deleted before the rows, which live on the stack and leave scope at the end of this
        // pass.
        delete list;
    }
}

TEST_F(ListCtrlTest, EdgeDragsAreHeldWithinZeroAndSixHundred) {
    UIListCtrl *list = Ctrl();
    // Wide enough for the first drag to end inside the list.
    list->MoveResize({0, 0, 640, 216});
    h().Drag(100, 5, 300, 5);
    EXPECT_EQ(list->columns.ObjectAt(1).width, 300);
    // Puts the edge back at 100, where the next press expects to find it.
    list->columns.ObjectAt(1).width = 100;
    h().SetMouse(100, 5, 1);
    h().Frame();
    h().SetMouse(5000, 5, 1);  // captured: far outside still reaches the list
    h().Frame();
    EXPECT_EQ(list->columns.ObjectAt(1).width, 600);
    // The button has been down since the press at 100, so this is still the same drag, now held at
    // the lower limit.
    h().SetMouse(-50, 5, 1);
    h().Frame();
    EXPECT_EQ(list->columns.ObjectAt(1).width, 0);
    h().SetMouse(-50, 5, 0);
    h().Frame();
}

TEST_F(ListCtrlTest, SortOrders) {
    UIListCtrl *list = Ctrl();
    TextRow r1("beta", 60), r2("Alpha", 123), r3("gamma", -5), pic("pic", 0, 1), r4("delta", 7);
    // The kind 1 row goes in second, so its place in each result is the work of the sort.
    for (TextRow *r : {&r1, &pic, &r2, &r3, &r4}) list->AddRow(r);
    list->SortByColumn(7);
    EXPECT_EQ(Order(list), "Alpha beta delta gamma pic ");
    list->SortByColumn(9);
    // Reversing applies to the text rows only; the kind 1 row stays last in both directions.
    EXPECT_EQ(Order(list), "gamma delta beta Alpha pic ");
    list->SortByColumn(8);
    // By number the kind does not matter: the order is -5, 0, 7, 60, 123, with the kind 1 row at
    // its 0. Compared as text, 123 would come before 60.
    EXPECT_EQ(Order(list), "gamma pic delta beta Alpha ");
    list->SortByColumn(99);  // no such column
    EXPECT_EQ(Order(list), "gamma pic delta beta Alpha ");
}

// Whether the selection signals and scrolls depends on its being visible before the sort. Row 2 is
// visible at first and moves to 19 with a signal, though 19 lies beyond the old page; later row 19
// is off screen and moves to 2 in silence, though 2 is then in view.
TEST_F(ListCtrlTest, SortKeepsTheSelectedRowSignallingOnlyOnScreen) {
    UIListCtrl *list = Ctrl(116);  // page 6
    // Owning pointers keep each row at a fixed address while the vector grows, which the list's
    // row pointers rely on.
    std::vector<std::unique_ptr<TextRow>> rows;
    for (int i = 0; i < 20; i++) {
        // Names run from "t" down to "a" and numbers from 0 up, so sorting by name exactly
        // reverses the list and sorting by number restores it.
        rows.push_back(std::make_unique<TextRow>(std::string(1, static_cast<char>('t' - i)), i));
        list->AddRow(rows.back().get());
    }
    list->SelectItem(2);  // "s", on screen
    recorder.selected.clear();
    list->SortByColumn(7);
    EXPECT_EQ(list->RowAt(list->selectedIndex), rows[1].get());
    EXPECT_EQ(list->selectedIndex, 19);
    EXPECT_EQ(recorder.selected, (std::vector<int>{19}));
    // Scrolled just far enough to make row 19 the last of the six visible, 14 to 19.
    EXPECT_EQ(list->scrollBar->topItem, 13);
    // Off screen: moved without a signal and without scrolling.
    list->scrollBar->topItem = 0;
    recorder.selected.clear();
    list->SortByColumn(8);
    EXPECT_EQ(list->selectedIndex, 2);
    EXPECT_TRUE(recorder.selected.empty());
    EXPECT_EQ(list->scrollBar->topItem, 0);
}

TEST_F(ListCtrlTest, RowsAreLeftToTheirOwner) {
    UIListCtrl *list = Ctrl();
    // Rows on the stack, so a list that deleted them would break here.
    TextRow a("a", 1), b("b", 2);
    list->AddRow(&a);
    list->AddRow(&b);
    EXPECT_EQ(list->IndexOfRow(&b), 2);
    list->SelectItem(2);
    list->RemoveAllItems();
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_EQ(list->selectedIndex, 0);
    EXPECT_EQ(a.text, "a");  // still alive (ASan would see a freed row)
    EXPECT_FALSE(DropErrorOf([&] { list->RowAt(1); }).empty());
}

TEST_F(ListCtrlTest, RowsDrawByKindAndClicksSelect) {
    UIListCtrl *list = Ctrl();
    TextRow a("a", 1), pic("p", 2, 1), none("n", 3, 5);
    for (TextRow *r : {&a, &pic, &none}) list->AddRow(r);
    list->SelectItem(2);
    h().Clear();
    uiWindowManager.DrawAll();
    std::vector<std::string> cells = h().TakeLines({"DrawCell"});
    // Only the row of kind 1 reaches DrawCell, once per column and not for the filler after the
    // last. Its y is the header's 20 plus one row of 16.
    EXPECT_EQ(cells, (std::vector<std::string>{"DrawCell 0.000 36.000 selected", "DrawCell 100.000 36.000 selected",
                                               "DrawCell 164.000 36.000 selected"}));
    h().SetTime(1000);
    // 40 pixels below the header is 2.5 rows, so the third row is hit.
    h().Press(50, 20 + 40);  // row 3
    EXPECT_EQ(list->selectedIndex, 3);
    h().Press(50, 20 + 40);
    EXPECT_EQ(recorder.doubled.size(), 0u);  // the recorder is not linked to double clicks here
}

}  // namespace
}  // namespace uilib_test
