// Fixtures of the collision-model suites (see cm_test_fixture.h).
#include "cm_test_fixture.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/report.h"
#include "tools/file_util.h"
#include "support/quiet_kernel.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace cm_test {

namespace {

// The console hook is a plain function with no context argument, so the captured text lives in one
// static that SetUp, CaptureConsole and TakePrinted share.
std::string &Printed() {
    static std::string text;
    return text;
}

void CaptureConsole(const char *text) { Printed() += text; }

// Leaves the failing engine call by exception, since an error raiser must not return; LoadError
// and ErrorOf catch it and hand back the text.
[[noreturn]] void ThrowRaised(ErrorSeverity severity, const char *text) { throw RaisedError(severity, text); }

// Keeps the string alive behind the pointer that StartDir returns, so SetUp fills it before the
// file system starts.
std::string &BaseDir() {
    static std::string dir;
    return dir;
}

const char *StartDir() { return BaseDir().c_str(); }

void MakeDir(const char *path) { mkdir(path, 0777); }

}  // namespace

// The game tree is written before FS_Startup runs on it, and the hooks are set after the restart
// and the seam reset.
void CollisionTest::SetUp() {
    ASSERT_FALSE(base.empty());
    BaseDir() = base;
    std::filesystem::create_directories(base + "/oxil/maps");
    std::ofstream(base + "/oxil/default.cfg") << "// defaults\n";

    test_support::RestartKernel({CaptureConsole});
    SysFilesSeam_Reset();
    sysFilesSeam.StartDir = StartDir;
    sysFilesSeam.MakeDir = MakeDir;
    reportSeam.RaiseError = ThrowRaised;
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_Startup("oxil");
    CM_ClearMap();
    // Drops the startup output, so a test's first TakePrinted holds only what the test caused.
    Printed().clear();
}

void CollisionTest::TearDown() {
    CM_ClearMap();
    Z_FreeStatic();
    // TearDown also runs when SetUp stopped at a failed assertion, possibly before the file system
    // was started.
    if (FS_IsStarted()) FS_StopFileSystem();
    SysFilesSeam_Reset();
    SysSeam_Reset();
}

std::string CollisionTest::WriteMap(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = "maps/" + name + ".bsp";
    // Truncating leaves no tail of a longer map written earlier under the same name. The stream
    // closes on return, so the file is complete before a caller loads it.
    std::ofstream out(base + "/oxil/" + path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int CollisionTest::LoadScene(const tools::Scene &scene, const std::string &name) {
    return LoadBytes(tools::fixtures::MapBytes(scene), name);
}

int CollisionTest::LoadBytes(const std::vector<uint8_t> &bytes, const std::string &name, int clientLoad) {
    std::string path = WriteMap(name, bytes);
    int checksum = 0;
    CM_LoadMap(path.c_str(), clientLoad, &checksum);
    return checksum;
}

std::string CollisionTest::LoadError(const std::vector<uint8_t> &bytes, const std::string &name) {
    std::string path = WriteMap(name, bytes);
    try {
        int checksum;
        CM_LoadMap(path.c_str(), 0, &checksum);
    } catch (const RaisedError &e) {
        // EXPECT, because ASSERT cannot be used in a function that returns a value; a wrong
        // severity fails the test, yet the text is still returned.
        EXPECT_EQ(e.severity(), SEVERITY_DROP) << e.text;
        return e.text;
    }
    return "";
}

std::string CollisionTest::TakePrinted() {
    std::string text = Printed();
    Printed().clear();
    return text;
}

// Each list must hold exactly three floats, because the copies take their length from the list and
// not from the vector.
TraceResult Trace(std::initializer_list<float> start, std::initializer_list<float> end,
                  std::initializer_list<float> mins, std::initializer_list<float> maxs, ClipHandle model, int mask,
                  int capsule) {
    vec3_t s, e, mn, mx;
    std::copy(start.begin(), start.end(), s);
    std::copy(end.begin(), end.end(), e);
    std::copy(mins.begin(), mins.end(), mn);
    std::copy(maxs.begin(), maxs.end(), mx);
    TraceResult tr;
    CM_TraceBox(&tr, s, e, mn, mx, model, mask, capsule);
    return tr;
}

}  // namespace cm_test
