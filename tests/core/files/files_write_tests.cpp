// [Files] Writing, deleting, copying and listing in the game directory, and the path rules that
// keep those inside it.
#include "files_fixture.h"

#include "core/files/fs_local.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

using namespace files_test;

class WriteTest : public FsTest {};

TEST_F(WriteTest, WritesGoToTheBasePathsGameDirectory) {
    StartFs({{"fs_game", "mymod"}});
    FileHandle f = FS_FOpenFileWrite("save/deep/new.txt");
    ASSERT_NE(f, 0);
    EXPECT_EQ(FS_Write("hello", 5, f), 5);
    FS_WriteFormatted(f, " %d%s", 42, "!");
    FS_CloseHandle(f);
    EXPECT_EQ(tmp.Read("base/mymod/save/deep/new.txt"), "hello 42!");

    f = FS_FOpenFileAppend("save/deep/new.txt");
    ASSERT_NE(f, 0);
    FS_Write(" more", 5, f);
    FS_CloseHandle(f);
    EXPECT_EQ(tmp.Read("base/mymod/save/deep/new.txt"), "hello 42! more");

    f = FS_FOpenTextFileWrite("t.txt");
    ASSERT_NE(f, 0);
    FS_Write("line\n", 5, f);
    EXPECT_EQ(FS_Position(f), 5);
    FS_CloseHandle(f);
    EXPECT_EQ(tmp.Read("base/mymod/t.txt"), "line\n");

    FS_WriteFile("whole.bin", "\0\1\2", 3);
    EXPECT_EQ(tmp.Read("base/mymod/whole.bin"), std::string("\0\1\2", 3));
    EXPECT_FALSE(tmp.Exists("base/mymod/whole.bin.tmp"));
    FS_WriteFile("whole.bin", "new", 3);  // replaced whole
    EXPECT_EQ(tmp.Read("base/mymod/whole.bin"), "new");
    FS_WriteTextFile("text.cfg", "seta a 1\n", 9);
    EXPECT_EQ(tmp.Read("base/mymod/text.cfg"), "seta a 1\n");
    EXPECT_TRUE(FS_RenameFile("text.cfg", "renamed.cfg"));
    EXPECT_EQ(tmp.Read("base/mymod/renamed.cfg"), "seta a 1\n");
}

TEST_F(WriteTest, FsDebugNamesTheOsPath) {
    StartFs({{"fs_debug", "1"}});
    TakePrinted();
    FS_CloseHandle(FS_FOpenFileWrite("a.txt"));
    FS_CloseHandle(FS_FOpenTextFileWrite("b.txt"));
    FS_CloseHandle(FS_FOpenFileAppend("c.txt"));
    FS_DeleteFile("a.txt");
    // Whole-file writes open their file as the handle openers do, with the same line.
    FS_WriteFile("w.bin", "x", 1);
    FS_WriteTextFile("w.txt", "x", 1);
    std::string o = Base() + "/oxil/";
    EXPECT_EQ(TakePrinted(), "FS_FOpenFileWrite: " + o + "a.txt\nFS_FOpenTextFileWrite: " + o +
                                 "b.txt\nFS_FOpenFileAppend: " + o + "c.txt\nFS_DeleteFile: " + o + "a.txt\n" +
                                 "FS_FOpenFileWrite: " + o + "w.bin\nFS_FOpenTextFileWrite: " + o + "w.txt\n");
}

