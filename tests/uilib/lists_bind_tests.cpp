// Bind-menu scripts (defaults, keywords, the error line), the bind button (waiting, mouse
// buttons, Escape, clearing, its picture) and the bind list (build, page, keys, clicks, colours,
// the press-key picture and its rebuild and teardown).
#include "uilib_test_fixture.h"

#include "uilib/ui_bind_button.h"
#include "uilib/ui_bind_list.h"
#include "uilib/ui_list_base.h"

namespace uilib_test {
namespace {

// Runs the script loader on text written by the test. Each test passes in its own BindMenuConfig
// and checks both the result and what was left in the record, since a failed load still changes
// it.
class BindConfigTest : public UiTest {
protected:
    // Writes to the same path on each call, so a test can load several scripts one after another
    // and each replaces the last.
    bool Load(const std::string &text, BindMenuConfig &config) {
        h().WriteFile("ui/test_binds.txt", text);
        return UI_LoadBindMenuFile("ui/test_binds.txt", &config);
    }
};

// The reader's class goes by its own lower-case name (error texts and listings show it).
TEST_F(BindConfigTest, TheReaderIsRegisteredAsBindlistener) {
    ClassRecord *record = FindClassRecord("bindlistener");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->className, "bindlistener");
    EXPECT_STREQ(record->superName, "Listener");
}

TEST_F(BindConfigTest, OnlyItemsGiveTheDefaults) {
    BindMenuConfig config;
    EXPECT_TRUE(Load("binditem Forward +forward\nbinditem \"Walk back\" +back\n", config));
    ASSERT_EQ(config.items.NumObjects(), 2);
    // Lists count from 1, so this is the second item. The quotes keep its two words together as
    // one name.
    EXPECT_EQ(config.items.ObjectAt(2)->name, "Walk back");
    EXPECT_EQ(config.items.ObjectAt(2)->command, "+back");
    EXPECT_EQ(config.commandWidth, 100);
    EXPECT_EQ(config.commandHeight, 20);
    EXPECT_EQ(config.fillWidth, 16);
    // The default selection colour is opaque black.
    EXPECT_FLOAT_EQ(config.selectBackground.a, 1);
    EXPECT_FLOAT_EQ(config.selectBackground.r, 0);
    EXPECT_EQ(config.enterSound, "");
    EXPECT_EQ(config.headerNames[0], "");
}

TEST_F(BindConfigTest, KeywordsFillTheRecord) {
    BindMenuConfig config;
    EXPECT_TRUE(Load("header 1 Action\nheader 2 Key pics/key\nheader 0 Zero\nheader 4 Four\nheader -1 Neg\n"
                     "bind_fillwidth 8 pics/fill\nbind_commandheight 24\nbind_primarykeywidth 90\n"
                     "align left CenterY bogus\nselectbackgroundcolor 1 0.5 0\n"
                     "changesound sn_change\nactivesound sn_active\nentersound sn_enter\n"
                     "binditem Use +use pics/use\n",
                     config));
    // Headers are numbered from 1 in the script and stored from 0, so "header 1" fills entry 0.
    // The numbers 0, 4 and -1 are ignored without an error, and the load still succeeds.
    EXPECT_EQ(config.headerNames[0], "Action");
    EXPECT_EQ(config.headerNames[1], "Key");
    EXPECT_EQ(config.headerNames[2], "");
    ASSERT_NE(config.headerMaterials[1], nullptr);
    EXPECT_EQ(config.headerMaterials[1]->name, "pics/key");
    EXPECT_EQ(config.fillWidth, 8);
    ASSERT_NE(config.fillMaterial, nullptr);
    EXPECT_EQ(config.commandHeight, 24);
    EXPECT_EQ(config.primaryKeyWidth, 90);
    // The flags of the known words are combined, here to 65. A word it doesn't know adds nothing
    // and is no error.
    EXPECT_EQ(config.align, 1 | 64);
    EXPECT_FLOAT_EQ(config.selectBackground.g, 0.5f);
    EXPECT_FLOAT_EQ(config.selectBackground.a, 0);  // three numbers: alpha reads as 0
    EXPECT_EQ(config.changeSound, "sn_change");
    EXPECT_EQ(config.activeSound, "sn_active");
    EXPECT_EQ(config.enterSound, "sn_enter");
    ASSERT_EQ(config.items.NumObjects(), 1);
    ASSERT_NE(config.items.ObjectAt(1)->material, nullptr);
}

TEST_F(BindConfigTest, ErrorsPrintTheLineAndLeaveNoItems) {
    struct Case {
        const char *text;
        const char *file;  // null: the text is written to ui/test_binds.txt
        const char *print;
    } cases[] = {
        {"bind_commandwidth 80\nbinditem A +a\nbinditem B +b\n; comment\n\nbind_fillwidth 4\nbind_comandheight 3\n",
         nullptr, "bind: error on line 7: invalid token\n"},
        {nullptr, "ui/missing_binds.txt", "bind: error on line 0: Script::LoadFile : Couldn't load ui/missing_binds.txt\n"},
        {"binditem A +a\nbinditem \"B\n", nullptr, nullptr},  // an unterminated quote: a tokenizer error
    };
    for (const Case &c : cases) {
        BindMenuConfig config;
        h().TakePrints();
        bool ok = c.file ? UI_LoadBindMenuFile(c.file, &config) : Load(c.text, config);
        EXPECT_FALSE(ok);
        // The first script had already read two items when it failed. They are dropped, so a
        // caller never shows half a list.
        EXPECT_EQ(config.items.NumObjects(), 0);
        std::string printed = h().TakePrints();
        if (c.print)
            EXPECT_EQ(printed, c.print);
        else
            EXPECT_EQ(printed.rfind("bind: error on line ", 0), 0u) << printed;
        if (c.text && c.print) {
            EXPECT_EQ(config.commandWidth, 80);  // lines before the error stay
            EXPECT_EQ(config.fillWidth, 4);
        }
    }
}

TEST_F(BindConfigTest, TheReadersOwnEventsAreNotKeywords) {
    // "immediateremove" would delete the reader inside its own loop, "remove" would schedule it.
    for (const char *line : {"immediateremove\n", "remove\n"}) {
        BindMenuConfig config;
        h().TakePrints();
        EXPECT_FALSE(Load(std::string("binditem A +a\n") + line, config));
        // Both words get the same answer as any unknown keyword. The line is 2 because a valid
        // item comes first, and that item is dropped too.
        EXPECT_EQ(h().TakePrints(), "bind: error on line 2: invalid token\n");
        EXPECT_EQ(config.items.NumObjects(), 0);
    }
}

// [SECTION] bind button

class BindButtonTest : public UiTest {
protected:
    // Makes a button covering (100, 100) to (180, 120), so a press at (120, 110) lands on it. The
    // command and the slot are set before the frame. Slot 0 stands for the command's first key and
    // 1 for its second.
    UIBindButton *Button(const char *command, int second = 0) {
        auto *b = new UIBindButton("sn_enter", "sn_active");
        b->SetBindCommand(command);
        b->SetSecondSlot(second);
        b->SetupFrame(nullptr, 100, 100, 80, 20, -1, "verdana-12");
        return b;
    }
};

TEST_F(BindButtonTest, ClickWaitsAndAKeyBindsThroughTheClient) {
    UIBindButton *b = Button("+lists_fire");
    h().Press(120, 110);
    EXPECT_EQ(b->waiting, 1);
    // While it waits, the button is modal: the next key given to the window manager goes to it and
    // not to the widget that had the focus.
    EXPECT_EQ(uiWindowManager.ModalWidget(), b);
    EXPECT_EQ(h().sounds.back(), "sn_active");
    h().Clear();
    uiWindowManager.HandleKey('f', 0);
    EXPECT_EQ(b->waiting, 0);
    EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
    EXPECT_EQ(h().bindings['f'], "+lists_fire");
    // The two sounds frame the wait: the active sound when it starts, the enter sound when it
    // ends, whether by a key or by Escape.
    EXPECT_EQ(h().sounds.back(), "sn_enter");
}

TEST_F(BindButtonTest, MouseButtonsWhileWaiting) {
    struct Case {
        int buttons;
        int key;
    } cases[] = {{2, 179}, {3, 178}, {4, 180}, {16, 182}};
    int n = 0;
    // The first number is a mask of pressed buttons, and the lowest set bit decides the key,
    // counted up from 178: 2 is bit 1 and gives 179, 16 is bit 4 and gives 182, and 3 has bits 0
    // and 1 and gives 178.
    for (const Case &c : cases) {
        std::string command = "+lists_mouse" + std::to_string(n++);
        UIBindButton *b = Button(command.c_str());
        // Starts the wait directly, so the press that follows is the one to be bound and not the
        // one that starts the wait.
        b->StartWaiting();
        h().Press(120, 110, c.buttons);
        EXPECT_EQ(h().bindings[c.key], command) << c.buttons;
        EXPECT_EQ(b->waiting, 0);
        // Each case puts its button in the same place, so the old one has to go before the next
        // press.
        delete b;
    }
}

TEST_F(BindButtonTest, EscapeCancelsAndClearingUnbinds) {
    h().bindings['k'] = "+lists_use";
    h().bindings['j'] = "+lists_use";
    UIBindButton *first = Button("+lists_use");
    UIBindButton *second = Button("+lists_use", 1);
    first->StartWaiting();
    uiWindowManager.HandleKey(K_ESCAPE, 0);
    EXPECT_EQ(first->waiting, 0);
    EXPECT_EQ(h().sounds.back(), "sn_enter");
    // The test uses count here because reading a missing key with [] would add an empty entry to
    // the map.
    EXPECT_EQ(h().bindings.count('j'), 1u);
    EXPECT_EQ(h().bindings.count('k'), 1u);
    second->ClearBinding();
    // Clearing one slot takes away one of the two keys. The sum is checked because either key may
    // be the one in the second slot.
    EXPECT_EQ(h().bindings.count('k') + h().bindings.count('j'), 1u);
    first->ClearBinding();
    EXPECT_EQ(h().bindings.count('k') + h().bindings.count('j'), 0u);
}

TEST_F(BindButtonTest, KeyPictureOrTheEmptyKeyWithTheName) {
    // Makes the lookup of this picture fail. It is set before the first draw, which is when the
    // button looks for its key's picture.
    h().missingShaders.insert("textures/bind/None");
    UIBindButton *none = Button("+lists_nothing");
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_EQ(none->shownKeyName, "None");
    EXPECT_EQ(none->shader->name, "textures/bind/emptykey");
    EXPECT_NE(h().Take({"RE_DrawFontString"}).find("\"None\""), std::string::npos);
    h().bindings['q'] = "+lists_pic";
    h().missingShaders.insert("textures/bind/r");
    UIBindButton *pic = Button("+lists_pic");
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_EQ(pic->shader->name, "textures/bind/q");
    // The picture already shows the key, so its name isn't drawn over it.
    EXPECT_EQ(h().Take({"RE_DrawFontString"}).find("\"q\""), std::string::npos);
    // A key without a picture: the empty key with the key name.
    h().bindings.erase('q');
    h().bindings['r'] = "+lists_pic";
    // The harness map was edited directly, so the window manager is told about the new key as
    // well; the button finds its key through this index.
    pic->bindingIndex = uiWindowManager.AddCommandBinding("+lists_pic");
    uiWindowManager.BindKeyToCommand("+lists_pic", 'r', pic->bindingIndex, false);
    h().Clear();
    uiWindowManager.DrawAll();
    EXPECT_EQ(pic->shader->name, "textures/bind/emptykey");
    EXPECT_NE(h().Take({"RE_DrawFontString"}).find("\"r\""), std::string::npos);
}

// [SECTION] bind list

class BindListTest : public UiTest {
protected:
    // Writes a script with the given number of items, sets up a 400 wide list and then loads the
    // script through the "filename" event, which builds the rows. Extra lines go in before the
    // items. Item n is bound to "+lists_cmd" followed by n, so a test can tell from a binding
    // which row it came from.
    UIOxilBindList *List(int items, float height = 200, const std::string &extra = "") {
        std::string text = "changesound sn_change\nactivesound sn_active\nentersound sn_enter\n"
                           "selectbackgroundcolor 0 0 1 1\nactivebackgroundcolor 1 0 0 1\n" + extra;
        for (int i = 0; i < items; i++) text += "binditem Item" + std::to_string(i) + " +lists_cmd" + std::to_string(i) + "\n";
        h().WriteFile("ui/list_binds.txt", text);
        auto *list = new UIOxilBindList;
        list->SetupFrame(nullptr, 0, 0, 400, height, -1, "verdana-12");
        Send(list, "filename", {"ui/list_binds.txt"});
        return list;
    }
    // Counts the press-key pictures among the window manager's own children. The list's picture
    // lives there and not below the list, so deleting the list's children alone would leave it
    // behind.
    static int PressKeyLabels() {
        int n = 0;
        for (int i = 1; i <= uiWindowManager.NumChildren(); i++) {
            UIWidget *w = uiWindowManager.ChildAt(i);
            if (w->shader && w->shader->name == "textures/menu/presskey") n++;
        }
        return n;
    }
};

TEST_F(BindListTest, BuildsRowsUnderTheHeaderAndPages) {
    UIOxilBindList *list = List(30);
    // The header takes the height of one row: (200 - 20) / 20 = 9 rows fit.
    EXPECT_EQ(list->scrollBar->pageSize, 9);
    EXPECT_EQ(list->scrollBar->itemCount, 30);
    EXPECT_EQ(list->RowCount(), 30);
    uiWindowManager.DrawAll();
    for (int r : {0, 8}) {
        // The cells lie in one flat list counted from 1, three to a row: title, first key, second
        // key. Row 8's title is cell 3 * 8 + 1 = 25, at y 20 * 9 = 180.
        UIWidget *title = list->cells.ObjectAt(3 * r + 1);
        EXPECT_TRUE(title->IsVisible());
        EXPECT_FLOAT_EQ(title->GetFrame().y, 20.0f * static_cast<float>(r + 1));
    }
    EXPECT_FALSE(list->cells.ObjectAt(3 * 9 + 1)->IsVisible());  // y 200: at the bottom, hidden
    // A column takes 100 for its text and 16 for the fill after it, so the columns start at 0, 116
    // and 232.
    EXPECT_FLOAT_EQ(list->cells.ObjectAt(2)->GetFrame().x, 116);
    EXPECT_FLOAT_EQ(list->cells.ObjectAt(3)->GetFrame().x, 232);
}

TEST_F(BindListTest, ArrowKeysPageAndStop) {
    UIOxilBindList *list = List(30);
    struct Step {
        int key;
        int row, column, top;
        bool sound;
    } steps[] = {
        {K_LEFTARROW, 0, 2, 0, true},   {K_RIGHTARROW, 0, 3, 0, true}, {K_RIGHTARROW, 0, 3, 0, true},
        {K_UPARROW, 0, 3, 0, false},
    };
    // Columns 2 and 3 are the two keys. Moving right from column 3 stays there but still plays the
    // sound, while moving up from the first row stays silent. All the steps report the key as
    // handled.
    for (const Step &s : steps) {
        h().sounds.clear();
        EXPECT_TRUE(list->HandleKey(s.key, 0));
        EXPECT_EQ(list->selectedRow, s.row);
        EXPECT_EQ(list->selectedColumn, s.column);
        EXPECT_EQ(list->scrollBar->topItem, s.top);
        EXPECT_EQ(!h().sounds.empty(), s.sound) << s.key;
    }
    // Eight steps down from row 0 reach row 8, the last of the nine visible rows, without
    // scrolling.
    for (int i = 0; i < 8; i++) list->HandleKey(K_DOWNARROW, 0);
    EXPECT_EQ(list->selectedRow, 8);
    h().sounds.clear();
    list->HandleKey(K_DOWNARROW, 0);  // on the last visible row: pages, no sound
    EXPECT_EQ(list->scrollBar->topItem, 9);
    EXPECT_EQ(list->selectedRow, 9);
    EXPECT_TRUE(h().sounds.empty());
    list->HandleKey(K_UPARROW, 0);  // on the first visible row: one row up
    EXPECT_EQ(list->scrollBar->topItem, 8);
    EXPECT_EQ(list->selectedRow, 8);
    list->HandleKey(K_MWHEELDOWN, 0);
    EXPECT_EQ(list->scrollBar->topItem, 9);
    // The wheel scrolls the view and leaves the selection alone, so the selected row can end up
    // above the first visible one.
    EXPECT_EQ(list->selectedRow, 8);
    list->selectedRow = 29;
    EXPECT_TRUE(list->HandleKey(K_DOWNARROW, 0));
    // Row 29 is the last of 30, so the key is handled but the selection can't leave the list.
    EXPECT_EQ(list->selectedRow, 29);
    EXPECT_FALSE(list->HandleKey('x', 0));
}

TEST_F(BindListTest, SecondClickWaitsAndTheKeyBinds) {
    UIOxilBindList *list = List(3);
    uiWindowManager.DrawAll();
    h().sounds.clear();
    // Below the 20 high header, y 50 is (50 - 20) / 20 = row 1, and x 150 falls between 116 and
    // 232, the first key's column.
    h().Press(150, 50);  // row 1, first key
    EXPECT_EQ(list->selectedRow, 1);
    EXPECT_EQ(list->selectedColumn, 2);
    EXPECT_TRUE(h().sounds.empty());
    EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
    // The first click on a key cell only selects it. A click on the cell that is already selected
    // starts the wait.
    h().Press(150, 50);
    ASSERT_NE(uiWindowManager.ModalWidget(), nullptr);
    EXPECT_EQ(h().sounds.back(), "sn_active");
    // The size is set before the frame that places the picture: centred in 640 by 480, it stands
    // at (640 - 200) / 2 = 220 and (480 - 100) / 2 = 190.
    h().imageSizes["textures/menu/presskey"] = {200, 100};
    h().Frame();
    UILabel *label = list->pressKeyLabel.Get();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->IsVisible());
    EXPECT_FLOAT_EQ(label->GetFrame().x, 220);
    EXPECT_FLOAT_EQ(label->GetFrame().y, 190);
    // The waiting cell is drawn in the active colours.
    EXPECT_FLOAT_EQ(list->cells.ObjectAt(5)->GetBackgroundColor().r, 1);
    uiWindowManager.HandleKey('w', 0);
    EXPECT_EQ(h().bindings['w'], "+lists_cmd1");
    h().Frame();
    EXPECT_FALSE(label->IsVisible());
    EXPECT_FLOAT_EQ(list->cells.ObjectAt(5)->GetBackgroundColor().b, 1);  // selected, not waiting
    // Backspace clears it, Enter waits again.
    list->HandleKey(K_BACKSPACE, 0);
    EXPECT_EQ(h().bindings.count('w'), 0u);
    list->HandleKey(K_ENTER, 0);
    // Cell 5 is row 1's first key: 3 * 1 + 2.
    EXPECT_EQ(uiWindowManager.ModalWidget(), list->cells.ObjectAt(5));
    uiWindowManager.HandleKey(K_ESCAPE, 0);
    // A title click selects its cell with the change sound.
    h().sounds.clear();
    // Here y 70 is row 2, and x 50 is left of the first key column, so this is the title cell.
    h().Press(50, 70);
    EXPECT_EQ(list->selectedRow, 2);
    EXPECT_EQ(list->selectedColumn, 1);
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"sn_change"}));
    h().sounds.clear();
    // A title has no key to bind, so Enter is handled but starts no wait and makes no sound.
    EXPECT_TRUE(list->HandleKey(K_ENTER, 0));
    EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
    EXPECT_TRUE(h().sounds.empty());
}

