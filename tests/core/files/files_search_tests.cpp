// [Files] The search path, handles, whole-file reads and the start-up of the file system.
#include "core/console/console_testing.h"
#include "files_fixture.h"

#include "core/files/fs_local.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace files_test;

// Checks how a game path is turned into file contents: which pack or directory wins, which names
// are refused, and what handles, whole-file reads and start-up do when something fails. A typical
// test lays out loose files and packs under a temporary base directory, starts the file system,
// reads by name, then compares contents, return values and printed text. Printed text accumulates
// until TakePrinted collects it, so tests call that first to drop earlier output. Errors surface
// as exceptions, AbortFrame for a dropped frame and FatalError for a fatal one, and
// Com_ResetErrorState follows a caught FatalError before work goes on. File-level variables stand
// in for the journal and the start-up sets, so they carry state between calls.
class SearchTest : public FsTest {};

// The same name is stored in five places with different contents, so the text that comes back
// tells which place answered.
TEST_F(SearchTest, ModPacksThenModFilesThenBasePacksThenBaseFiles) {
    // Each row removes the winner of the row before it.
    WriteGameFile("oxil", "a.txt", "base loose");
    MakePack("oxil", "a.pk3", {{"a.txt", "base a.pk3", true}});
    // A second base pack shows the order among packs of one directory: z.pk3 is searched before
    // a.pk3.
    MakePack("oxil", "z.pk3", {{"a.txt", "base z.pk3", true}});
    WriteGameFile("mymod", "a.txt", "mod loose");
    MakePack("mymod", "m.pk3", {{"a.txt", "mod pack", true}});
    struct Step {
        const char *expect;
        // An empty path in the last row means that nothing is left to remove.
        std::string removeAfter;
    } steps[] = {
        {"mod pack", GamePath("mymod", "m.pk3")},
        {"mod loose", GamePath("mymod", "a.txt")},
        {"base z.pk3", GamePath("oxil", "z.pk3")},
        {"base a.pk3", GamePath("oxil", "a.pk3")},
        {"base loose", ""},
    };
    for (const Step &s : steps) {
        // Starting afresh for each row makes the search path reflect the removal made after the
        // row before.
        StartFs({{"fs_game", "mymod"}});
        EXPECT_EQ(ReadAll("a.txt"), s.expect);
        StopFs();
        // The file goes only once the file system has stopped, so no pack is deleted while it is
        // in use. After the first row m.pk3 is gone and the loose mod file must win next.
        if (!s.removeAfter.empty()) std::filesystem::remove(s.removeAfter);
    }
}

TEST_F(SearchTest, PathListsTheSearchOrder) {
    MakePack("oxil", "a.pk3", {{"x", "1", true}});
    MakePack("oxil", "z.pk3", {{"x", "1", true}, {"y", "2", true}});
    MakePack("mymod", "m.pk3", {{"x", "1", true}});
    StartFs({{"fs_game", "mymod"}});
    EXPECT_STREQ(FS_CurrentGameDir(), "mymod");
    // Drops the start-up output, because the listing below is compared as a whole.
    TakePrinted();
    Run("path\n");
    // The listing follows the search order: the packs of a game directory come before the
    // directory itself, and the mod comes before the base game. Packs carry their file count, so
    // z.pk3 with x and y shows 2, while directories show only their path.
    std::string expected = "Current search path:\n" + GamePath("mymod", "m.pk3") + " (1 files)\n" + Base() + "/mymod\n" +
                           GamePath("oxil", "z.pk3") + " (2 files)\n" + GamePath("oxil", "a.pk3") + " (1 files)\n" +
                           Base() + "/oxil\n\n";
    EXPECT_EQ(TakePrinted(), expected);

    // The same command also lists open files. This is the first one opened after the start, so it
    // is expected under handle 1.
    FileHandle f = 0;
    FS_FOpenFileRead("y", &f, false, true);
    ASSERT_NE(f, 0);
    Run("path\n");
    EXPECT_NE(TakePrinted().find("handle 1: y\n"), std::string::npos);
    FS_CloseHandle(f);
}