TEST_F(WriteTest, EveryWriterRefusesNamesThatLeaveTheGameDirectory) {
    tmp.Write("base/victim.txt", "keep");
    tmp.Write("base/oxil/inside.txt", "inside");
    StartFs();
    const char *names[] = {"../victim.txt", "sub/../../victim.txt", "/abs.txt", "\\abs.txt",
                           "c:/abs.txt",    "a::b.txt",             "bad\nname", "bad\x7fname", ""};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        TakePrinted();
        EXPECT_EQ(FS_FOpenFileWrite(n), 0);
        EXPECT_EQ(FS_FOpenTextFileWrite(n), 0);
        EXPECT_EQ(FS_FOpenFileAppend(n), 0);
        FS_WriteFile(n, "x", 1);
        FS_WriteTextFile(n, "x", 1);
        EXPECT_EQ(FS_DeleteFile(n), 0);
        FS_CopyGameFile("inside.txt", n);
        FS_CopyGameFile(n, "copy.txt");
        EXPECT_FALSE(FS_RenameFile("inside.txt", n));
        char date[64] = "x", size[64] = "x";
        FS_FileDateSize(n, date, sizeof(date), size, sizeof(size));
        EXPECT_STREQ(date, "");
        EXPECT_STREQ(size, "");
        EXPECT_STREQ(FS_PrepareWritePath(n), "");
        std::string printed = TakePrinted();
        for (const char *routine : {"FS_FOpenFileWrite", "FS_FOpenTextFileWrite", "FS_FOpenFileAppend", "FS_WriteFile",
                                    "FS_DeleteFile", "FS_CopyGameFile", "FS_FileDateSize", "FS_PrepareWritePath"})
            EXPECT_NE(printed.find(std::string("WARNING: ") + routine + ": refused file name"), std::string::npos)
                << routine;
    }
    EXPECT_EQ(tmp.Read("base/victim.txt"), "keep");
    EXPECT_EQ(tmp.Read("base/oxil/inside.txt"), "inside");
    EXPECT_FALSE(tmp.Exists("base/oxil/copy.txt"));
    EXPECT_FALSE(tmp.Exists("abs.txt"));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

// A backslash is one more folder to a reader (maps\m1.bsp finds maps/m1.bsp) but would be part of
// a file name on this system: a file is not written, deleted or renamed by such a name, while it
// is still read and its date and size are still told by it.
TEST_F(WriteTest, WritersRefuseABackslashThatReadersTake) {
    tmp.Write("base/oxil/sub/in.txt", "inside");
    StartFs();
    TakePrinted();
    EXPECT_EQ(FS_FOpenFileWrite("sub\\w.txt"), 0);
    EXPECT_EQ(FS_FOpenFileAppend("sub\\w.txt"), 0);
    FS_WriteFile("sub\\w.txt", "x", 1);
    EXPECT_EQ(FS_DeleteFile("sub\\in.txt"), 0);
    EXPECT_FALSE(FS_RenameFile("sub/in.txt", "sub\\w.txt"));
    std::string printed = TakePrinted();
    for (const char *routine : {"FS_FOpenFileWrite", "FS_FOpenFileAppend", "FS_WriteFile", "FS_DeleteFile", "FS_RenameFile"})
        EXPECT_NE(printed.find(std::string("WARNING: ") + routine + ": refused file name"), std::string::npos) << routine;
    EXPECT_EQ(tmp.Read("base/oxil/sub/in.txt"), "inside");
    EXPECT_FALSE(tmp.Exists("base/oxil/sub/w.txt"));
    EXPECT_FALSE(tmp.Exists("base/oxil/sub\\w.txt"));

    EXPECT_EQ(FS_ReadFile("sub\\in.txt", nullptr, true), 6);
    char date[64] = "", size[64] = "";
    FS_FileDateSize("sub\\in.txt", date, sizeof(date), size, sizeof(size));
    EXPECT_STREQ(size, "6");
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(WriteTest, OsPathsThatDoNotFitAreRefusedNotCut) {
    StartFs();
    // base "b", game "g": "b/g/" plus the name; 4095 characters fit, 4096 do not.
    std::string fits(4095 - 4, 'n'), tooLong(4096 - 4, 'n');
    EXPECT_EQ(std::strlen(FS_MakeOsPath("b", "g", fits.c_str())), 4095u);
    EXPECT_STREQ(FS_MakeOsPath("b", "g", tooLong.c_str()), "");
    // The two buffers alternate, so two results can be used together.
    const char *a = FS_MakeOsPath("b", "g", "one");
    const char *b = FS_MakeOsPath("b", "g", "two");
    EXPECT_STREQ(a, "b/g/one");
    EXPECT_STREQ(b, "b/g/two");
    EXPECT_STREQ(FS_MakeOsPath("b", "g", "dir\\file"), "b/g/dir/file");

    // A game path that would make an OS path past the limit: nothing is opened, nothing made.
    std::string name;
    while (name.size() < 4100) name += "abcdefghij/";
    name += "f.txt";
    TakePrinted();
    EXPECT_EQ(FS_FOpenFileWrite(name.c_str()), 0);
    EXPECT_NE(TakePrinted().find("FS_FOpenFileWrite: path longer than 4095 characters refused"), std::string::npos);
    EXPECT_FALSE(tmp.Exists("base/oxil/abcdefghij"));
    FileHandle f = 0;
    EXPECT_EQ(FS_FOpenFileRead(name.c_str(), &f, false, true), -1);
    EXPECT_STREQ(FS_PrepareWritePath(name.c_str()), "");
}

TEST_F(WriteTest, MakeDirectories) {
    StartFs();
    std::string target = Base() + "/oxil/a/b/c/file.txt";
    FS_MakeDirectories(target.c_str());
    EXPECT_TRUE(tmp.Exists("base/oxil/a/b/c"));
    EXPECT_FALSE(tmp.Exists("base/oxil/a/b/c/file.txt"));
    FS_MakeDirectories(target.c_str());  // existing directories are left alone
    TakePrinted();
    std::string bad = Base() + "/oxil/x/../y/file";
    FS_MakeDirectories(bad.c_str());
    EXPECT_EQ(TakePrinted(), "WARNING: refusing to create reletive path \"" + bad + "\"\n");
    EXPECT_FALSE(tmp.Exists("base/oxil/x"));
}

TEST_F(WriteTest, PrepareWritePathAndDelete) {
    StartFs();
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir(tmp.str().c_str()), 0);
    EXPECT_STREQ(FS_PrepareWritePath("save\\slot1\\game.sav"), "oxil/save/slot1/game.sav");
    EXPECT_TRUE(tmp.Exists("oxil/save/slot1"));
    ASSERT_EQ(chdir(saved), 0);

    WriteGameFile("oxil", "gone.txt", "x");
    EXPECT_EQ(FS_DeleteFile("gone.txt"), 1);
    EXPECT_FALSE(tmp.Exists("base/oxil/gone.txt"));
    EXPECT_EQ(FS_DeleteFile("gone.txt"), 0);
}

