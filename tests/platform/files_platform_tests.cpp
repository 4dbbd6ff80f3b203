// [Platform] Registry store, directory services, processor and user name.
#include "compat/win32/win32_registry.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "core/console/zone.h"
#include "platform/win32/sys_cpu.h"
#include "platform/win32/sys_dirs.h"
#include "platform/win32/sys_registry.h"
#include "platform/win32/sys_user.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// A scratch tree with files made by relative path (contents "x" unless given).
class TempTree : public test_support::ScratchDir {
public:
    const std::string &path() const { return str(); }
    void File(const std::string &rel, const std::string &data = "x") const { Write(rel, data); }
};

using test_support::StartZoneOnce;

// Lists a folder as a set, so that tests do not depend on the order of the names. On the way it
// checks that the reported count matches the entries before the closing null, and that a null list
// reports 0.
std::set<std::string> List(const std::string &dir, const char *ext, int *countOut = nullptr) {
    // Starts at -1 so that a call which leaves the count untouched fails the checks below.
    int count = -1;
    char **list = Sys_ListDirectory(dir.c_str(), ext, &count);
    std::set<std::string> names;
    int n = 0;
    for (; list && list[n]; ++n) names.insert(list[n]);
    EXPECT_EQ(count, n);
    if (countOut) *countOut = count;
    if (!list) {
        EXPECT_EQ(count, 0);
    }
    // Also reached with a null list, which the free function has to accept.
    Sys_FreeDirectoryList(list);
    return names;
}

// Points the per-user store at a temporary folder for the test.
class RegistryTest : public ::testing::Test {
protected:
    // Without this the tests would read and write the real user's store. Each test gets its own
    // tree and so starts with an empty store.
    void SetUp() override {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        savedXdg_ = old ? old : "";
        // Remembers unset apart from empty, since TearDown must restore the one with unsetenv and
        // the other with setenv.
        hadXdg_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", tree.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadXdg_)
            setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    TempTree tree;
    std::string savedXdg_;
    bool hadXdg_ = false;
};

}  // namespace

TEST_F(RegistryTest, ConfigValueRoundTripsInAPerUserFile) {
    char buffer[128] = "config.cfg";
    // The size goes both ways: the buffer's capacity on the way in, the value's length on the way
    // out. It is therefore set again before each read.
    int size = sizeof(buffer);
    EXPECT_FALSE(Sys_ReadRegistryValue(true, "config", buffer, &size));
    EXPECT_STREQ(buffer, "config.cfg");  // a failed read leaves the caller's default

    char value[128] = {};
    std::strcpy(value, "mine.cfg");
    ASSERT_TRUE(Sys_WriteRegistryValue(true, "config", value, sizeof(value)));
    // Each value is a file of its own, with the key path as its folders.
    std::string file = tree.path() + "/oxil2/registry/user/Software/Zelvar/OXIL2/config";
    EXPECT_TRUE(std::filesystem::exists(file));
    // No temporary file may be left beside the value after a successful write.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    // The file holds exactly the bytes given, here the whole 128-byte array and not just the text.
    EXPECT_EQ(std::filesystem::file_size(file), 128u);
    size = sizeof(buffer);
    ASSERT_TRUE(Sys_ReadRegistryValue(true, "config", buffer, &size));
    EXPECT_EQ(size, 128);
    EXPECT_STREQ(buffer, "mine.cfg");

    // The machine root is kept apart; a new value replaces the old one whole.
    size = sizeof(buffer);
    EXPECT_FALSE(Sys_ReadRegistryValue(false, "config", buffer, &size));
    // Five characters and the terminator make 6 bytes. The read below must answer 6, so nothing of
    // the earlier 128 bytes remains.
    ASSERT_TRUE(Sys_WriteRegistryValue(true, "config", "x.cfg", 6));
    size = sizeof(buffer);
    ASSERT_TRUE(Sys_ReadRegistryValue(true, "config", buffer, &size));
    EXPECT_EQ(size, 6);
    // A buffer too small is refused with the size needed.
    ASSERT_TRUE(Sys_WriteRegistryValue(false, "config", value, sizeof(value)));
    char small[8];
    size = sizeof(small);
    EXPECT_FALSE(Sys_ReadRegistryValue(false, "config", small, &size));
    EXPECT_EQ(size, 128);
}

TEST_F(RegistryTest, NamesCannotLeaveTheStore) {
    // Parent steps, separators, an empty name and a control character are each refused, as the
    // name becomes a file name in the store.
    for (const char *name : {"../escape", "a/b", "..", "", "x\ny"}) {
        EXPECT_FALSE(Sys_WriteRegistryValue(true, name, "v", 1)) << name;
    }
    // The key path is checked as well as the value name: the name here is a good one, and the
    // parent steps in the key alone cause the refusal.
    EXPECT_FALSE(W32Reg_SetBinaryValue(W32REG_CURRENT_USER, "Software\\..\\..\\x", "config", "v", 1));
    EXPECT_FALSE(std::filesystem::exists(tree.path() + "/oxil2/escape"));
    // Without XDG_CONFIG_HOME the store lives under ~/.config.
    unsetenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // The fallback is only checked where HOME is an absolute path.
    if (home && home[0] == '/') {
        EXPECT_EQ(W32Reg_StoreFolder(W32REG_CURRENT_USER), std::string(home) + "/.config/oxil2/registry/user");
    }
}