// An unusable fs_game does not stop the start-up: the base game is used instead, and only a name
// that is not a plain directory name earns a warning.
TEST_F(SearchTest, GameDirectoryRules) {
    struct Case {
        const char *game;
        const char *currentDir;
        bool warned;
    } cases[] = {
        {"", "oxil", false},
        {"OXIL", "oxil", false},     // the base game again, in another case
        {"mymod", "mymod", false},
        {"../etc", "oxil", true},    // not a plain directory name
        {"a/b", "oxil", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.game);
        StartFs({{"fs_game", c.game}});
        EXPECT_STREQ(FS_CurrentGameDir(), c.currentDir);
        // Comparing the search result with the flag checks both directions: rows marked false also
        // prove that no warning was printed.
        EXPECT_EQ(TakePrinted().find("is not a plain directory name") != std::string::npos, c.warned);
        StopFs();
    }
}

TEST_F(SearchTest, LooseFilesExactNameFirstThenIgnoringCase) {
    WriteGameFile("oxil", "Maps/Sub/File.TXT", "mixed");
    WriteGameFile("oxil", "exact.txt", "lower");
    // Two names that differ only in case need a host file system that keeps them apart; otherwise
    // this write would replace the file above and the exact-match checks would fail.
    WriteGameFile("oxil", "EXACT.txt", "upper");
    StartFs();
    EXPECT_EQ(ReadAll("maps/sub/file.txt"), "mixed");
    // Backslashes count as separators when reading, and case is ignored for the directories as
    // well as for the file name.
    EXPECT_EQ(ReadAll("MAPS\\SUB\\FILE.txt"), "mixed");
    // One leading slash is dropped, so the name still counts from the game directory.
    EXPECT_EQ(ReadAll("/Maps/Sub/File.TXT"), "mixed");
    EXPECT_EQ(ReadAll("exact.txt"), "lower");
    EXPECT_EQ(ReadAll("EXACT.txt"), "upper");
    EXPECT_EQ(ReadAll("maps/other.txt"), "<missing>");
    // A file added later is found although its directory was listed before.
    WriteGameFile("oxil", "Maps/Sub/Later.txt", "later");
    EXPECT_EQ(ReadAll("maps/sub/later.txt"), "later");
    // A directory is not a file.
    EXPECT_EQ(ReadAll("maps"), "<missing>");
}

TEST_F(SearchTest, RefusedNamesAreNotFound) {
    WriteGameFile("oxil", "secret.txt", "x");
    // This file really exists two levels above the game directory, so "../../outside.txt" would
    // reach it if parent steps were followed.
    tmp.Write("outside.txt", "outside");
    StartFs();
    const char *names[] = {"../outside.txt", "../../outside.txt", "a/../secret.txt", "c:/secret.txt",
                           "x:secret.txt",   "a::b",              "//secret.txt",    "sec\x01ret.txt",
                           ""};
    for (const char *n : names) {
        // The non-zero start value proves that a failed open itself sets the handle to 0, rather
        // than leaving it untouched.
        FileHandle f = 123;
        EXPECT_EQ(FS_FOpenFileRead(n, &f, false, true), -1) << n;
        EXPECT_EQ(f, 0);
    }
    // A full system path is not taken as one: with its leading slash it is looked up inside the
    // game directory, where no such file exists.
    std::string absolute = tmp.str() + "/outside.txt";
    EXPECT_EQ(ReadAll(absolute.c_str()), "<missing>");
    // A single leading slash is accepted, whereas the doubled one in the list above is refused.
    EXPECT_EQ(ReadAll("/secret.txt"), "x");
}