TEST_F(WriteTest, CopyDateSizeAndTimes) {
    StartFs();
    WriteGameFile("oxil", "from.txt", "copy me");
    TakePrinted();
    FS_CopyGameFile("from.txt", "sub/to.txt");
    EXPECT_EQ(tmp.Read("base/oxil/sub/to.txt"), "copy me");
    EXPECT_EQ(TakePrinted(), "copy " + GamePath("oxil", "from.txt") + " to " + GamePath("oxil", "sub/to.txt") + "\n");
    FS_CopyGameFile("missing.txt", "never.txt");  // returns quietly
    EXPECT_FALSE(tmp.Exists("base/oxil/never.txt"));

    struct Case {
        int hour, minute;
        const char *clock;  // the expected "%2d:%02d%c"
    } cases[] = {{13, 5, " 1:05p"}, {0, 30, " 0:30a"}, {12, 0, " 0:00p"}, {11, 59, "11:59a"}};
    for (const Case &c : cases) {
        struct tm t {};
        t.tm_year = 2021 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 4;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_isdst = -1;
        time_t when = mktime(&t);
        struct utimbuf times {when, when};
        ASSERT_EQ(utime(GamePath("oxil", "from.txt").c_str(), &times), 0);
        char date[64], size[64];
        FS_FileDateSize("from.txt", date, sizeof(date), size, sizeof(size));
        EXPECT_EQ(std::string(date), std::string(" 3/04/2021 ") + c.clock);
        EXPECT_STREQ(size, "7");
    }
    char date[64] = "x", size[64] = "x";
    FS_FileDateSize("missing.txt", date, sizeof(date), size, sizeof(size));
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(size, "");
    // Small buffers take what fits: the texts are cut, nothing is written past them.
    {
        char smallDate[6], smallSize[2];
        FS_FileDateSize("from.txt", smallDate, sizeof(smallDate), smallSize, sizeof(smallSize));
        EXPECT_STREQ(smallDate, " 3/04");
        EXPECT_STREQ(smallSize, "7");
        FS_FileDateSize("from.txt", nullptr, 0, smallSize, 1);
        EXPECT_STREQ(smallSize, "");
    }

    WriteGameFile("oxil", "older.txt", "o");
    struct utimbuf older {1000000, 1000000}, newer {1000100, 1000100};
    utime(GamePath("oxil", "older.txt").c_str(), &older);
    utime(GamePath("oxil", "from.txt").c_str(), &newer);
    EXPECT_EQ(FS_CompareFileTimes("from.txt", "older.txt"), 100);
    EXPECT_EQ(FS_CompareFileTimes("older.txt", "from.txt"), -100);
    EXPECT_EQ(FS_CompareFileTimes("missing.txt", "from.txt"), 0);
    EXPECT_EQ(FS_CompareFileTimes("from.txt", "missing.txt"), 1);
}