TEST(SysDirs, ListDirectoryKinds) {
    StartZoneOnce();
    TempTree t;
    t.File("a.pk3");
    // The upper-case name must match ".pk3" too, and come back in its own case.
    t.File("B.PK3");
    t.File("c.txt");
    t.File(".hidden");
    // Puts a folder in the tree and a matching file inside it; the file must stay out of the
    // results, because a listing does not descend.
    t.File("sub/inner.pk3");
    // A folder whose name ends like a file: it belongs in the "/" listing and must be missing from
    // the ".pk3" one.
    std::filesystem::create_directories(t.path() + "/dir.pk3");
    EXPECT_EQ(List(t.path(), ".pk3"), (std::set<std::string>{"a.pk3", "B.PK3"}));
    EXPECT_EQ(List(t.path(), "/"), (std::set<std::string>{".", "..", "sub", "dir.pk3"}));
    // A wildcard extension matches as the end of a pattern; ".*" takes every file, no folder.
    EXPECT_EQ(List(t.path(), ".*"), (std::set<std::string>{"a.pk3", "B.PK3", "c.txt", ".hidden"}));
    EXPECT_EQ(List(t.path(), ".p?3"), (std::set<std::string>{"a.pk3", "B.PK3"}));
    EXPECT_TRUE(List(t.path(), "").empty());
    EXPECT_TRUE(List(t.path(), nullptr).empty());
    // With an empty extension the path itself may end in a pattern, also matched without regard to
    // case, while a plain folder path gave nothing above.
    EXPECT_EQ(List(t.path() + "/*.TXT", ""), (std::set<std::string>{"c.txt"}));
    EXPECT_TRUE(List(t.path() + "/missing", ".pk3").empty());
    int count = -1;
    EXPECT_EQ(Sys_ListDirectory(nullptr, ".pk3", &count), nullptr);
    EXPECT_EQ(count, 0);
    Sys_FreeDirectoryList(nullptr);
}

TEST(SysDirs, ListingStopsAt4095Names) {
    StartZoneOnce();
    TempTree t;
    // Five files more than a listing can hold. Which of them are left out is not checked, only
    // that 4095 different names come back.
    for (int i = 0; i < 4100; ++i) {
        std::string p = t.path() + "/f" + std::to_string(i) + ".dat";
        std::ofstream(p) << "";
    }
    int count = 0;
    EXPECT_EQ(List(t.path(), ".dat", &count).size(), 4095u);
    EXPECT_EQ(count, 4095);
}

TEST(SysDirs, MakeDirAndDirectories) {
    TempTree t;
    std::string d = t.path() + "/newdir";
    Sys_MakeDir(d.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(d));
    Sys_MakeDir(d.c_str());  // left alone
    EXPECT_TRUE(std::filesystem::is_directory(d));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Both answers equal the working directory as long as nothing in the process has changed it
    // since the start.
    EXPECT_STREQ(Sys_CurrentDir(), cwd);
    EXPECT_STREQ(Sys_StartDir(), cwd);
    EXPECT_STREQ(Sys_DiscDataPath(), "");
}

TEST(SysDirs, InstalledServicesServeTheFileSystem) {
    StartZoneOnce();
    // Fills the global table the file system calls through. The test compares addresses only, then
    // resets the table so that later tests do not inherit it.
    Sys_FillSysFilesSeam();
    EXPECT_EQ(sysFilesSeam.ListDirectory, &Sys_ListDirectory);
    EXPECT_EQ(sysFilesSeam.MakeDir, &Sys_MakeDir);
    EXPECT_EQ(sysFilesSeam.ReadRegistryValue, &Sys_ReadRegistryValue);
    EXPECT_EQ(sysFilesSeam.WriteRegistryValue, &Sys_WriteRegistryValue);
    EXPECT_EQ(sysFilesSeam.CurrentDir, &Sys_CurrentDir);
    EXPECT_EQ(sysFilesSeam.StartDir, &Sys_StartDir);
    EXPECT_EQ(sysFilesSeam.DiscDataPath, &Sys_DiscDataPath);
    EXPECT_EQ(sysFilesSeam.FreeDirectoryList, &Sys_FreeDirectoryList);
    SysFilesSeam_Reset();
}

TEST(SysCpu, DetectsAKnownType) {
    int type = Sys_DetectProcessor();
#if defined(__x86_64__)
    // Every x86-64 processor has MMX and SSE.
    EXPECT_TRUE(type == CPUID_INTEL_KATMAI || type == CPUID_AMD_3DNOW) << type;
#else
    EXPECT_EQ(type, CPUID_GENERIC);
#endif
}

TEST(SysUser, NameOrPlayer) {
    EXPECT_STREQ(Sys_UserNameFrom(""), "player");
    EXPECT_STREQ(Sys_UserNameFrom(nullptr), "player");
    EXPECT_STREQ(Sys_UserNameFrom("alice"), "alice");
    // The real name depends on the host, so only the promise that it is never empty is tested.
    EXPECT_GT(std::strlen(Sys_UserName()), 0u);
}

TEST(SysUser, DebuggerPrintIsSilentWithoutADebugger) {
    testing::internal::CaptureStderr();
    Sys_DebuggerPrint("to the debugger\n");
    std::string err = testing::internal::GetCapturedStderr();
    // Under a tracer the text is passed on; otherwise nothing appears.
    std::ifstream status("/proc/self/status");
    std::string line;
    bool traced = false;
    // Linux gives the tracing process's id on this line, 0 when there is none. The label is 10
    // characters long, so the number is read from there on, and atoi skips the blank before it.
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) traced = std::atoi(line.c_str() + 10) != 0;
    EXPECT_EQ(err, traced ? "to the debugger\n" : "");
}