TEST_F(BindListTest, WithoutItemsKeysDoNothingAndTheLabelGoesWithTheList) {
    UIOxilBindList *list = List(0);
    EXPECT_EQ(list->RowCount(), 0);
    // With no rows there is no cell behind the selection. The keys must still be handled, without
    // reaching into the empty cell list.
    for (int key : std::vector<int>{K_ENTER, K_BACKSPACE, K_DEL, K_DOWNARROW}) {
        EXPECT_TRUE(list->HandleKey(key, 0));
        EXPECT_EQ(uiWindowManager.ModalWidget(), nullptr);
        EXPECT_EQ(list->selectedRow, 0);
    }
    uiWindowManager.DrawAll();
    EXPECT_EQ(PressKeyLabels(), 1);
    delete list;
    // The list takes its picture out of the window manager when it is deleted.
    EXPECT_EQ(PressKeyLabels(), 0);
}

TEST_F(BindListTest, SecondFilenameRebuilds) {
    UIOxilBindList *list = List(3);
    Send(list, "filename", {"ui/list_binds.txt"});
    EXPECT_EQ(list->RowCount(), 3);
    EXPECT_EQ(PressKeyLabels(), 1);
    int bars = 0;
    for (int i = 1; i <= list->NumChildren(); i++)
        if (ClassRecordDerivesFrom(&UIVertScroll::classRecord, list->ChildAt(i)->GetClassRecord())) bars++;
    EXPECT_EQ(bars, 1);
    // One scroll bar, three headers, three fills and three rows of three cells. Parts kept from
    // the first build would raise the count.
    EXPECT_EQ(list->NumChildren(), 1 + 3 + 3 + 9);
}