TEST_F(WriteTest, TouchFileCopiesFromTheCdPath) {
    tmp.Write("cd/oxil/default.cfg", "// cd defaults\n");
    tmp.Write("cd/oxil/only_on_cd.txt", "from the disc");
    StartFs({{"fs_cdpath", tmp.str() + "/cd"}, {"fs_copyfiles", "1"}});
    TakePrinted();
    Run("touchFile\n");
    EXPECT_EQ(TakePrinted(), "Usage: touchFile <file>\n");
    Run("touchFile only_on_cd.txt\n");
    EXPECT_EQ(TakePrinted(), "copy " + tmp.str() + "/cd/oxil/only_on_cd.txt to " + GamePath("oxil", "only_on_cd.txt") + "\n");
    EXPECT_EQ(tmp.Read("base/oxil/only_on_cd.txt"), "from the disc");
    // Files of the base path are never copied.
    Run("touchFile default.cfg\n");
    EXPECT_EQ(TakePrinted(), "");
    // A file found on the cd path by a match that ignores case is copied from that file.
    tmp.Write("cd/oxil/Sub/Mixed_Case.txt", "mixed");
    Run("touchFile sub/mixed_case.txt\n");
    EXPECT_EQ(TakePrinted(), "copy " + tmp.str() + "/cd/oxil/Sub/Mixed_Case.txt to " +
                                 GamePath("oxil", "sub/mixed_case.txt") + "\n");
    EXPECT_EQ(tmp.Read("base/oxil/sub/mixed_case.txt"), "mixed");
}

class GatherTest : public FsTest {
protected:
    std::vector<std::string> Gather(const char *dir, const char *ext) {
        int count = -1;
        char **list = FS_GatherFiles(dir, ext, &count);
        std::vector<std::string> names;
        for (int i = 0; list && list[i]; ++i) names.push_back(list[i]);
        EXPECT_EQ(count, int(names.size()));
        FS_ReleaseFileList(list);
        return names;
    }
};

TEST_F(GatherTest, DepthRuleAndOrder) {
    MakePack("oxil", "a.pk3",
             {{"maps/m1.bsp", "1", true},
              {"maps/sub/m2.bsp", "2", true},
              {"maps/a/b/c.bsp", "3", true},      // three levels below: too deep
              {"mapsfoo/x.bsp", "4", true},       // another directory that merely starts alike
              {"maps/readme.txt", "5", true},
              {"MAPS/Upper.BSP", "6", true},      // stored in lower case: ".bsp" matches
              {"other/m9.bsp", "7", true},
              {"top.bsp", "8", true}});
    MakePack("oxil", "b.pk3", {{"maps/m1.bsp", "dup", true}, {"maps/b_only.bsp", "b", true}});
    WriteGameFile("oxil", "maps/loose.bsp", "loose");
    WriteGameFile("oxil", "maps/m1.bsp", "loose dup");
    StartFs();
    // b.pk3 first (later in sort order), then a.pk3 in directory order, then the directory.
    std::vector<std::string> got = Gather("maps", ".bsp");
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
              (std::vector<std::string>{"m1.bsp", "b_only.bsp", "sub/m2.bsp", "upper.bsp"}));
    EXPECT_EQ(std::set<std::string>(got.begin() + 4, got.end()), (std::set<std::string>{"loose.bsp"}));
    // A trailing slash or backslashes name the same directory.
    EXPECT_EQ(Gather("maps/", ".bsp"), got);
    EXPECT_EQ(Gather("MAPS", ".bsp"), got);
    // The empty directory takes whole names up to two levels deep.
    std::vector<std::string> all = Gather("", ".bsp");
    std::set<std::string> allSet(all.begin(), all.end());
    for (const char *n : {"maps/m1.bsp", "maps/sub/m2.bsp", "mapsfoo/x.bsp", "top.bsp"}) EXPECT_TRUE(allSet.count(n)) << n;
    EXPECT_FALSE(allSet.count("maps/a/b/c.bsp"));
    // The extension compares with case in packs; directories are listed as the system does,
    // ignoring case.
    std::vector<std::string> upper = Gather("maps", ".BSP");
    EXPECT_EQ(std::set<std::string>(upper.begin(), upper.end()), (std::set<std::string>{"loose.bsp", "m1.bsp"}));
    // No extension means every name.
    EXPECT_EQ(Gather("maps", nullptr).size(), 5u);  // b's two, m1 again skipped, a's rest
    int count = 7;
    EXPECT_EQ(FS_GatherFiles(nullptr, ".bsp", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Gather("nothing", ".bsp").empty());
    EXPECT_TRUE(Gather("../maps", ".bsp").empty());
}

