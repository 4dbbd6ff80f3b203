// The notepad window through the harness: building and loading, the menus, shortcuts in every
// status mode, the status line's texts and colours, go to line, find with wrapping, saving (and
// refusing to call a failed write saved), the close question, open through the file picker, and
// the parts' ownership.
#include "uilib_test_fixture.h"

#include <fstream>
#include <sstream>

#include "uilib/ui_console.h"
#include "uilib/ui_notepad.h"

namespace uilib_test {
namespace {

enum : int { CTRL_A = 1, CTRL_C = 3, CTRL_F = 6, CTRL_G = 7, CTRL_O = 15, CTRL_S = 19, CTRL_V = 22, CTRL_W = 23, CTRL_X = 24 };

class NotepadTest : public UiTest {
protected:
    WatchRef<UINotepad> pad;
    UINotepadEdit *edit = nullptr;

    void Open(const char *file) {
        EXPECT_TRUE(UI_OpenNotepad(file));
        // the newest top-level window is the notepad
        pad = static_cast<UINotepad *>(uiWindowManager.ChildAt(uiWindowManager.NumChildren()));
        ASSERT_TRUE(pad);
        edit = pad->Edit();
        ASSERT_NE(edit, nullptr);
        h().Frame();
    }
    void Char(int c) {
        char text[2] = {static_cast<char>(c), 0};
        h().Type(text);
    }
    // A shortcut is scheduled: a frame runs it.
    void Shortcut(int c) {
        Char(c);
        h().Frame();
    }
    std::string Text() const { return edit->GetText().c_str(); }
    std::string Status() {
        h().Frame();
        return pad->StatusBar()->title.c_str();
    }
    std::string FileOnDisk(const std::string &name) const {
        std::ifstream in(h().gameDir / name, std::ios::binary);
        if (!in) return "<missing>";
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static Harness &h() { return Harness::Get(); }
};

TEST_F(NotepadTest, OpensAtItsFrameWithTheFileLoadedAndTheFocusInTheText) {
    h().WriteFile("notes.txt", "one\r\ntwo\nthree");
    Open("notes.txt");
    EXPECT_FLOAT_EQ(pad->GetFrame().x, 100);
    EXPECT_FLOAT_EQ(pad->GetFrame().y, 100);
    EXPECT_FLOAT_EQ(pad->GetFrame().width, 450);
    EXPECT_FLOAT_EQ(pad->GetFrame().height, 300);
    EXPECT_EQ(std::string(pad->title.c_str()), "notes.txt - Notepad");
    EXPECT_EQ(Text(), "one\ntwo\nthree");
    EXPECT_FALSE(edit->modified);
    EXPECT_EQ(uiWindowManager.ActiveWidget(), edit);
    // client area 446 x 278: the bar on top (text height + 4), the status line at the bottom
    UIPulldownMenu *bar = pad->MenuBar();
    EXPECT_FLOAT_EQ(bar->GetFrame().height, 20);
    EXPECT_FLOAT_EQ(bar->GetFrame().width, 446);
    const UIFrameRect &area = edit->GetFrame();
    EXPECT_FLOAT_EQ(area.y, 20);
    EXPECT_FLOAT_EQ(area.width, 446);
    EXPECT_FLOAT_EQ(area.height, 238);
    EXPECT_FLOAT_EQ(pad->StatusBar()->GetFrame().y, 258);
    EXPECT_FALSE(pad->ChildSpace()->CanTakeFocus());
    EXPECT_EQ(Status(), "Line 1, column 1");
}

TEST_F(NotepadTest, BothClassesAreRegisteredByName) {
    struct Case {
        const char *name;
        ClassRecord *super;
    } cases[] = {{"UINotepad", &UIFloatingWindow::classRecord}, {"UINotepadEdit", &UIMultiLineEdit::classRecord}};
    for (const Case &c : cases) {
        ClassRecord *record = FindClassRecord(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_TRUE(ClassRecordDerivesFrom(c.super, record)) << c.name;
    }
}

TEST_F(NotepadTest, UnreadableAndBinaryFilesOpenAnEmptyUnnamedWindow) {
    h().WriteFile("bin.dat", std::string("ab\0cd", 5));
    struct Case {
        const char *file;
        const char *status;
    } cases[] = {
        {"missing.txt", "Line 1, column 1"},
        {nullptr, "Line 1, column 1"},
        {"", "Line 1, column 1"},  // no file: the file system is never asked
        // a NUL byte: editing would cut the file at it, so it is not opened
        {"bin.dat", "Can't edit bin.dat: it is not a text file"},
    };
    for (const Case &c : cases) {
        Open(c.file);
        EXPECT_EQ(std::string(pad->title.c_str()), " - Notepad") << (c.file ? c.file : "null");
        EXPECT_EQ(std::string(pad->fileName.c_str()), "");
        EXPECT_EQ(Text(), "");
        EXPECT_EQ(Status(), c.status);
        delete pad.Get();
    }
    // "openfile" with a binary file keeps the text that is open
    h().WriteFile("a.txt", "keep");
    Open("a.txt");
    Send(pad.Get(), "openfile", {"bin.dat"});
    EXPECT_EQ(Text(), "keep");
    EXPECT_EQ(std::string(pad->fileName.c_str()), "a.txt");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_MESSAGE);
}

TEST_F(NotepadTest, MenusHoldTheirItemsAsEventsAndSeparators) {
    Open(nullptr);
    UIPulldownMenu *bar = pad->MenuBar();
    ASSERT_EQ(bar->menus.NumObjects(), 2);
    struct Item {
        const char *title;
        const char *event;  // null: separator
    };
    const Item file[] = {{"Open (Ctrl-O)", "_notepad_open"}, {"Save (Ctrl-S)", "_notepad_save"},
                         {"Save As...(Ctrl-A)", "_notepad_saveas"}, {"", nullptr},
                         {"Close (Ctrl-W)", "floatingwindow_close_pressed"}};
    const Item editItems[] = {{"Copy (Ctrl-C)", "_notepad_copy"}, {"Cut (Ctrl-X)", "_notepad_cut"},
                              {"Paste (Ctrl-V)", "_notepad_paste"}, {"", nullptr},
                              {"Find (Ctrl-F)", "_notepad_find"}, {"Go to line... (Ctrl-G)", "_notepad_goto"}};
    auto check = [](const UIPulldownEntry *menu, const char *name, const Item *items, int count) {
        EXPECT_EQ(std::string(menu->name.c_str()), name);
        ASSERT_EQ(menu->items.NumObjects(), count);
        for (int i = 0; i < count; i++) {
            const UIPopupMenuItem *item = menu->items.ObjectAt(i + 1);
            EXPECT_EQ(std::string(item->title.c_str()), items[i].title);
            if (items[i].event) {
                EXPECT_EQ(item->kind, POPUP_ITEM_EVENT);
                ASSERT_NE(item->EventData(), nullptr);
                EXPECT_STREQ(item->EventData()->NameOrNull(), items[i].event);
            } else {
                EXPECT_EQ(item->kind, POPUP_ITEM_SEPARATOR);
                EXPECT_EQ(item->EventData(), nullptr);
            }
        }
    };
    check(bar->menus.ObjectAt(1), "File", file, 5);
    check(bar->menus.ObjectAt(2), "Edit", editItems, 6);
}

TEST_F(NotepadTest, ChoosingFromTheFileMenuRunsTheItemOnTheWindow) {
    Open(nullptr);
    // press on "File" (bar at 102, 120), move to its third item, release
    h().SetMouse(110, 125, 1);
    h().Frame();
    UIPopupMenu *popup = pad->MenuBar()->openPopup.Get();
    ASSERT_NE(popup, nullptr);
    const UIFrameRect &box = popup->GetFrame();
    int x = static_cast<int>(box.x) + 10, y = static_cast<int>(box.y) + 4 + 2 * 16 + 8;
    h().SetMouse(x, y, 1);
    h().Frame();
    h().SetMouse(x, y, 0);
    h().Frame();
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_SAVEAS);
    EXPECT_EQ(Status(), "Save As (tab cancels): ");
}

TEST_F(NotepadTest, ShortcutsWorkInEveryModeAndPromptsTakeEveryCharacter) {
    h().WriteFile("s.txt", "abc");
    Open("s.txt");
    pad->lastFind = "b";
    struct Case {
        int mode;       // the mode the shortcut is typed in
        int shortcut;
        int modeAfter;
        const char *prompt;
    } cases[] = {
        {NOTEPAD_STATUS_NONE, CTRL_G, NOTEPAD_STATUS_GOTO, ""},
        {NOTEPAD_STATUS_GOTO, CTRL_F, NOTEPAD_STATUS_FIND, "b"},
        {NOTEPAD_STATUS_FIND, CTRL_A, NOTEPAD_STATUS_SAVEAS, ""},
        {NOTEPAD_STATUS_SAVEAS, CTRL_G, NOTEPAD_STATUS_GOTO, ""},
        {NOTEPAD_STATUS_SAVE_PROMPT, CTRL_F, NOTEPAD_STATUS_FIND, "b"},
        {NOTEPAD_STATUS_MESSAGE, CTRL_A, NOTEPAD_STATUS_SAVEAS, ""},
    };
    for (const Case &c : cases) {
        pad->statusMode = c.mode;
        pad->promptText = "zz";
        pad->messageExpiry = h().Time() + 10000;
        Shortcut(c.shortcut);
        EXPECT_EQ(pad->statusMode, c.modeAfter) << c.mode << " " << c.shortcut;
        EXPECT_EQ(std::string(pad->promptText.c_str()), c.prompt);
    }
    // Ctrl+S saves from within a prompt
    pad->statusMode = NOTEPAD_STATUS_GOTO;
    Shortcut(CTRL_S);
    EXPECT_EQ(Status(), "Saved s.txt");
    // prompt editing: typed, Backspace, other control characters ignored, Tab and Escape cancel
    Shortcut(CTRL_G);
    h().Type("12\x02x\b");
    EXPECT_EQ(std::string(pad->promptText.c_str()), "12");
    EXPECT_EQ(Text(), "abc");
    for (int cancel : {9, 27}) {
        Shortcut(CTRL_G);
        Char(cancel);
        EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
    }
    // outside a prompt, characters reach the text
    h().Type("Z");
    EXPECT_EQ(Text(), "Zabc");
}

TEST_F(NotepadTest, StatusLineTextAndColoursByMode) {
    h().WriteFile("c.txt", "ab\ncdef");
    Open("c.txt");
    edit->caret = edit->anchor = {1, 3};
    const UIColorRGBA windowFill = pad->GetBackgroundColor();
    const UIColorRGBA promptFill{0.5f, 0, 0, 0.5f};
    struct Case {
        int mode;
        const char *prompt;
        const char *text;
        UIColorRGBA fill;
        UIColorRGBA ink;
    } cases[] = {
        {NOTEPAD_STATUS_NONE, "", "Line 2, column 4", windowFill, UIColorBlack},
        {NOTEPAD_STATUS_GOTO, "7", "Goto line (tab cancels): 7", promptFill, UIColorWhite},
        {NOTEPAD_STATUS_FIND, "cd", "Find text (tab cancels): cd", promptFill, UIColorWhite},
        {NOTEPAD_STATUS_SAVEAS, "x.txt", "Save As (tab cancels): x.txt", promptFill, UIColorWhite},
        {NOTEPAD_STATUS_SAVE_PROMPT, "y", "Save c.txt? (yes/no/cancel) y", promptFill, UIColorWhite},
        // user text is shown as it stands, never read as a format
        {NOTEPAD_STATUS_GOTO, "%s%n", "Goto line (tab cancels): %s%n", promptFill, UIColorWhite},
    };
    for (const Case &c : cases) {
        pad->statusMode = c.mode;
        pad->promptText = c.prompt;
        EXPECT_EQ(Status(), c.text);
        const UIWidget *bar = pad->StatusBar();
        EXPECT_FLOAT_EQ(bar->GetBackgroundColor().r, c.fill.r) << c.text;
        EXPECT_FLOAT_EQ(bar->GetBackgroundColor().a, c.fill.a) << c.text;
        EXPECT_FLOAT_EQ(bar->foregroundColor.r, c.ink.r) << c.text;
        EXPECT_FLOAT_EQ(bar->foregroundColor.g, c.ink.g) << c.text;
    }
    // a timed message is red until its time is up, then the caret position returns
    pad->ShowMessage("hello %d", 3000);
    EXPECT_EQ(Status(), "hello %d");
    EXPECT_FLOAT_EQ(pad->StatusBar()->foregroundColor.r, 1);
    EXPECT_FLOAT_EQ(pad->StatusBar()->foregroundColor.g, 0);
    h().Frame(3000);
    EXPECT_EQ(Status(), "Line 2, column 4");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
}

TEST_F(NotepadTest, GotoLineSelectsTheLineOrReportsItMissing) {
    h().WriteFile("g.txt", "first\nsecond\nthird");
    Open("g.txt");
    Shortcut(CTRL_G);
    h().Type("2x\r");  // leading digits count
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
    EXPECT_EQ(edit->anchor, (TextPosition{1, 0}));
    EXPECT_EQ(edit->caret, (TextPosition{1, 6}));
    for (const char *bad : {"0", "-1", "abc", "4", "99999999999"}) {
        Shortcut(CTRL_G);
        h().Type(bad);
        h().Type("\r");
        EXPECT_EQ(Status(), std::string("Line '") + bad + "' doesn't exist.");
        EXPECT_EQ(edit->caret, (TextPosition{1, 6})) << bad;
    }
    // an empty answer just closes the prompt
    Shortcut(CTRL_G);
    h().Type("\r");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
}

TEST_F(NotepadTest, FindIgnoresCaseWalksEveryMatchAndWraps) {
    h().WriteFile("f.txt", "Abc x\nabc\nzz ABC");
    Open("f.txt");
    Shortcut(CTRL_F);
    h().Type("aBc");
    const TextPosition expected[] = {{1, 0}, {2, 3}, {0, 0}, {1, 0}};
    for (const TextPosition &at : expected) {
        h().Type("\r");
        EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_FIND);
        EXPECT_EQ(edit->anchor, at);
        EXPECT_EQ(edit->caret, (TextPosition{at.line, at.column + 3}));
    }
    // a text found once is found again on wrapping
    h().Type("\b\b\bx\r");
    EXPECT_EQ(edit->anchor, (TextPosition{0, 4}));
    h().Type("\r");
    EXPECT_EQ(edit->anchor, (TextPosition{0, 4}));
    // no match: a red message, the selection stays
    h().Type("\bqq\r");
    EXPECT_EQ(Status(), "Text: 'qq' could not be found.");
    EXPECT_EQ(edit->anchor, (TextPosition{0, 4}));
    // the next find offers the last text; an empty answer ends the prompt
    Shortcut(CTRL_F);
    EXPECT_EQ(std::string(pad->promptText.c_str()), "qq");
    h().Type("\b\b\r");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
}

TEST_F(NotepadTest, SaveWritesTheTextAndReportsOnlyWhatReadsBack) {
    h().WriteFile("w.txt", "old");
    Open("w.txt");
    h().Type("new ");
    EXPECT_TRUE(edit->modified);
    h().Clear();
    Shortcut(CTRL_S);
    EXPECT_EQ(FileOnDisk("w.txt"), "new old");
    EXPECT_EQ(h().Take({"FS_WriteTextFile"}), "FS_WriteTextFile \"w.txt\" 7\n");
    EXPECT_FALSE(edit->modified);
    EXPECT_EQ(Status(), "Saved w.txt");
    // a write that does not reach the disk is no save
    auto writeSlot = uiImports.FS_WriteTextFile;
    uiImports.FS_WriteTextFile = [](const char *, const void *, int) {};
    h().Type("x");
    Shortcut(CTRL_S);
    uiImports.FS_WriteTextFile = writeSlot;
    EXPECT_EQ(Status(), "Couldn't save w.txt");
    EXPECT_TRUE(edit->modified);
    EXPECT_EQ(FileOnDisk("w.txt"), "new old");
    // a name the file system refuses
    pad->SetFileName("../outside.txt");
    EXPECT_FALSE(pad->Save());
    EXPECT_EQ(Status(), "Couldn't save ../outside.txt");
    EXPECT_TRUE(edit->modified);
}

// A file a pack also holds opens with the pack's text; the save writes the game directory's copy,
// and the check reads that copy, not the pack's that the search order finds first.
TEST_F(NotepadTest, SavingAFileAPackAlsoHoldsChecksTheWrittenCopy) {
    h().packFiles["scripts/demo.shader"] = "packed";
    Open("scripts/demo.shader");
    EXPECT_EQ(Text(), "packed");
    h().Type("edited ");
    EXPECT_TRUE(pad->Save());
    EXPECT_EQ(Status(), "Saved scripts/demo.shader");
    EXPECT_EQ(FileOnDisk("scripts/demo.shader"), "edited packed");
    EXPECT_FALSE(edit->modified);
}

TEST_F(NotepadTest, SaveAsNamesTheFileAndAnEmptyAnswerDoesNothing) {
    Open(nullptr);
    h().Type("text");
    Shortcut(CTRL_S);  // no name yet: asks for one
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_SAVEAS);
    h().Clear();
    h().Type("\r");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
    EXPECT_EQ(h().Take({"FS_WriteTextFile"}), "");
    EXPECT_EQ(std::string(pad->title.c_str()), " - Notepad");
    Shortcut(CTRL_A);
    h().Type("dir/new.txt\r");
    EXPECT_EQ(FileOnDisk("dir/new.txt"), "text");
    EXPECT_EQ(std::string(pad->title.c_str()), "dir/new.txt - Notepad");
    EXPECT_EQ(Status(), "Saved dir/new.txt");
}

