// The load/save game list on generated server files: rows and their cell texts, selection and
// keys, the load command, deleting a save's files, the shot picture, and saves with hostile or
// unusable names and headers.
#include "gameui/ui_save_list.h"

#include "core/console/cmd.h"
#include "uilib/ui_layout.h"
#include "game_files_fixture.h"

#include <cstring>
#include <vector>

namespace gameui_test {
namespace {

// Writes the value low byte first whatever the host's byte order: 200 becomes C8 00 00 00. The
// cast to unsigned keeps the shift free of sign bits, and the four bytes must already exist in the
// string.
void PutInt(std::string &out, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
}
// Copies at most 64 bytes and adds no terminator. Shorter text ends at the zeros the buffer was
// filled with, so the buffer must be zeroed and long enough beforehand.
void PutText(std::string &out, size_t at, const std::string &text) {
    std::memcpy(&out[at], text.data(), std::min<size_t>(text.size(), 64));
}

// A server file: the 200-byte header, then some area-portal bytes.
std::string ServerFile(int32_t saveTime, int32_t levelMsec, const std::string &comment,
                       const std::string &headerName = "name", size_t length = 232) {
    // The buffer starts with at least 200 bytes so that the field writes below stay inside it, and
    // only then takes the asked length. A length of 199 therefore cuts the header's last byte, and
    // 232 leaves 32 zero bytes after it.
    std::string bytes(std::max<size_t>(length, 200), '\0');
    PutInt(bytes, 0, saveTime);
    PutInt(bytes, 4, levelMsec);
    // The three text fields are 64 bytes each and adjoin: 8 to 71, 72 to 135 and 136 to 199, which
    // ends the header at 200.
    PutText(bytes, 8, comment);
    PutText(bytes, 72, "demo1");
    PutText(bytes, 136, headerName);
    bytes.resize(length);
    return bytes;
}

class SaveListTest : public GameFilesTest {
protected:
    // A menu: the list and, unless told otherwise, its "LoadSaveShot" sibling.
    UIOXILLoadGameClass *MakeList(bool withShot = true) {
        menu = Make(nullptr, 0, 0, 640, 480);
        if (withShot) {
            shot = Make(menu, 520, 10, 100, 100);
            shot->SetName("LoadSaveShot");
        }
        list = Make<UIOXILLoadGameClass>(menu, 10, 10, 500, 300);
        return list;
    }
    // The header keeps the default name "name", so a test that reads back the given name shows
    // that the list took it from the file name.
    void Save(const std::string &name, int32_t saveTime, int32_t levelMsec, const std::string &comment) {
        Put("save/oxil_" + name + ".ssv", ServerFile(saveTime, levelMsec, comment));
    }
    // The texts of each row's columns 0 to 3.
    std::vector<std::vector<std::string>> Rows() {
        std::vector<std::vector<std::string>> out;
        // Rows count from 1 but cells from 0. Cell 3 is the save's name, which has no column of
        // its own in the list.
        for (int r = 1; r <= list->ItemCount(); r++) {
            std::vector<std::string> cells;
            for (int c = 0; c < 4; c++) cells.emplace_back(list->RowAt(r)->CellText(c).c_str());
            out.push_back(cells);
        }
        return out;
    }
    std::string SelectedName() {
        SaveGameRow *row = list->SelectedRow();
        return row ? row->Text(3).c_str() : "";
    }
    std::string ShotName() { return shot && shot->shader ? shot->shader->name.c_str() : ""; }

