// The file pickers on a scratch game tree: the rows of a folder, walking in and up (never above
// the root), the commands the pickers queue, the sound picker, UI_PickFile's delivery to live
// and dead listeners, and the picker's life when its window is closed.
#include "gameui/ui_map_runner.h"

#include "core/console/cmd.h"
#include "game_files_fixture.h"
#include "gameui/ui_local.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace gameui_test {
namespace {

Event EV_Test_FileChosen("test_file_chosen", -1, "s", "path", "a chosen file, for the tests");

// A listener that keeps the paths it was sent.
class PathListener : public Listener {
    CLASS_PROTOTYPE(PathListener);

public:
    void OnChosen(Event *ev) { paths.emplace_back(ev->GetString(1).c_str()); }
    std::vector<std::string> paths;
};

CLASS_DECLARATION(Listener, PathListener, nullptr){
    {&EV_Test_FileChosen, &PathListener::OnChosen},
    {nullptr, nullptr},
};

class FilePickerTest : public GameFilesTest {
protected:
    void SetUp() override {
        GameFilesTest::SetUp();
        for (const char *name : {"maps/a.bsp", "maps/dm/test.bsp", "maps/.hidden/x.bsp", "maps/.dot.bsp",
                                 "maps/b;quit.bsp", "maps/c\"d.bsp", "maps/readme.txt", "models/m.tik",
                                 "sound/weapons/fire.wav", "sound/weapons/reload.wav", "top.txt"})
            Put(name, "data");
        Put("maps/big.bsp", std::string(100, 'x'));
        Put("maps/small.bsp", std::string(20, 'x'));
        MakeFolder("maps/zdir");
        MakeFolder("maps/bad;folder");
    }

    // The newest picker window, its list and the texts of the list's name column.
    UIFloatingWindow *Window() {
        for (int i = uiWindowManager.NumChildren(); i >= 1; i--)
            if (auto *w = dynamic_cast<UIFloatingWindow *>(uiWindowManager.ChildAt(i))) return w;
        return nullptr;
    }
    UIListCtrl *List(UIFloatingWindow *w) {
        UIWidget *client = w ? w->ChildSpace() : nullptr;
        return client && client->NumChildren() ? dynamic_cast<UIListCtrl *>(client->ChildAt(1)) : nullptr;
    }
    std::vector<std::string> Names(UIListCtrl *list) {
        std::vector<std::string> out;
        for (int r = 1; list && r <= list->ItemCount(); r++) out.emplace_back(list->RowAt(r)->CellText(0).c_str());
        return out;
    }
    int RowNamed(UIListCtrl *list, const std::string &name) {
        std::vector<std::string> names = Names(list);
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == name) return int(i) + 1;
        return 0;
    }
    // A click on the row, then a double click on it, through the list's own signals.
    void Click(UIListCtrl *list, const std::string &name) {
        int row = RowNamed(list, name);
        ASSERT_GT(row, 0) << name;
        list->SelectItem(row);
    }
    void DoubleClick(UIListCtrl *list, const std::string &name) {
        Click(list, name);
        list->EmitDoubleClick();
    }
    void Run(const char *line) {
        Cmd_SplitArgs(line);
        std::string command = Cmd_ArgAt(0);
        if (command == "maplist") UI_MapListCommand();
        if (command == "viewspawnlist") UI_ViewSpawnListCommand();
        if (command == "soundpicker") UI_SoundPickerCommand();
    }
};

TEST_F(FilePickerTest, TheMapListShowsFoldersFirstAndWalksButNeverAboveItsRoot) {
    Run("maplist");
    UIFloatingWindow *window = Window();
    ASSERT_NE(window, nullptr);
    UIListCtrl *list = List(window);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(window->title.c_str(), "maps/");
    std::vector<std::string> names = Names(list);
    // Folders (dot-folders and unsafe names left out) in the file system's order, then the maps.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2), (std::set<std::string>{"[dm]", "[zdir]"}));
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()),
              (std::set<std::string>{"a.bsp", ".dot.bsp", "big.bsp", "small.bsp"}));
    EXPECT_STREQ(list->RowAt(RowNamed(list, "big.bsp"))->CellText(2).c_str(), "100");
    EXPECT_STRNE(list->RowAt(RowNamed(list, "[dm]"))->CellText(1).c_str(), "");

    // Sizes sort as numbers, folders counting 0.
    list->SortByColumn(2);
    names = Names(list);
    EXPECT_EQ(names.back(), "big.bsp");
    EXPECT_EQ(names[names.size() - 2], "small.bsp");

    DoubleClick(list, "[dm]");
    EXPECT_STREQ(window->title.c_str(), "maps/dm/");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"..", "test.bsp"}));
    DoubleClick(list, "..");
    EXPECT_STREQ(window->title.c_str(), "maps/");
    EXPECT_EQ(RowNamed(list, ".."), 0);
    // A click or a double click on a file whose name begins with '.' is a file's, not "..".
    DoubleClick(list, ".dot.bsp");
    EXPECT_EQ(h().TakeCommands(), "map \".dot\"\n");
}