TEST_F(NotepadTest, ClosingAsksFirstWhenModified) {
    struct Case {
        const char *file;      // null: an unnamed text
        const char *answer;    // typed after the question
        bool closed;
        const char *onDisk;
        int modeAfter;
    } cases[] = {
        {"q.txt", "\r", true, "Xq", NOTEPAD_STATUS_NONE},            // "y" is filled in: Enter saves and closes
        {"q.txt", "N\r", true, "q", NOTEPAD_STATUS_NONE},            // discards
        {"q.txt", "k\r", false, "q", NOTEPAD_STATUS_NONE},           // any other letter keeps the window
        {"q.txt", "\x1b", false, "q", NOTEPAD_STATUS_NONE},          // Escape cancels
        {nullptr, "\r", false, "q", NOTEPAD_STATUS_SAVEAS},          // unnamed: asks for a name, stays open
    };
    for (const Case &c : cases) {
        h().WriteFile("q.txt", "q");
        Open(c.file);
        h().Type("X");
        Shortcut(CTRL_W);
        ASSERT_TRUE(pad) << c.answer;
        EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_SAVE_PROMPT);
        EXPECT_EQ(std::string(pad->promptText.c_str()), "y");
        h().Type(c.answer);
        h().Frame();
        EXPECT_EQ(!pad, c.closed) << c.answer;
        EXPECT_EQ(FileOnDisk("q.txt"), c.onDisk) << c.answer;
        if (pad) {
            EXPECT_EQ(pad->statusMode, c.modeAfter) << c.answer;
            EXPECT_EQ(Text(), "X" + std::string(c.file ? "q" : ""));
            delete pad.Get();
        }
    }
    // an unchanged text closes at once, through the menu's Event as through Ctrl+W
    Open(nullptr);
    Send(pad.Get(), "floatingwindow_close_pressed");
    h().Frame();
    EXPECT_FALSE(pad);
}