TEST_F(GatherTest, ThePureListDoesNotNarrowListings) {
    MakePack("oxil", "a.pk3", {{"maps/a.bsp", "a", true}});
    MakePack("oxil", "b.pk3", {{"maps/b.bsp", "b", true}});
    WriteGameFile("oxil", "maps/loose.bsp", "loose");
    StartFs();
    int checksumA = 0;
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next)
        if (e->pack && std::strstr(e->pack->filename, "a.pk3")) checksumA = e->pack->checksum;
    FS_SetPurePaks(std::to_string(checksumA).c_str());
    // Opening honours the list; gathering walks every entry of the search path.
    EXPECT_EQ(ReadAll("maps/b.bsp"), "<missing>");
    std::vector<std::string> got = Gather("maps", ".bsp");
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"a.bsp", "b.bsp", "loose.bsp"}));
}

TEST_F(GatherTest, StopsAt4095Names) {
    std::vector<PackMember> members;
    for (int i = 0; i < 5000; ++i) members.push_back({"many/f" + std::to_string(i) + ".dat", "", false});
    MakePack("oxil", "many.pk3", members);
    StartFs();
    std::vector<std::string> got = Gather("many", ".dat");
    ASSERT_EQ(got.size(), 4095u);
    EXPECT_EQ(got.front(), "f0.dat");
    EXPECT_EQ(got.back(), "f4094.dat");
}

// The date and size texts written by hand give what the format gives, for times across the
// years a file can carry (and the field values beyond them that the format writes itself), and
// cut as the format cuts.
TEST(FileDateTexts, FormatLikeTheFormattedPrint) {
    const long long times[] = {0, 1, -1, 86399, 951782400, 1617235200, 1700000000, 4102444799LL,
                               253402300799LL, 253402300800LL, -62167219200LL, 1LL << 40};
    const long long sizes[] = {0, 7, 2147483647LL, 2147483648LL, 1LL << 40};
    for (long long t : times) {
        struct tm local {};
        time_t when = time_t(t);
        localtime_r(&when, &local);
        char want[64];
        std::snprintf(want, sizeof(want), "%2d/%02d/%04d %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900, local.tm_hour % 12, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
        for (long long bytes : sizes) {
            char date[64], size[32], wantSize[32];
            FS_FormatFileDateSize(t, bytes, date, sizeof(date), size, sizeof(size));
            std::snprintf(wantSize, sizeof(wantSize), "%d", bytes > INT32_MAX ? INT32_MAX : int(bytes));
            EXPECT_STREQ(date, want) << t;
            EXPECT_STREQ(size, wantSize) << bytes;
        }
        for (int cut : {1, 2, 5, 17, 18}) {
            char date[64], wantCut[64];
            std::memset(date, '#', sizeof(date));
            FS_FormatFileDateSize(t, 0, date, cut, nullptr, 0);
            std::snprintf(wantCut, size_t(cut), "%s", want);
            EXPECT_STREQ(date, wantCut) << t << " " << cut;
            EXPECT_EQ(date[cut], '#');  // nothing written past the buffer
        }
    }
}