TEST_F(FilePickerTest, ChoosingAFileQueuesOneQuotedCommandAndClosesThePicker) {
    struct Case {
        const char *command;
        std::vector<std::string> walk;
        const char *file;
        const char *queued;
    } cases[] = {
        {"maplist", {"[dm]"}, "test.bsp", "map \"dm/test\"\n"},
        {"maplist dm", {}, "test.bsp", "map \"dm/test\"\n"},
        {"maplist .", {}, "a.bsp", "map \"a\"\n"},
        {"viewspawnlist", {}, "m.tik", "viewspawn \"models/m.tik\"\n"},
    };
    for (const Case &c : cases) {
        Run(c.command);
        WatchRef<UIFloatingWindow> window(Window());
        UIListCtrl *list = List(window.Get());
        for (const std::string &folder : c.walk) DoubleClick(list, folder);
        DoubleClick(list, c.file);
        EXPECT_EQ(h().TakeCommands(), c.queued) << c.command;
        h().Frame();
        EXPECT_FALSE(window) << c.command << ": the window goes with the picker";
    }
}

TEST_F(FilePickerTest, TheMapListsStartingFolder) {
    struct Case {
        const char *command;
        const char *title;  // null: no picker opens
    } cases[] = {
        {"maplist", "maps/"},    {"maplist .", "maps/"},      {"maplist dm", "maps/dm/"},
        {"maplist dm x", "maps/"}, {"maplist ../x", nullptr}, {"maplist \"a;quit\"", nullptr},
    };
    for (const Case &c : cases) {
        int before = uiWindowManager.NumChildren();
        Run(c.command);
        if (!c.title) {
            EXPECT_EQ(uiWindowManager.NumChildren(), before) << c.command;
            EXPECT_EQ(h().TakePrints(), "maplist: bad folder name\n") << c.command;
            continue;
        }
        ASSERT_NE(Window(), nullptr) << c.command;
        EXPECT_STREQ(Window()->title.c_str(), c.title) << c.command;
        Window()->ProcessEvent(Event(EV_FloatingWindow_ClosePressed));
        h().Frame();
        h().Frame();
    }
}

TEST_F(FilePickerTest, TheSoundPickerPlaysOnAClickAndStoresOnADoubleClick) {
    struct Case {
        const char *picked;
        const char *title;
    } cases[] = {{"sound/weapons/fire.wav", "sound/weapons/"}, {"", "sound/"}, {"music/intro.mp3", "sound/"}};
    for (const Case &c : cases) {
        Cvar_Get("ui_pickedsound", "", 0);
        Cvar_SetForced("ui_pickedsound", c.picked);
        Run("soundpicker");
        ASSERT_NE(Window(), nullptr);
        EXPECT_STREQ(Window()->title.c_str(), c.title) << c.picked;
        Window()->ProcessEvent(Event(EV_FloatingWindow_ClosePressed));
        h().Frame();
        h().Frame();
    }
    Cvar_SetForced("ui_pickedsound", "sound/weapons/fire.wav");
    Run("soundpicker");
    WatchRef<UIFloatingWindow> window(Window());
    UIListCtrl *list = List(window.Get());
    Click(list, "reload.wav");
    EXPECT_EQ(h().sounds, (std::vector<std::string>{"sound/weapons/reload.wav"}));
    DoubleClick(list, "fire.wav");
    EXPECT_STREQ(Cvar_StringValue("ui_pickedsound"), "sound/weapons/fire.wav");
    h().Frame();
    EXPECT_FALSE(window);
    // Going up stops at the root.
    Cvar_SetForced("ui_pickedsound", "sound/weapons/fire.wav");
    Run("soundpicker");
    list = List(Window());
    DoubleClick(list, "..");
    EXPECT_STREQ(Window()->title.c_str(), "sound/");
    EXPECT_EQ(RowNamed(list, ".."), 0);
}