TEST_F(NotepadTest, OpenAsksThePickerAndOpenfileLoads) {
    h().WriteFile("maps/a.scr", "a");
    h().WriteFile("maps/b.scr", "bee");
    Open("maps/a.scr");
    h().Clear();
    Shortcut(CTRL_O);
    EXPECT_EQ(h().Take({"UI_PickFile"}), "UI_PickFile \"maps/a.scr\" \"openfile\"\n");
    Send(pad.Get(), "openfile", {"maps/b.scr"});
    EXPECT_EQ(Text(), "bee");
    EXPECT_EQ(std::string(pad->title.c_str()), "maps/b.scr - Notepad");
    Send(pad.Get(), "openfile", {"maps/none.scr"});
    EXPECT_EQ(Text(), "bee");
}

TEST_F(NotepadTest, ClickIntoTheTextEndsAPromptButNotAMessage) {
    h().WriteFile("m.txt", "line one\nline two");
    Open("m.txt");
    Shortcut(CTRL_G);
    h().Press(120, 160);  // second text row (the text starts at 140, rows 16 high)
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_NONE);
    EXPECT_EQ(edit->caret.line, 1);
    pad->ShowMessage("note", 3000);
    h().Press(120, 145);
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_MESSAGE);
    EXPECT_EQ(edit->caret.line, 0);
}

