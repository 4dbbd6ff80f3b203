// [Files] The dir and cd commands on a temporary map directory.
#include "files_fixture.h"

#include "core/files/dir_commands.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>

using namespace files_test;

namespace {

// 14:07 local time on 2022-06-09: the listing shows " 6/09/2022  2:07p ".
time_t FixedTime() {
    struct tm t {};
    t.tm_year = 2022 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 9;
    t.tm_hour = 14;
    t.tm_min = 7;
    // A negative value makes mktime work out daylight saving itself, so the time stays 14:07 in
    // whatever zone the tests run.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Builds one expected listing row. The size goes in as given, padding included, while the name is
// padded to 14 columns: "alpha.bsp" is followed by five blanks that an exact comparison needs.
std::string Line(const char *size, const char *name) {
    char text[256];
    std::snprintf(text, sizeof(text), " 6/09/2022  2:07p %s %-14s\n", size, name);
    return text;
}

}  // namespace

// Gives each test a maps directory with files on known sizes and one known time, and a started
// file system. Teardown checks that the commands left the process's working directory as it was.
class DirTest : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        WriteGameFile("oxil", "maps/alpha.bsp", "0123456789");
        WriteGameFile("oxil", "maps/beta.bsp", "");
        WriteGameFile("oxil", "maps/gamma.txt", "");
        WriteGameFile("oxil", "maps/.hidden", "h");
        WriteGameFile("oxil", "maps/sub/inner.bsp", "12345");
        // The two sizes sit on either side of the change of unit: 1048576 bytes are listed as
        // 1024.0k and 1048577 as 1.0m.
        std::filesystem::resize_file(GamePath("oxil", "maps/beta.bsp"), 1024 * 1024);
        std::filesystem::resize_file(GamePath("oxil", "maps/gamma.txt"), 1024 * 1024 + 1);
        // Times are set last, because creating or resizing files changes them. The empty name
        // stamps the game directory itself, which the ".." row of "dir /AD" shows.
        time_t t = FixedTime();
        struct utimbuf times {t, t};
        for (const char *n : {"maps/alpha.bsp", "maps/beta.bsp", "maps/gamma.txt", "maps/.hidden", "maps/sub",
                              "maps/sub/inner.bsp", "maps", ""})
            utime(GamePath("oxil", n).c_str(), &times);
        ASSERT_NE(getcwd(startCwd, sizeof(startCwd)), nullptr);
        StartFs();
        // Start-up messages are dropped, so a test's first TakePrinted holds just its own output.
        TakePrinted();
    }
    void TearDown() override {
        char now[4096];
        EXPECT_STREQ(getcwd(now, sizeof(now)), startCwd) << "the process's directory was not restored";
        FsTest::TearDown();
    }
    std::string Maps() const { return GamePath("oxil", "maps"); }
    char startCwd[4096];
};

TEST_F(DirTest, DefaultListingHidesHiddenFiles) {
    Run("dir\n");
    std::string out = TakePrinted();
    EXPECT_EQ(out.rfind("\n Directory of " + Maps() + "\n\n", 0), 0u) << out;
    for (const char *shown : {"alpha.bsp", "beta.bsp", "gamma.txt", "sub"}) EXPECT_NE(out.find(shown), std::string::npos);
    EXPECT_EQ(out.find(".hidden"), std::string::npos);
    // The count includes sub, which adds no bytes: 10 + 1048576 + 1048577 = 2097163.
    EXPECT_NE(out.find(" 4 file(s)   2097163 bytes\n\n"), std::string::npos) << out;
}

TEST_F(DirTest, SortOrdersAndAttributeFilters) {
    std::string header = "\n Directory of " + Maps() + "\n\n";
    std::string alpha = Line("  0.0k", "alpha.bsp"), beta = Line("1024.0k", "beta.bsp"),
                gamma = Line("  1.0m", "gamma.txt"), sub = Line(" <dir>", "sub");
    // The bodies pin the exact row order. In "/OE /ON" the keys add up: sub has no extension and
    // comes first, the two bsp files tie and go by name, then txt; had the second switch replaced
    // the first, sub would be last. Listing .hidden raises the total by its one byte.
    struct Case {
        const char *command;
        std::string body;
        const char *totals;
    } cases[] = {
        {"dir /ON", alpha + beta + gamma + sub, " 4 file(s)   2097163 bytes\n\n"},
        {"dir /O-S", gamma + beta + alpha + sub, " 4 file(s)   2097163 bytes\n\n"},
        {"dir /OGN", sub + alpha + beta + gamma, " 4 file(s)   2097163 bytes\n\n"},
        {"dir /o:-n", sub + gamma + beta + alpha, " 4 file(s)   2097163 bytes\n\n"},
        // "/A" clears the default exclusion of hidden files as well.
        {"dir /A-D /ON", Line("  0.0k", ".hidden") + alpha + beta + gamma, " 4 file(s)   2097164 bytes\n\n"},
        {"dir /A-D-H /ON", alpha + beta + gamma, " 3 file(s)   2097163 bytes\n\n"},
        {"dir /AD /ON", Line(" <dir>", ".") + Line(" <dir>", "..") + sub, " 3 file(s)   0 bytes\n\n"},
        {"dir *.bsp /ON", alpha + beta, " 2 file(s)   1048586 bytes\n\n"},
        {"dir /OE /ON", sub + alpha + beta + gamma, " 4 file(s)   2097163 bytes\n\n"},
        {"dir -ONN", alpha + beta + gamma + sub, " 4 file(s)   2097163 bytes\n\n"},
    };
    for (const Case &c : cases) {
        Run(std::string(c.command) + "\n");
        EXPECT_EQ(TakePrinted(), header + c.body + c.totals) << c.command;
    }
    Run("dir sub\n");
    EXPECT_EQ(TakePrinted(), "\n Directory of " + Maps() + "/sub\n\n" + Line("  0.0k", "inner.bsp") +
                                 " 1 file(s)   5 bytes\n\n");
}