// With a pure list set, packs not on it are hidden, and so are loose files unless their ending is
// one of the allowed ones.
TEST_F(SearchTest, PureListFiltersPacksAndLooseFiles) {
    MakePack("oxil", "a.pk3", {{"a.shader", "from a", true}});
    MakePack("oxil", "b.pk3", {{"b.shader", "from b", true}});
    WriteGameFile("oxil", "loose.shader", "loose");
    WriteGameFile("oxil", "user.cfg", "cfg");
    WriteGameFile("oxil", "shot.tga", "tga");
    WriteGameFile("oxil", "save/s1.sav", "sav");
    WriteGameFile("oxil", "UPPER.CFG", "upper");
    StartFs();
    int checksumA = 0, checksumB = 0;
    // The checksums are taken from the loaded packs, since the pure list names packs by checksum
    // and not by file name.
    for (SearchPathEntry *e = fs.searchPaths; e; e = e->next) {
        if (e->pack && std::strstr(e->pack->filename, "a.pk3")) checksumA = e->pack->checksum;
        if (e->pack && std::strstr(e->pack->filename, "b.pk3")) checksumB = e->pack->checksum;
    }
    // The list follows the search order, so b.pk3 comes before a.pk3, and a space follows the last
    // number too.
    EXPECT_EQ(std::string(FS_PackChecksumList()), std::to_string(checksumB) + " " + std::to_string(checksumA) + " ");

    // Only a.pk3 is on the list from here on, so b.shader goes missing although its pack is still
    // loaded.
    FS_SetPurePaks(std::to_string(checksumA).c_str());
    EXPECT_EQ(ReadAll("a.shader"), "from a");
    EXPECT_EQ(ReadAll("b.shader"), "<missing>");
    EXPECT_EQ(ReadAll("loose.shader"), "<missing>");
    EXPECT_EQ(ReadAll("user.cfg"), "cfg");
    EXPECT_EQ(ReadAll("shot.tga"), "tga");
    EXPECT_EQ(ReadAll("save/s1.sav"), "sav");
    EXPECT_EQ(ReadAll("UPPER.CFG"), "<missing>");  // the allowed endings compare with case
    // The result is 1 when a pack that may be used holds the name and -1 otherwise; b.shader below
    // gives -1 because its pack is off the list.
    EXPECT_EQ(FS_PackContains("a.shader"), 1);
    EXPECT_EQ(FS_PackContains("/A.SHADER"), 1);
    EXPECT_EQ(FS_PackContains("b.shader"), -1);
    EXPECT_EQ(FS_PackContains("../a.shader"), -1);
    TakePrinted();
    Run("path\n");
    std::string printed = TakePrinted();
    EXPECT_NE(printed.find("b.pk3 (1 files)\n    not on the pure list\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("a.pk3 (1 files)\n    on the pure list\n"), std::string::npos) << printed;

    // An empty list lifts the restriction at once, without a restart: both the other pack and
    // loose files can be read again.
    FS_SetPurePaks("");
    EXPECT_EQ(ReadAll("b.shader"), "from b");
    EXPECT_EQ(ReadAll("loose.shader"), "loose");
}

// Handles run from 1 to 7, as 0 means no file. Running out drops the frame instead of returning a
// failure code.
TEST_F(SearchTest, SevenHandlesThenADropError) {
    WriteGameFile("oxil", "f.txt", "x");
    StartFs();
    FileHandle handles[7];
    for (int i = 0; i < 7; ++i) {
        // The open returns the length of the file, here 1 for "x", and the lowest free slot is
        // expected each time.
        ASSERT_EQ(FS_FOpenFileRead("f.txt", &handles[i], false, true), 1);
        EXPECT_EQ(handles[i], i + 1);
    }
    FileHandle eighth = 0;
    EXPECT_THROW(FS_FOpenFileRead("f.txt", &eighth, false, true), AbortFrame);
    EXPECT_NE(TakePrinted().find("FS_HandleForFile: none free"), std::string::npos);
    for (FileHandle h : handles) FS_CloseHandle(h);
    // The same open that failed now succeeds, which shows that closing gives the slots back.
    EXPECT_EQ(FS_FOpenFileRead("f.txt", &eighth, false, true), 1);
    FS_CloseHandle(eighth);
}

TEST_F(SearchTest, HandleErrors) {
    WriteGameFile("oxil", "f.txt", "x");
    MakePack("oxil", "p.pk3", {{"m.txt", "member", true}});
    StartFs();
    // The values -1 and 8 lie just outside the handle range 0 to 7, while 3 is inside it but has
    // no open file.
    struct Case {
        FileHandle handle;
        const char *message;
    } cases[] = {{-1, "FS_FileForHandle: out of reange"}, {8, "FS_FileForHandle: out of reange"},
                 {3, "FS_FileForHandle: NULL"}};
    for (const Case &c : cases) {
        TakePrinted();
        EXPECT_THROW(FS_FileForHandle(c.handle), AbortFrame);
        EXPECT_NE(TakePrinted().find(c.message), std::string::npos) << c.handle;
    }
    FileHandle member = 0;
    // The length is that of the unpacked member: "member" has 6 characters.
    ASSERT_EQ(FS_FOpenFileRead("m.txt", &member, false, true), 6);
    // A pack member has a valid handle but no FILE of its own to hand out, so asking for one is an
    // error even while the member is open.
    EXPECT_THROW(FS_FileForHandle(member), AbortFrame);
    EXPECT_NE(TakePrinted().find("FS_FileForHandle: can't get FILE on zip file"), std::string::npos);
    try {
        // The cast makes an origin that is none of the known ones. Unlike the handle errors above,
        // this one is fatal.
        FS_Seek(member, 0, FsOrigin(7));
        ADD_FAILURE() << "no error";
    } catch (const FatalError &e) {
        EXPECT_NE(std::string(e.what()).find("Bad origin in FS_Seek"), std::string::npos);
    }
    Com_ResetErrorState();
    // The failed calls left the handle open, so it still has to be closed here.
    FS_CloseHandle(member);
    // Handle 0 reads and writes nothing.
    char c;
    EXPECT_EQ(FS_Read(&c, 1, 0), 0);
    EXPECT_EQ(FS_Write(&c, 1, 0), 0);
}

namespace {

// A call that must end in a fatal error whose text holds `message`.
struct FatalCase {
    std::function<void()> call;
    const char *message;
};

// Taking the array by reference lets the compiler deduce N, so callers need not pass a count that
// could go wrong.
template <size_t N>
void ExpectFatal(const FatalCase (&cases)[N]) {
    for (const FatalCase &c : cases) {
        try {
            c.call();
            // Reached only when the call returns normally, which is itself a failure of the case.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const FatalError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Clears the error state between cases, so that one fatal error does not influence how the
        // next is handled.
        Com_ResetErrorState();
    }
}

}  // namespace

TEST_F(SearchTest, FatalMisuse) {
    // These cases must run before StartFs, since they check what happens when reads are made too
    // early.
    FatalCase cases[] = {
        {[] { FileHandle f; FS_FOpenFileRead("x", &f, false, true); }, "Filesystem call made without initialization"},
        {[] { FS_ReadFile("x", nullptr, true); }, "Filesystem call made without initialization"},
    };
    ExpectFatal(cases);
    // The text-mode writers, the date and the path helpers do not need the file system.
    EXPECT_EQ(FS_FOpenTextFileWrite("log.txt"), 0);
    FS_WriteTextFile("log.txt", "x", 1);
    // Filled beforehand so that an empty date afterwards proves the call cleared it.
    char date[64] = "x", size[64] = "x";
    FS_FileDateSize("default.cfg", date, sizeof(date), size, sizeof(size));
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(FS_MakeOsPath("a", "b", "c"), "a/b/c");
    StartFs();
    // Once the file system is running, the same kinds of call get past the initialization check
    // and reach their own parameter checks.
    FatalCase started[] = {
        {[] { FS_FOpenFileRead("x", nullptr, false, true); }, "FS_FOpenFileRead: NULL 'file' parameter passed"},
        {[] { FileHandle f; FS_FOpenFileRead(nullptr, &f, false, true); }, "FS_FOpenFileRead: NULL 'filename' parameter passed"},
        {[] { FS_ReadFile("", nullptr, true); }, "FS_ReadFile with empty name"},
        {[] { FS_FreeFile(nullptr); }, "FS_FreeFile( NULL )"},
        {[] { FS_WriteFile(nullptr, "x", 1); }, "FS_WriteFile: NULL parameter"},
        {[] { FS_PackContains(nullptr); }, "FS_FOpenFileRead: NULL 'filename' parameter passed"},
    };
    ExpectFatal(started);
}

TEST_F(SearchTest, WholeFileReads) {
    WriteGameFile("oxil", "empty.txt", "");
    WriteGameFile("oxil", "text.txt", "abc");
    StartFs();
    // A recognizable non-null value, so the checks below see what the call stored and not a
    // leftover.
    void *buffer = reinterpret_cast<void *>(1);
    // An empty file is not a missing one: it gives length 0 and a real buffer holding just the
    // terminating zero, which must still be freed.
    EXPECT_EQ(FS_ReadFile("empty.txt", &buffer, true), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<char *>(buffer)[0], '\0');
    FS_FreeFile(buffer);
    // Passing no buffer asks for the length alone.
    EXPECT_EQ(FS_ReadFile("text.txt", nullptr, true), 3);
    // The variable still holds the freed pointer here, so the null check below proves that a
    // failed read overwrites it.
    EXPECT_EQ(FS_ReadFile("missing.txt", &buffer, true), -1);
    EXPECT_EQ(buffer, nullptr);
    // Not quiet: the developer message names the file.
    Cvar_SetForced("developer", "1");
    TakePrinted();
    FS_ReadFile("missing.txt", nullptr, false);
    EXPECT_NE(TakePrinted().find("Can't find missing.txt\n"), std::string::npos);
    // With fs_debug each open says where the file came from.
    Cvar_SetForced("fs_debug", "1");
    FS_ReadFile("text.txt", nullptr, true);
    EXPECT_NE(TakePrinted().find("FS_FOpenFileRead: text.txt (found in '" + Base() + "/oxil')\n"), std::string::npos);
}

TEST_F(SearchTest, TextFilesAboveTheLimitOfTheirKindAreRefusedBeforeTheyAreRead) {
    // Pack members of spaces compress to almost nothing; read whole they would be held whole.
    const int MiB = 1 << 20;
    // Sizes sit on or one byte past a limit: 8 MiB is 8388608 bytes, so edge.shader passes and
    // huge.shader with 8388609 does not. The .TIK name shows that the kind is found regardless of
    // case, and the .bsp one is just over the general limit of 128 MiB for kinds without their
    // own.
    MakePack("oxil", "pak0.pk3",
             {{"scripts/huge.shader", std::string(8 * MiB + 1, ' ')},
              {"scripts/edge.shader", std::string(8 * MiB, ' ')},
              {"models/huge.TIK", std::string(4 * MiB + 1, ' ')},
              {"textures/big.tga", std::string(9 * MiB, ' ')},
              {"fonts/verdana-12.ZelvarFont", std::string(1 * MiB + 1, ' ')},
              {"music/intro.mus", std::string(1 * MiB + 1, ' ')},
              {"maps/huge.bsp", std::string(128 * MiB + 1, ' ')}});
    StartFs();
    TakePrinted();
    struct Case {
        const char *name;
        int size;
        const char *refusal;  // null: read whole
    } cases[] = {
        {"scripts/huge.shader", 8 * MiB + 1,
         "WARNING: scripts/huge.shader is 8388609 bytes, over the limit of 8388608 bytes for .shader files: not read\n"},
        {"scripts/edge.shader", 8 * MiB, nullptr},
        {"models/huge.TIK", 4 * MiB + 1,
         "WARNING: models/huge.TIK is 4194305 bytes, over the limit of 4194304 bytes for .tik files: not read\n"},
        {"textures/big.tga", 9 * MiB, nullptr},  // within the limit of any other kind
        {"fonts/verdana-12.ZelvarFont", 1 * MiB + 1,
         "WARNING: fonts/verdana-12.ZelvarFont is 1048577 bytes, over the limit of 1048576 bytes for .zelvarfont "
         "files: not read\n"},
        {"music/intro.mus", 1 * MiB + 1,
         "WARNING: music/intro.mus is 1048577 bytes, over the limit of 1048576 bytes for .mus files: not read\n"},
        {"maps/huge.bsp", 128 * MiB + 1,
         "WARNING: maps/huge.bsp is 134217729 bytes, over the limit of 134217728 bytes: not read\n"},
    };
    for (const Case &c : cases) {
        void *buffer = reinterpret_cast<void *>(1);
        // A refused file gives the same -1 as a missing one; only the printed warning tells them
        // apart.
        EXPECT_EQ(FS_ReadFile(c.name, &buffer, true), c.refusal ? -1 : c.size) << c.name;
        // The whole output is compared, so an accepted file must print nothing and a refused one
        // exactly its warning.
        EXPECT_EQ(TakePrinted(), c.refusal ? c.refusal : "") << c.name;
        EXPECT_EQ(buffer != nullptr, c.refusal == nullptr) << c.name;
        if (buffer)
            FS_FreeFile(buffer);
        // Asking for the length alone reads nothing and is not refused.
        EXPECT_EQ(FS_ReadFile(c.name, nullptr, true), c.size) << c.name;
    }
    // A refused file is not opened again (fs_debug would say so) until the file system starts
    // again; the repeats are counted, the count shown at every tenfold.
    Cvar_SetForced("fs_debug", "1");
    TakePrinted();
    // Counting starts at 2 because the loop over the cases already had this file refused once; the
    // length-only request there does not count. The nine calls here bring the total to 10, the
    // first count that is shown.
    for (int i = 2; i <= 10; ++i) {
        void *buffer = nullptr;
        EXPECT_EQ(FS_ReadFile("music/intro.mus", &buffer, true), -1);
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_EQ(TakePrinted(), "WARNING: music/intro.mus was refused for its size 10 times: not read\n");
    // A restart forgets the refusals, so the next read checks the file again and prints the full
    // warning.
    StopFs();
    StartFs();
    TakePrinted();
    void *buffer = nullptr;
    EXPECT_EQ(FS_ReadFile("music/intro.mus", &buffer, true), -1);
    EXPECT_NE(TakePrinted().find("over the limit"), std::string::npos);
}

namespace {

// The seam calls the two functions below, which return whatever these variables hold, so the test
// switches mode and journal file by plain assignment.
int journalMode = 0;
FileHandle journalHandle = 0;
int JournalMode() { return journalMode; }
FileHandle JournalFile() { return journalHandle; }

}  // namespace

// In mode 1 each configuration file read is appended to the journal; in mode 2 such reads are
// answered from the journal in recorded order and the disk is not consulted.
TEST_F(SearchTest, ConfigurationReadsGoThroughTheJournal) {
    WriteGameFile("oxil", "a.cfg", "bind x y");
    WriteGameFile("oxil", "b.txt", "plain");
    StartFs();
    filesStartupSeam.JournalMode = JournalMode;
    filesStartupSeam.JournalDataFile = JournalFile;
    Cvar_SetForced("developer", "1");

    journalMode = 1;
    journalHandle = FS_FOpenFileWrite("journaldata.dat");
    ASSERT_NE(journalHandle, 0);
    TakePrinted();
    EXPECT_EQ(ReadAll("a.cfg"), "bind x y");
    EXPECT_NE(TakePrinted().find("Writing a.cfg to journal file.\n"), std::string::npos);
    EXPECT_EQ(ReadAll("b.txt"), "plain");             // not a configuration file
    EXPECT_EQ(FS_ReadFile("a.cfg", nullptr, true), 8);  // length only: nothing recorded
    EXPECT_EQ(ReadAll("missing.cfg"), "<missing>");     // recorded as missing
    // Closing first makes sure that everything written has reached the disk before the file is
    // read back.
    FS_CloseHandle(journalHandle);
    std::string recorded = tmp.Read("base/oxil/journaldata.dat");
    // A record is a four-byte length, lowest byte first, followed by the data; a missing file is
    // the length -1 alone. The explicit 4 is needed because the zero bytes would otherwise end the
    // string early.
    EXPECT_EQ(recorded, std::string("\x08\0\0\0", 4) + "bind x y" + std::string("\xff\xff\xff\xff", 4));

    journalMode = 2;
    // The file now differs from its record, so getting the old text back proves that the journal
    // was used.
    WriteGameFile("oxil", "a.cfg", "changed on disk");
    // The 16 bytes are 4 + 8 for a.cfg and 4 for the missing file.
    ASSERT_EQ(FS_FOpenFileRead("journaldata.dat", &journalHandle, false, true), 16);
    EXPECT_EQ(ReadAll("a.cfg"), "bind x y");
    EXPECT_NE(TakePrinted().find("Loading a.cfg from journal file.\n"), std::string::npos);
    WriteGameFile("oxil", "missing.cfg", "there now");
    EXPECT_EQ(ReadAll("missing.cfg"), "<missing>");  // missing when it was recorded
    EXPECT_EQ(ReadAll("a.cfg"), "<missing>");        // no record left
    FS_CloseHandle(journalHandle);

    // A negative recorded length reads as a missing file.
    WriteGameFile("oxil", "negative.dat", std::string("\xff\xff\xff\xff", 4));
    ASSERT_GT(FS_FOpenFileRead("negative.dat", &journalHandle, false, true), 0);
    EXPECT_EQ(ReadAll("a.cfg"), "<missing>");
    FS_CloseHandle(journalHandle);

    // A record shorter than its length is fatal.
    WriteGameFile("oxil", "short.dat", std::string("\x10\0\0\0abc", 7));
    ASSERT_GT(FS_FOpenFileRead("short.dat", &journalHandle, false, true), 0);
    EXPECT_THROW(ReadAll("a.cfg"), FatalError);
    Com_ResetErrorState();
    FS_CloseHandle(journalHandle);

    // A length beyond the end of the file is fatal before anything is allocated for it.
    WriteGameFile("oxil", "huge.dat", std::string("\0\0\0\x01", 4));
    ASSERT_GT(FS_FOpenFileRead("huge.dat", &journalHandle, false, true), 0);
    // An unchanged block count after the error shows that no temporary memory was left behind for
    // the bogus length.
    const int tempBlocks = Z_PoolBlockCount(ZONE_TEMP);
    EXPECT_THROW(ReadAll("a.cfg"), FatalError);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_TEMP), tempBlocks);
    Com_ResetErrorState();
    FS_CloseHandle(journalHandle);
    // Detaches the journal functions, so later configuration reads do not go to the handle just
    // closed.
    FilesStartupSeam_Reset();
}

namespace {

// Collects the variable names in the order start-up asks for them, so the order can be checked as
// well as the set.
std::vector<std::string> appliedSets;
void RecordSet(const char *name) { appliedSets.push_back(name); }

}  // namespace

TEST_F(SearchTest, StartFileSystemRequiresDefaultCfg) {
    // The vector outlives a single test run, so names from an earlier one must be dropped.
    appliedSets.clear();
    filesStartupSeam.ApplyStartupSets = RecordSet;
    // The start is called directly here, so the base path has to be set by hand first.
    Cvar_SetForced("fs_basepath", Base().c_str());
    FS_StartFileSystem();
    EXPECT_EQ(appliedSets, (std::vector<std::string>{"fs_cdpath", "fs_basepath", "fs_game", "fs_copyfiles"}));
    std::string printed = TakePrinted();
    // Searching backwards from position 0 can only match at the very beginning, which makes this a
    // test for how the output starts.
    EXPECT_EQ(printed.rfind("----- FS_Startup -----\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("----------------------\n"), std::string::npos);
    StopFs();

    // Without this file the next start must end in a fatal error, even though the game directory
    // itself is still there.
    std::filesystem::remove(GamePath("oxil", "default.cfg"));
    try {
        FS_StartFileSystem();
        ADD_FAILURE() << "started without default.cfg";
    } catch (const FatalError &e) {
        EXPECT_NE(std::string(e.what()).find("Couldn't load default.cfg"), std::string::npos) << e.what();
    }
    Com_ResetErrorState();

    // An empty default.cfg is as bad as none.
    StopFs();
    WriteGameFile("oxil", "default.cfg", "");
    EXPECT_THROW(FS_StartFileSystem(), FatalError);
    Com_ResetErrorState();
}

// One loose file and one pack member are left open on purpose, so that stopping has to close both
// kinds.
TEST_F(SearchTest, StopRemovesTheCommandsAndClosesHandles) {
    WriteGameFile("oxil", "f.txt", "x");
    MakePack("oxil", "p.pk3", {{"m.txt", "member", true}});
    StartFs();
    FileHandle a = 0, b = 0;
    FS_FOpenFileRead("f.txt", &a, false, true);
    FS_FOpenFileRead("m.txt", &b, true, true);
    FS_StopFileSystem();
    EXPECT_FALSE(FS_IsStarted());
    TakePrinted();
    // With the command removed the line must no longer produce a listing.
    Run("path\n");
    EXPECT_EQ(TakePrinted().find("Current search path"), std::string::npos);
    StartFs();
    EXPECT_EQ(FS_FOpenFileRead("f.txt", &a, false, true), 1);
    EXPECT_EQ(a, 1);  // every slot was freed
    FS_CloseHandle(a);
}

// The result says only same (0) or different (-1), not which name sorts first: "abc" gives -1
// against both "abd" and "ab". Slash, backslash and colon count as the same separator.
TEST(SameFileName, CaseAndSeparators) {
    struct Case {
        const char *a, *b;
        int expect;
    } cases[] = {
        {"maps/m1.bsp", "MAPS\\M1.BSP", 0}, {"a:b", "a/b", 0},  {"a\\b", "A:B", 0},
        {"abc", "abd", -1},                 {"abc", "ab", -1}, {"", "", 0},
        {"\xe4", "\xc4", -1},  // only a to z ignore case
    };
    for (const Case &c : cases) EXPECT_EQ(FS_SameFileName(c.a, c.b), c.expect) << c.a << " / " << c.b;
}

TEST_F(FsTest, FsDebugStillTracesAfterCvarRestart) {
    // Set on the command line as start-up sets do: a user-made variable until the file system
    // asks for it.
    Cvar_SetForced("fs_debug", "1");
    Cvar_Get("fs_debug", "", 0)->flags |= CVF_USER_MADE;
    StartFs();
    // The trace must follow the value set after the restart, not one remembered from before it.
    Run("cvar_restart\nset fs_debug 1\n");
    TakePrinted();
    EXPECT_NE(ReadAll("default.cfg"), "<missing>");
    EXPECT_NE(TakePrinted().find("FS_FOpenFileRead: default.cfg (found in "), std::string::npos);
    // Switches the trace off again, so that later opens do not print it.
    Run("set fs_debug 0\n");
}