TEST_F(NotepadTest, EditMenuCopiesCutsAndPastesAsText) {
    h().WriteFile("e.txt", "hello world");
    Open("e.txt");
    edit->anchor = {0, 0};
    edit->caret = {0, 5};
    Shortcut(CTRL_C);
    EXPECT_EQ(h().clipboard, "hello");
    // read-only text is copied but not cut
    edit->editable = false;
    Shortcut(CTRL_X);
    EXPECT_EQ(Text(), "hello world");
    edit->editable = true;
    Shortcut(CTRL_X);
    EXPECT_EQ(Text(), " world");
    // pasted control characters and line ends are text, even while a prompt is open
    h().clipboard = "a\x17" "b\nc";
    pad->statusMode = NOTEPAD_STATUS_GOTO;
    Shortcut(CTRL_V);
    h().Frame();
    ASSERT_TRUE(pad);
    EXPECT_EQ(Text(), "ab\nc world");
    EXPECT_EQ(pad->statusMode, NOTEPAD_STATUS_GOTO);
}

TEST_F(NotepadTest, FrameSetupAgainBuildsNoSecondSetOfParts) {
    Open(nullptr);
    UIChildSpaceWidget *client = pad->ChildSpace();
    int parts = client->NumChildren();
    EXPECT_EQ(parts, 3);
    pad->SetupFrame(nullptr, 50, 60, 300, 200, BORDER_NONE, "verdana-14");
    EXPECT_EQ(client->NumChildren(), parts);
    EXPECT_EQ(pad->Edit(), edit);
    EXPECT_FALSE(client->CanTakeFocus());
    EXPECT_FLOAT_EQ(edit->GetFrame().height, 178 - 40);
    // the window and every part die with the tree, each once (the sanitizers watch)
    WatchRef<UIWidget> bar(pad->MenuBar()), status(pad->StatusBar()), text(edit);
    h().SetMouse(60, 85, 1);  // leave the File menu open
    h().Frame();
    ASSERT_TRUE(pad->MenuBar()->openPopup);
    delete pad.Get();
    EXPECT_FALSE(bar);
    EXPECT_FALSE(status);
    EXPECT_FALSE(text);
}