TEST_F(BindListTest, MissingScriptBuildsHeaderAndFillsOnly) {
    auto *list = new UIOxilBindList;
    list->SetupFrame(nullptr, 0, 0, 400, 200, -1, "verdana-12");
    h().TakePrints();
    Send(list, "filename", {"ui/none_such.txt"});
    EXPECT_EQ(h().TakePrints(), "bind: error on line 0: Script::LoadFile : Couldn't load ui/none_such.txt\n");
    EXPECT_EQ(list->RowCount(), 0);
    // The same parts without any cells: a failed load still leaves a list that can be drawn and
    // loaded again.
    EXPECT_EQ(list->NumChildren(), 1 + 3 + 3);
    // No name: the same report, and the file system is never asked.
    Send(list, "filename", {""});
    EXPECT_EQ(h().TakePrints(), "bind: error on line 0: Script::LoadFile : Couldn't load a file without a name\n");
    EXPECT_EQ(list->RowCount(), 0);
}

TEST_F(BindListTest, ZeroCommandHeightCountsAsOne) {
    UIOxilBindList *list = List(2, 200, "bind_commandheight 0\n");
    // The height counts as 1 for the header and the rows alike: (200 - 1) / 1 = 199. Used as it
    // stands, 0 would be a divisor here.
    EXPECT_EQ(list->scrollBar->pageSize, 199);
    uiWindowManager.DrawAll();
}

}  // namespace
}  // namespace uilib_test