TEST_F(DirTest, ErrorsAndHelp) {
    Run("dir nothing*\n");
    // The summary line follows even an empty listing.
    EXPECT_EQ(TakePrinted(), "\n Directory of " + Maps() + "\n\nNo files found\n 0 file(s)   0 bytes\n\n");
    Run("dir /X\n");
    EXPECT_EQ(TakePrinted().rfind("Displays a list of files and subdirectories in a directory.\n\n", 0), 0u);
    Run("dir c:stuff\n");
    EXPECT_EQ(TakePrinted(), std::string("c:stuff : ") + std::strerror(ENODEV) + "\n\n");
    // A missing directory part gives the error text alone, whereas a pattern that matches nothing
    // in an existing directory still gets the header and totals.
    Run("dir missing/x*\n");
    EXPECT_EQ(TakePrinted(), std::string(std::strerror(ENOENT)) + "\n\n");
}

TEST_F(DirTest, LongListingsArePrintedInPieces) {
    // Names run from f100 to f139. In Line's layout a row takes 40 characters, so the rows come to
    // about 1600, and the captured pieces must join up without losing a name.
    for (int i = 0; i < 40; ++i) WriteGameFile("oxil", "maps/f" + std::to_string(100 + i) + ".dat", "x");
    Run("dir *.dat /ON\n");
    std::string out = TakePrinted();
    for (int i = 0; i < 40; ++i) EXPECT_NE(out.find("f" + std::to_string(100 + i) + ".dat"), std::string::npos);
    EXPECT_NE(out.find(" 40 file(s)   40 bytes\n\n"), std::string::npos);
}

// The steps share state: fs_filedir holds the absolute directory and mapdir the part below maps,
// and each step starts from where the last successful cd left off.
TEST_F(DirTest, CdRemembersTheDirectoryAndTheMapPrefix) {
    Run("cd\n");
    EXPECT_EQ(TakePrinted(), Maps() + "/\n\n");
    Run("cd sub\n");
    EXPECT_EQ(TakePrinted(), "");
    EXPECT_STREQ(Cvar_StringValue("fs_filedir"), (Maps() + "/sub").c_str());
    EXPECT_STREQ(Cvar_StringValue("mapdir"), "sub");
    Run("cd\n");
    EXPECT_EQ(TakePrinted(), Maps() + "/sub\n\n");
    Run("dir /ON\n");
    EXPECT_NE(TakePrinted().find("inner.bsp"), std::string::npos);
    Run("cd ..\n");
    EXPECT_STREQ(Cvar_StringValue("mapdir"), "");
    Run("cd nowhere\n");
    EXPECT_EQ(TakePrinted(), std::string("\nnowhere : ") + std::strerror(ENOENT) + "\n\n");
    Run("cd a b\n");
    EXPECT_EQ(TakePrinted(), "chdir [directory name] : change to specified directory\n");
    // This directory is not below maps, so mapdir is empty while fs_filedir takes the absolute
    // path.
    Run("cd " + tmp.str() + "\n");
    EXPECT_STREQ(Cvar_StringValue("fs_filedir"), tmp.str().c_str());
    EXPECT_STREQ(Cvar_StringValue("mapdir"), "");
}

// "*.*" and "name.*" also match names without a dot, "?" stands for exactly one character, and
// letter case is ignored.
TEST(DirPattern, WindowsStyleMatching) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.*", "noext", true},  {"*.bsp", "A.BSP", true},  {"*.bsp", "a.bspx", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},    {"*a*b", "xxaxxb", true}, {"m*", "maps", true},      {"x*", "maps", false},
        {"name.*", "name", true}, {"", "x", false},
    };
    for (const Case &c : cases) EXPECT_EQ(Dir_PatternMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}
