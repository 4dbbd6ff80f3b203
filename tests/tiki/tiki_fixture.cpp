// Fixture of the TIKI suite (see tiki_fixture.h).
#include "tiki_fixture.h"

#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "tests/support/posix_file_services.h"
#include "tests/support/quiet_kernel.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tiki_test {

namespace {

// Runs each test on a fresh console kernel and file system over a scratch directory. Console
// output flows through CaptureConsole into one shared string, which SetUp clears as its last step
// and Take() hands over and empties. A fatal error becomes a C++ exception, so it unwinds to the
// test.
std::string &Printed() {
    static std::string text;
    return text;
}
std::string &StartDir() {
    static std::string dir;
    return dir;
}

void CaptureConsole(const char *text) { Printed() += text; }
void ThrowFatal(const char *text) { throw std::runtime_error(text); }

}  // namespace

void TikiTest::SetUp() {
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(GameDir());
    WriteGameFile("default.cfg", std::string("// defaults\n"));

    test_support::RestartKernel({CaptureConsole, ThrowFatal});
    SysFilesSeam_Reset();
    StartDir() = root + "/base";
    test_support::InstallPosixFileServices(StartDir(), StartDir());
    FS_SetPurePaks("");
    FS_Startup("oxil");
    SetDeveloper(1);
    // Comes last, so that start-up prints do not show up in the first Take().
    Printed().clear();
}

void TikiTest::TearDown() {
    // TearDown also runs after a SetUp that failed early, when the file system may not have been
    // started.
    if (FS_IsStarted()) FS_StopFileSystem();
    SysFilesSeam_Reset();
    SysSeam_Reset();
}

std::string TikiTest::Take() {
    std::string text = Printed();
    Printed().clear();
    return text;
}

void TikiTest::SetDeveloper(int value) { Cvar_SetForced("developer", std::to_string(value).c_str()); }

void TikiTest::WriteGameFile(const std::string &name, const std::string &data) const {
    std::filesystem::path p = std::filesystem::path(GameDir()) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

void TikiTest::WriteGameFile(const std::string &name, const std::vector<uint8_t> &data) const {
    // Building the string from iterators keeps zero bytes, which binary models contain.
    WriteGameFile(name, std::string(data.begin(), data.end()));
}

std::string TikiTest::ReadGameFile(const std::string &name) const {
    std::ifstream in(std::filesystem::path(GameDir()) / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TikiTest::GameFileExists(const std::string &name) const {
    return std::filesystem::exists(std::filesystem::path(GameDir()) / name);
}

void TikiTest::TouchGameFile(const std::string &name, int secondsFromNow) const {
    std::string path = GameDir() + "/" + name;
    struct utimbuf times {};
    // Counts from the current time, not from the file's old time: -60 means one minute ago
    // whatever it was before.
    times.actime = times.modtime = std::time(nullptr) + secondsFromNow;
    utime(path.c_str(), &times);
}

}  // namespace tiki_test