TEST_F(NotepadTest, ShutdownWithEveryWindowOpenFreesEachPartOnce) {
    h().WriteFile("n.txt", "text");
    Open("n.txt");
    h().Type("changed ");  // modified: closing would ask, shutdown does not
    h().SetMouse(110, 125, 1);  // the notepad's File menu open as well
    h().Frame();
    auto *console = new UIFloatingConsole;
    console->Create(nullptr, {0, 0, 300, 200}, "Console", UIColorBlue, UIColorWhite);
    console->Console()->AddText("a line\n");
    auto *dialog = new UIDialogWindow;
    dialog->Create(nullptr, {300, 0, 250, 150}, "Dialog", UIColorBlue, UIColorWhite);
    auto *plain = new UIFloatingWindow;
    plain->Create(nullptr, {0, 300, 200, 100}, "Window", UIColorBlue, UIColorWhite);
    ASSERT_TRUE(pad->MenuBar()->openPopup);
    std::vector<WatchRef<UIWidget>> parts = {pad.Get(), pad->Edit(), pad->StatusBar(), pad->MenuBar(),
                                             pad->MenuBar()->openPopup.Get(), console, console->Console(),
                                             console->StatusBar(), dialog, dialog->OkButton(), plain};
    h().Stop();
    for (size_t i = 0; i < parts.size(); i++) EXPECT_FALSE(parts[i]) << i;
    h().Start();  // for the fixture's own stop
}

}  // namespace
}  // namespace uilib_test