    UIWidget *menu = nullptr;
    UIWidget *shot = nullptr;
    UIOXILLoadGameClass *list = nullptr;
};

TEST_F(SaveListTest, ShowingTheMenuListsTheSavesNewestFirstWithTheirTexts) {
    // The saves are written neither in time order nor in the order of their names, so the expected
    // order can come only from the save times.
    Save("old", 920624822, 3725999, "The Hall");
    Save("new", 920624822 + 86400, 59000, "The Yard");
    Save("mid", 920624822 + 3600, 36000000, "the cellar");
    Put("save/base_other.ssv", ServerFile(920624822, 0, "another configuration's"));
    MakeList();
    list->ReadLinkedCvar();

    ASSERT_EQ(list->columns.NumObjects(), 3);
    struct Column {
        const char *title;
        int width;
        bool numeric, reverse;
    } columns[] = {{"Location", 200, false, false}, {"Elapased Time", 100, true, true}, {"Date & Time", 200, true, true}};
    for (int i = 0; i < 3; i++) {
        // ObjectAt counts from 1 while the column ids count from 0, hence the i + 1 here and the
        // plain i for the id.
        const UIListCtrlColumn &c = list->columns.ObjectAt(i + 1);
        EXPECT_STREQ(c.title.c_str(), columns[i].title);
        EXPECT_EQ(c.id, i);
        EXPECT_EQ(c.width, columns[i].width);
        EXPECT_EQ(c.numericSort, columns[i].numeric);
        EXPECT_EQ(c.reverseSort, columns[i].reverse);
    }
    using R = std::vector<std::string>;
    // Elapsed time drops the part of a second: 3725999 ms is 3725 s, shown as 1:02:05. The date
    // text keeps its closing newline.
    EXPECT_EQ(Rows(), (std::vector<R>{
                          {"The Yard", "0:00:59", "Sat Mar  6 09:07:02 1999\n", "new"},
                          {"the cellar", "10:00:00", "Fri Mar  5 10:07:02 1999\n", "mid"},
                          {"The Hall", "1:02:05", "Fri Mar  5 09:07:02 1999\n", "old"},
                      }));
    EXPECT_EQ(list->selectedIndex, 1);
    EXPECT_EQ(ShotName(), "save/oxil_new.tga");
    EXPECT_TRUE(list->HasFocus());

    // Sorting by the other columns: elapsed time largest first, location without case, A first.
    list->SortByColumn(1);
    // This needs a numeric sort. Compared as text in descending order, "1:02:05" would come before
    // "10:00:00", because ':' sorts after '0'.
    EXPECT_EQ(Rows()[0][3], "mid");
    EXPECT_EQ(Rows()[2][3], "new");
    list->SortByColumn(0);
    // A sort that minded case would put "The Hall" first, since 'T' sorts before 't'.
    EXPECT_EQ(Rows()[0][0], "the cellar");
    EXPECT_EQ(Rows()[1][0], "The Hall");
    // A menu shown again lists anew and selects the newest again.
    list->SelectItem(3);
    list->ReadLinkedCvar();
    // Listing again must not append the three columns a second time.
    EXPECT_EQ(list->columns.NumObjects(), 3);
    EXPECT_EQ(SelectedName(), "new");
}

TEST_F(SaveListTest, ElapsedAndDateTexts) {
    struct Case {
        // Hours are neither padded nor wrapped into days, so 360000 s gives 100 hours, while
        // minutes and seconds always take two digits. A negative time shows as zero.
        int seconds;
        const char *text;
    } cases[] = {{3725, "1:02:05"}, {59, "0:00:59"}, {36000, "10:00:00"}, {0, "0:00:00"}, {-5, "0:00:00"}, {360000, "100:00:00"}};
    for (const Case &c : cases) EXPECT_STREQ(UI_FormatElapsed(c.seconds).c_str(), c.text) << c.seconds;
    // The expected text is the UTC reading: 920624822 is 32822 s past midnight, which is 9 h 7 min
    // 2 s.
    EXPECT_STREQ(UI_FormatSaveTime(920624822).c_str(), "Fri Mar  5 09:07:02 1999\n");
    EXPECT_STREQ(UI_FormatSaveTime(0).c_str(), "Thu Jan  1 00:00:00 1970\n");

    SaveGameRow row("x", "12abc", "not a number", "n");
    // A cell's number is its leading digits, or 0 when it has none. A column index past the last
    // cell gives empty text.
    EXPECT_EQ(row.CellNumber(1), 12);
    EXPECT_EQ(row.CellNumber(2), 0);
    EXPECT_STREQ(row.CellText(7).c_str(), "");
}

TEST_F(SaveListTest, KeysMoveTheSelectionLoadAndDelete) {
    Save("a", 100, 0, "A");
    Save("b", 200, 0, "B");
    MakeList();
    list->ReadLinkedCvar();
    // Drops the calls recorded while the list was first shown, so the shader refreshes looked for
    // after the loop come from the key steps.
    h().Clear();
    struct Step {
        int key;
        bool handled;
        const char *selected;
        const char *shot;
    } steps[] = {
        {K_UPARROW, false, "b", "save/oxil_b.tga"},    // row 1: the key goes on to the focus moves
        {K_DOWNARROW, true, "a", "save/oxil_a.tga"},
        {K_DOWNARROW, false, "a", "save/oxil_a.tga"},  // the last row
        {K_UPARROW, true, "b", "save/oxil_b.tga"},
        {K_END, true, "a", "save/oxil_a.tga"},         // the list's own keys
    };
    // The steps depend on their order, as each starts from the selection the previous one left. A
    // false result means the list did not consume the key.
    for (const Step &s : steps) {
        EXPECT_EQ(list->HandleKey(s.key, 0), s.handled) << s.key;
        EXPECT_EQ(SelectedName(), s.selected) << s.key;
        EXPECT_EQ(ShotName(), s.shot) << s.key;
    }
    // The shot is registered again each time, so a shot overwritten by a new save shows anew.
    EXPECT_FALSE(h().TakeLines({"RE_RegisterShaderRefresh"}).empty());

    EXPECT_TRUE(list->HandleKey(K_ENTER, 0));
    EXPECT_EQ(h().TakeCommands(), "loadgame \"a\"\n");
    list->SelectItem(1);
    list->EmitDoubleClick();
    EXPECT_EQ(h().TakeCommands(), "loadgame \"b\"\n");

    EXPECT_TRUE(list->HandleKey(K_DEL, 0));
    EXPECT_FALSE(Exists("save/oxil_b.ssv"));
    EXPECT_TRUE(Exists("save/oxil_a.ssv"));
    // Deleting row 1 moves the remaining save up, and it becomes the selected one without any
    // further key.
    EXPECT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(SelectedName(), "a");
    // Deleting the last save leaves an empty list and the no-saves picture.
    Send(list, "removegame");
    EXPECT_EQ(list->ItemCount(), 0);
    // Rows count from 1, so index 0 stands for no selection.
    EXPECT_EQ(list->selectedIndex, 0);
    EXPECT_EQ(ShotName(), UI_NO_SAVES_PICTURE);
    // With nothing selected, loading and deleting do nothing.
    Send(list, "loadgame");
    // Enter and Delete still count as handled on an empty list, although no command is queued.
    EXPECT_TRUE(list->HandleKey(K_ENTER, 0));
    EXPECT_EQ(h().TakeCommands(), "");
    EXPECT_TRUE(list->HandleKey(K_DEL, 0));
}

TEST_F(SaveListTest, RemovingASaveDeletesExactlyItsFourFiles) {
    for (const char *name : {"a", "ab", "b"}) {
        // For a one-letter name, name[1] is the terminating zero. The times are thus 300 for "ab",
        // 200 for "a" and 100 for "b", which puts "a" in row 2 with a neighbour on either side.
        Save(name, name[1] ? 300 : name[0] == 'a' ? 200 : 100, 0, name);
        for (const char *ext : {"sav", "spv", "tga"}) Put(std::string("save/oxil_") + name + "." + ext, "x");
    }
    Put("save/base_a.sav", "another configuration's");
    Put("save/oxil_a.txt", "not a save file");
    MakeList();
    list->ReadLinkedCvar();
    list->SelectItem(2);
    ASSERT_EQ(SelectedName(), "a");
    Send(list, "removegame");
    for (const char *ext : {"ssv", "sav", "spv", "tga"}) EXPECT_FALSE(Exists(std::string("save/oxil_a.") + ext)) << ext;
    // "ab" begins with "a", so matching files by prefix alone would delete its files too. The
    // other configuration's file and the unrelated extension must also survive.
    for (const char *name : {"save/oxil_ab.ssv", "save/oxil_ab.sav", "save/oxil_b.tga", "save/base_a.sav", "save/oxil_a.txt"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_EQ(list->ItemCount(), 2);
    // After a deletion the selection goes to the newest save in row 1, not to "b", which moved
    // into the freed row.
    EXPECT_EQ(SelectedName(), "ab");
}

TEST_F(SaveListTest, TheSaveIsNamedByItsFileNeverByItsHeader) {
    // The header's name could run commands or name another save's files: the file name is used.
    Put("save/oxil_good.ssv", ServerFile(500, 0, "Good", "x\"\nquit\n"));
    // This header claims the name of another save that exists. Deleting row 2 must remove the two
    // "up" files and leave both "keep" files alone.
    Put("save/oxil_up.ssv", ServerFile(400, 0, "Up", "keep"));
    Put("save/oxil_up.sav", "x");
    Put("save/oxil_keep.ssv", ServerFile(300, 0, "Keep", "keep"));
    Put("save/oxil_keep.sav", "x");
    MakeList();
    list->ReadLinkedCvar();
    ASSERT_EQ(list->ItemCount(), 3);
    list->HandleKey(K_ENTER, 0);
    EXPECT_EQ(h().TakeCommands(), "loadgame \"good\"\n");
    list->SelectItem(2);
    EXPECT_EQ(ShotName(), "save/oxil_up.tga");
    list->HandleKey(K_DEL, 0);
    EXPECT_FALSE(Exists("save/oxil_up.ssv"));
    EXPECT_FALSE(Exists("save/oxil_up.sav"));
    EXPECT_TRUE(Exists("save/oxil_keep.ssv"));
    EXPECT_TRUE(Exists("save/oxil_keep.sav"));
}

TEST_F(SaveListTest, FilesThatAreNoUsableSaveAreLeftOut) {
    Save("whole", 100, 0, "whole");
    Put("save/oxil_exact.ssv", ServerFile(50, 0, "exact", "n", 200));
    // One byte short of a header is refused, while exactly 200 bytes is accepted. Its time of 900
    // is the newest here, so it would head the list if it were let in.
    Put("save/oxil_short.ssv", ServerFile(900, 0, "short", "n", 199));
    Put("save/oxil_empty.ssv", "");
    // Names the server would refuse: they could not be loaded, and would break the command.
    const std::string tooLong(64, 'n');
    for (const char *name : {"a b", "a;quit", "a\"b", "..x", "tab\t", tooLong.c_str()}) Save(name, 800, 0, "refused");
    // 63 characters is the longest name accepted; the 64-character one above is refused.
    Save(std::string(63, 'n'), 10, 0, "longest");
    Put("save/oxil_folder.ssv/inner", "a folder, not a file");
    MakeList();
    list->ReadLinkedCvar();
    std::vector<std::string> names;
    for (auto &row : Rows()) names.push_back(row[3]);
    EXPECT_EQ(names, (std::vector<std::string>{"whole", "exact", std::string(63, 'n')}));
}

TEST_F(SaveListTest, ASaveWhosePathWouldNotFitIsRefusedNotCut) {
    // "save/" + stem + "_" + name + ".ssv" over 127 characters: the server cannot use it either.
    std::string stem(100, 'c');
    // The files' prefix follows the config variable without its extension, so it must be set
    // before the list is read.
    Cvar_SetForced("config", (stem + ".cfg").c_str());
    // 5 + 100 + 1 + 17 + 4 makes 127 characters, which just fits; one more 'n' makes 128.
    Put("save/" + stem + "_" + std::string(17, 'n') + ".ssv", ServerFile(100, 0, "fits"));
    Put("save/" + stem + "_" + std::string(18, 'n') + ".ssv", ServerFile(200, 0, "too long"));
    Put("save/" + stem + "_" + std::string(18, 'n') + ".sav", "x");
    MakeList();
    list->ReadLinkedCvar();
    ASSERT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(SelectedName(), std::string(17, 'n'));
    list->HandleKey(K_DEL, 0);
    EXPECT_TRUE(Exists("save/" + stem + "_" + std::string(18, 'n') + ".sav"));
}

TEST_F(SaveListTest, SavingRunsTheCommandAtOnceAndListsTheNewSave) {
    Save("first", 100, 0, "first");
    // Static because the command's function is a lambda without captures, which can use a static
    // variable but not a local one.
    static std::filesystem::path newSave;
    newSave = game / "save/oxil_second.ssv";
    Cmd_AddCommand("savegame", [] {
        std::ofstream(newSave, std::ios::binary) << ServerFile(200, 1000, "second");
    });
    MakeList();
    list->ReadLinkedCvar();
    // No frame runs between this and the checks, so the new save is listed only if the command ran
    // at once instead of waiting in the command buffer.
    Send(list, "savegame");
    // Dropped before the assertion, which leaves the test on failure and would otherwise keep the
    // command registered.
    Cmd_DropCommand("savegame");
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(SelectedName(), "second");
    EXPECT_EQ(ShotName(), "save/oxil_second.tga");
}

TEST_F(SaveListTest, NoSavesAndNoShotWidget) {
    MakeList();
    list->ReadLinkedCvar();
    EXPECT_EQ(list->ItemCount(), 0);
    EXPECT_EQ(list->selectedIndex, 0);
    EXPECT_EQ(ShotName(), UI_NO_SAVES_PICTURE);
    delete menu;

    // A menu without a "LoadSaveShot" widget works without a picture.
    Save("a", 1, 0, "A");
    MakeList(false);
    // Clears the calls recorded for the first menu, so that the check for no shader registration
    // covers this menu alone.
    h().Clear();
    list->ReadLinkedCvar();
    list->HandleKey(K_ENTER, 0);
    EXPECT_EQ(list->ItemCount(), 1);
    EXPECT_TRUE(h().TakeLines({"RE_RegisterShader"}).empty());
    EXPECT_EQ(h().TakeCommands(), "loadgame \"a\"\n");
}

TEST_F(SaveListTest, ALayoutMakesTheListByItsClassName) {
    Save("a", 1, 0, "A");
    h().WriteFile("ui/load.urc",
                  "menu load 640 480 from_top 0\n"
                  "resource Widget { name LoadSaveShot\n rect 520 10 100 100\n}\n"
                  "resource OXILLoadGameClass { name saves\n rect 10 10 500 300\n}\n");
    { UILayout layout("ui/load.urc"); }
    UIWidget *loadMenu = nullptr;
    for (int i = 1; i <= uiWindowManager.NumChildren(); i++)
        if (!str::cmp(uiWindowManager.ChildAt(i)->Name(), "load")) loadMenu = uiWindowManager.ChildAt(i);
    ASSERT_NE(loadMenu, nullptr);
    ASSERT_EQ(loadMenu->NumChildren(), 2);
    // Children keep the layout's order, so the list is the second. The cast proves that the class
    // name in the layout made the right type.
    list = dynamic_cast<UIOXILLoadGameClass *>(loadMenu->ChildAt(2));
    ASSERT_NE(list, nullptr);
    // MakeList did not run here, so the fixture's pointers are set by hand for ShotName to work.
    shot = loadMenu->ChildAt(1);
    list->ReadLinkedCvar();
    EXPECT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(ShotName(), "save/oxil_a.tga");
}

}  // namespace
}  // namespace gameui_test
