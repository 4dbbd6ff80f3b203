// Fixture of the TIKI suite (see tiki_fixture.h).
#include "tiki_fixture.h"

#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"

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

bool EndsWithNoCase(const std::string &name, const std::string &ext) {
    if (ext.size() > name.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - ext.size() + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

char **ListDirectory(const char *directory, const char *extension, int *count) {
    *count = 0;
    std::string ext = extension ? extension : "";
    DIR *d = opendir(directory);
    if (!d || ext.empty()) {
        if (d) closedir(d);
        return nullptr;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string full = std::string(directory) + "/" + e->d_name;
        struct stat st {};
        if (stat(full.c_str(), &st) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        if (ext == "/" ? isDir : (!isDir && EndsWithNoCase(e->d_name, ext))) names.push_back(e->d_name);
    }
    closedir(d);
    if (names.empty()) return nullptr;
    auto **list = static_cast<char **>(Z_TagMalloc(int((names.size() + 1) * sizeof(char *)), ZONE_GENERAL));
    for (size_t i = 0; i < names.size(); ++i) list[i] = Com_DupString(names[i].c_str());
    list[names.size()] = nullptr;
    *count = int(names.size());
    return list;
}

void FreeDirectoryList(char **list) {
    if (!list) return;
    for (char **p = list; *p; ++p) Z_Free(*p);
    Z_Free(list);
}

void MakeDir(const char *path) { mkdir(path, 0777); }
const char *CurrentDir() { return StartDir().c_str(); }
const char *StartDirectory() { return StartDir().c_str(); }
const char *DiscPath() { return ""; }

}  // namespace

void TikiTest::SetUp() {
    static bool zoneStarted = false;
    if (!zoneStarted) {
        Z_Startup();
        zoneStarted = true;
    }
    char pattern[] = "/tmp/oxil_tiki_XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    root = made;
    std::filesystem::create_directories(GameDir());
    WriteGameFile("default.cfg", std::string("// defaults\n"));

    SysSeam_Reset();
    Sys_ResetFileServicesToDefaults();
    Com_StopRedirect();
    Com_ResetErrorState();
    sysSeam.WriteConsole = CaptureConsole;
    sysSeam.FatalError = ThrowFatal;
    Cbuf_Startup();
    Cmd_ClearAll();
    Cmd_Startup();
    Cvar_Startup();
    StartDir() = root + "/base";
    sysFiles.listDirectory = ListDirectory;
    sysFiles.freeDirectoryList = FreeDirectoryList;
    sysFiles.makeDir = MakeDir;
    sysFiles.currentDir = CurrentDir;
    sysFiles.startDir = StartDirectory;
    sysFiles.discDataPath = DiscPath;
    FS_SetPurePaks("");
    FS_Startup("oxil");
    SetDeveloper(1);
    Printed().clear();
}

void TikiTest::TearDown() {
    if (FS_IsStarted()) FS_StopFileSystem();
    Sys_ResetFileServicesToDefaults();
    SysSeam_Reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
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
    times.actime = times.modtime = std::time(nullptr) + secondsFromNow;
    utime(path.c_str(), &times);
}

}  // namespace tiki_test