TEST_F(FilePickerTest, PickFileSendsThePathToALiveListenerAndNothingToADeadOne) {
    auto *listener = new PathListener;
    Event chosen(EV_Test_FileChosen);
    // A path without '/' starts at the top of the file system, which has no ".." row.
    UI_PickFile("notes.txt", listener, &chosen);
    UIListCtrl *list = List(Window());
    EXPECT_STREQ(Window()->title.c_str(), "");
    EXPECT_EQ(RowNamed(list, ".."), 0);
    EXPECT_GT(RowNamed(list, "[maps]"), 0);
    DoubleClick(list, "top.txt");
    EXPECT_EQ(listener->paths, (std::vector<std::string>{"top.txt"}));
    h().Frame();

    UI_PickFile("maps/dm/old.bsp", listener, &chosen);
    list = List(Window());
    EXPECT_STREQ(Window()->title.c_str(), "maps/dm/");
    DoubleClick(list, "..");
    DoubleClick(list, "a.bsp");
    EXPECT_EQ(listener->paths, (std::vector<std::string>{"top.txt", "maps/a.bsp"}));
    h().Frame();

    // The listener dies before the choice: the picker sends nothing and still closes.
    UI_PickFile("maps/a.bsp", listener, &chosen);
    WatchRef<UIFloatingWindow> window(Window());
    delete listener;
    DoubleClick(List(window.Get()), "a.bsp");
    h().Frame();
    EXPECT_FALSE(window);

    // Closed without a choice: the Event it held goes with it (the leak checker sees the rest).
    UI_PickFile("", nullptr, &chosen);
    Window()->ProcessEvent(Event(EV_FloatingWindow_ClosePressed));
    h().Frame();
    h().Frame();
}

TEST_F(FilePickerTest, TheCloseButtonRemovesTheWindowAndThePickerOnce) {
    auto *picker = new MapRunnerClass;
    picker->Setup("maps", "maps", ".bsp");
    WatchRef<FilePickerClass> ref(picker);
    WatchRef<UIFloatingWindow> window(picker->Window());
    ASSERT_TRUE(window);
    // The close button sits at the right end of the title bar of the window at (100, 50), 400 wide.
    h().Press(490, 58);
    for (int i = 0; i < 3; i++) h().Frame();
    EXPECT_FALSE(window);
    EXPECT_FALSE(ref);

    // A picker deleted by its owner takes its window with it.
    picker = new MapRunnerClass;
    picker->Setup("maps", "maps", ".bsp");
    window = picker->Window();
    delete picker;
    EXPECT_FALSE(window);
    h().Frame();

    // Two choices before the removal runs remove it once.
    picker = new MapRunnerClass;
    picker->Setup("maps", "maps", ".bsp");
    ref = picker;
    DoubleClick(picker->List(), "a.bsp");
    DoubleClick(picker->List(), "a.bsp");
    EXPECT_EQ(h().TakeCommands(), "map \"a\"\n");
    h().Frame();
    EXPECT_FALSE(ref);
}

// The rows as a listing made of two gathers and a date and size asked per entry would give them:
// the picker's one-pass listing must show the same rows, texts and order, and print the same.
std::vector<std::vector<std::string>> RowsByGathering(const std::string &root, const std::string &folder,
                                                     const char *extension) {
    std::vector<std::vector<std::string>> rows;
    if (folder != root) rows.push_back({"..", "", ""});
    for (int pass = 0; pass < 2; pass++) {
        int count = 0;
        char **names = FS_GatherFiles(folder.c_str(), pass == 0 ? "/" : extension, &count);
        const bool folders = pass == 0;
        for (int i = 0; i < count; i++) {
            const char *name = names[i];
            if ((folders && name[0] == '.') || !UI_PickerNameAllowed(name)) continue;
            char date[64] = {}, size[32] = {};
            FS_FileDateSize((folder + name).c_str(), date, sizeof(date), folders ? nullptr : size,
                            folders ? 0 : int(sizeof(size)));
            rows.push_back({folders ? "[" + std::string(name) + "]" : name, date, size});
        }
        FS_ReleaseFileList(names);
    }
    return rows;
}

TEST_F(FilePickerTest, TheOnePassListingShowsTheRowsOfTwoGathersAndTheirDates) {
    Put("maps/CaseExt.BSP", "12345");
    Put("maps/odd\\name.bsp", "x");     // a backslash the OS path turns into a folder
    Put("maps/two..dots.bsp", "x");     // refused by the dates' path rules, with a warning
    Put("maps/sub/deep.bsp", "x");
    MakeFolder("maps/folder.bsp");      // a folder with the files' extension
    MakeFolder("Upper/Inner");
    Put("Upper/Inner/u.bsp", "abc");
    std::filesystem::create_directory_symlink(game / "models", game / "maps/linkdir");
    std::filesystem::create_symlink(game / "maps/none.bsp", game / "maps/broken.bsp");
    struct Case {
        const char *root, *folder, *extension;
    } cases[] = {
        {"maps", "maps/", ".bsp"},     {"maps", "maps/sub/", ".bsp"}, {"", "", ".txt"},
        {"MAPS", "MAPS/", ".bsp"},     // found ignoring case; dates are asked for the exact path
        {"upper", "upper/inner/", ".bsp"}, {"Upper", "Upper/Inner/", ".BSP"},
        {"maps", "maps/", ".b?p"},     {"maps", "maps/", "/"},       {"maps", "maps/", ""},
        {"maps", "maps/nothing/", ".bsp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.extension);
        h().TakePrints();
        std::vector<std::vector<std::string>> expected = RowsByGathering(
            std::string(c.root) + (std::strlen(c.root) > 1 ? "/" : ""), c.folder, c.extension);
        std::string expectedPrints = h().TakePrints();
        auto *picker = new MapRunnerClass;
        picker->Setup(c.root, c.folder, c.extension);
        ASSERT_STREQ(picker->CurrentFolder().c_str(), c.folder);
        std::vector<std::vector<std::string>> shown;
        UIListCtrl *list = picker->List();
        for (int r = 1; r <= list->ItemCount(); r++)
            shown.push_back({list->RowAt(r)->CellText(0).c_str(), list->RowAt(r)->CellText(1).c_str(),
                             list->RowAt(r)->CellText(2).c_str()});
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(h().TakePrints(), expectedPrints);
        delete picker;
    }
}

// The listing itself, beside the two gathers it stands for, on folders a picker never shows
// (no separator after the folder, a leading one, the game folder's top).
TEST_F(FilePickerTest, FolderListingsNameWhatTheGathersNameAndDateOnlyWhatTheStatWouldRead) {
    Put("maps/a2.bsp", "xy");
    for (const char *folder : {"maps", "/maps/", "maps//", "", "maps\\", "maps/"}) {
        SCOPED_TRACE(folder);
        FSFolderListing listing;
        FS_ListFolder(folder, ".bsp", &listing);
        for (int k = 0; k < 2; k++) {
            int count = 0;
            char **names = FS_GatherFiles(folder, k == 0 ? "/" : ".bsp", &count);
            const FSListedName *listed = k == 0 ? listing.folders : listing.files;
            ASSERT_EQ(k == 0 ? listing.folderCount : listing.fileCount, count);
            for (int i = 0; i < count; i++) {
                EXPECT_STREQ(listed[i].name, names[i]);
                if (!listed[i].dated) continue;
                char date[64], size[32], wantDate[64], wantSize[32];
                FS_FormatFileDateSize(listed[i].mtime, listed[i].size, date, sizeof(date), size, sizeof(size));
                FS_FileDateSize((std::string(folder) + names[i]).c_str(), wantDate, sizeof(wantDate), wantSize,
                                sizeof(wantSize));
                EXPECT_STREQ(date, wantDate) << names[i];
                EXPECT_STREQ(size, wantSize) << names[i];
            }
            FS_ReleaseFileList(names);
        }
        // Only the folder with one '/' after it stands for the exact paths the dates are read at.
        const bool dated = listing.fileCount > 0 && listing.files[0].dated;
        EXPECT_EQ(dated, std::string(folder) == "maps/" || std::string(folder) == "maps\\");
        FS_ReleaseFolderListing(&listing);
        EXPECT_EQ(listing.files, nullptr);
    }
}

TEST_F(FilePickerTest, PickerNamesAndFolders) {
    struct Case {
        const char *name;
        bool allowed;
    } cases[] = {{"a.bsp", true},     {"with blank.bsp", true}, {"a;b", false}, {"a\"b", false},
                 {"line\nfeed", false}, {"tab\t", false},          {"del\x7f", false}, {"", true}};
    for (const Case &c : cases) EXPECT_EQ(UI_PickerNameAllowed(c.name), c.allowed) << c.name;
    EXPECT_STREQ(UI_PathFolder("sound/weapons/fire.wav").c_str(), "sound/weapons/");
    EXPECT_STREQ(UI_PathFolder("fire.wav").c_str(), "");
    EXPECT_STREQ(UI_PathFolder(nullptr).c_str(), "");
}

}  // namespace
}  // namespace gameui_test
