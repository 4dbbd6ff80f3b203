// Fixture of the sound suites (see sound_fixture.h).
#include "compat/mss/mss_testing.h"
#include "sound_fixture.h"

#include "core/seams/seam_sys.h"
#include "core/seams/seam_sys_files.h"
#include "core/console/zone.h"
#include "support/posix_file_services.h"
#include "support/quiet_kernel.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

namespace sound_test {

namespace {

// Gives each sound test a restarted console kernel on a scratch game directory, with fakes behind
// the host hooks and a log of library calls. SetUp installs the fakes, and RecordingGetProc hands
// out wrappers that add a line to Calls before they forward. Printed, Client and Calls are shared
// by the whole process, so SetUp resets them. A test can then write files, call StartMiles, pull
// output with Render and measure it with Rms or ZeroCrossingFrequency.
std::string &Printed() {
    static std::string text;
    return text;
}
void CaptureConsole(const char *text) { Printed() += text; }
void ThrowFatal(const char *text) { throw FatalError(text); }
int FakeRealTime() { return Client().realTime; }
int FakeServerTime() { return Client().serverTime; }
int FakeStat() { return Client().stat14; }
bool FakeSaving() { return Client().savingShot; }
float FakeTrace(const float *start, const float *end, int *entity) {
    Client().traces++;
    memcpy(Client().traceStart, start, sizeof Client().traceStart);
    memcpy(Client().traceEnd, end, sizeof Client().traceEnd);
    *entity = Client().traceEntity;
    return Client().traceFraction;
}

// [SECTION] the call log: every entry point wrapped by a recorder that logs and forwards

template <typename T>
void Describe(std::ostringstream &out, T value) {
    // Text is logged by content, other pointers only as ptr or null, because addresses differ
    // between runs and could not be compared with expected lines.
    if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, char *>)
        out << (value ? value : "(null)");
    else if constexpr (std::is_pointer_v<T>)
        out << (value ? "ptr" : "null");
    else
        out << value;
}

template <auto Fn, const char *Name>
struct Recorder;
// Matching on the function's own type yields its return and argument types, so Call has the same
// signature and can stand in its place.
template <typename R, typename... A, R (*Fn)(A...), const char *Name>
struct Recorder<Fn, Name> {
    static R Call(A... args) {
        std::ostringstream out;
        out << Name;
        // The first separator is a space and later ones are commas: arguments 1 and 2 give "name
        // 1, 2", and no arguments give the bare name.
        const char *sep = " ";
        (void)sep;
        ((out << sep, Describe(out, args), sep = ", "), ...);
        Calls().push_back(out.str());
        return Fn(args...);
    }
};

// A string literal can't be a template argument, so each name gets an array of its own for
// Recorder to point at.
#define MSS_API(name, bytes) constexpr char kName_##name[] = "AIL_" #name;
#include "compat/mss/mss_api.def"
#undef MSS_API

void *RecordingGetProc(void *library, const char *procName) {
#define MSS_API(name, bytes)                                                                  \
    if (!strcmp(procName, "_AIL_" #name "@" #bytes) && MSS_GetProcAddress(library, procName)) \
        return reinterpret_cast<void *>(&Recorder<&AIL_##name, kName_##name>::Call);
#include "compat/mss/mss_api.def"
#undef MSS_API
    return nullptr;
}

}  // namespace

FakeClient &Client() {
    static FakeClient client;
    return client;
}

std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

std::vector<std::string> CallsStartingWith(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &c : Calls())
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

void SoundTest::SetUp() {
    // With an empty root the paths below would start at /base. A failed assertion leaves SetUp
    // early, but TearDown still runs.
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root + "/base/oxil");
    WriteGameFile("default.cfg", std::string("// defaults\n"));
    test_support::RestartKernel({CaptureConsole, ThrowFatal});
    SysFilesSeam_Reset();
    test_support::InstallPosixFileServices(root + "/base", root + "/base");
    FS_SetPurePaks("");
    FS_Startup("oxil");
    Cvar_SetForced("developer", "1");

    Client() = FakeClient{};
    SoundHostSeam_Reset();
    soundHostSeam.RealTime = FakeRealTime;
    soundHostSeam.ServerTime = FakeServerTime;
    soundHostSeam.SnapshotStat14 = FakeStat;
    soundHostSeam.SavingShot = FakeSaving;
    soundHostSeam.TracePoint = FakeTrace;
    MilesLibrarySeam_Reset();
    milesLibrarySeam.GetProc = RecordingGetProc;
    S_InstallMilesDriver();
    MUSIC_ResetState();
    MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
    // Cleared last so that nothing SetUp itself logged or printed shows up in the test's first
    // check.
    Calls().clear();
    Printed().clear();
}

void SoundTest::TearDown() {
    S_ShutdownSound(1);
    s_numSfx = 0;
    MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
    MilesLibrarySeam_Reset();
    SoundHostSeam_Reset();
    S_InstallMilesDriver();
    if (FS_IsStarted())
        FS_StopFileSystem();
    SysFilesSeam_Reset();
    SysSeam_Reset();
}

std::string SoundTest::Take() {
    std::string text = Printed();
    Printed().clear();
    return text;
}

void SoundTest::Run(const std::string &line) { Cmd_RunLine(line.c_str()); }

void SoundTest::WriteGameFile(const std::string &name, const std::vector<uint8_t> &data) const {
    std::filesystem::path p = std::filesystem::path(root) / "base/oxil" / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

void SoundTest::WriteGameFile(const std::string &name, const std::string &data) const {
    WriteGameFile(name, std::vector<uint8_t>(data.begin(), data.end()));
}

void SoundTest::WriteTone(const std::string &name, double frequency, double seconds, int rate, int amplitude,
                          int bits) const {
    tools::WavLayout layout;
    layout.rate = rate;
    layout.bits = bits;
    layout.samples = tools::MakeTone(frequency, seconds, rate, amplitude);
    WriteGameFile(name, tools::MakeWav(layout));
}

void SoundTest::WriteMp3Tone(const std::string &name, double frequency, double seconds, int rate) const {
    WriteGameFile(name, tools::MakeMp3(tools::MakeTone(frequency, seconds, rate, 12000), rate, 1, 64));
}

void SoundTest::StartMiles(unsigned switches) {
    MSS_SetTestSwitches(switches);
    S_Startup(1);
}

std::vector<int16_t> SoundTest::Render(int frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    MSS_Render(out.data(), frames);
    return out;
}

// For yaw 90 the cosine is about 0 and the sine 1, so forward is (0, 1, 0) and left is (-1, 0, 0).
void AxisForYaw(float yawDegrees, float axis[9]) {
    float y = yawDegrees * static_cast<float>(M_PI) / 180.0f;
    float c = std::cos(y), s = std::sin(y);
    float rows[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    memcpy(axis, rows, sizeof rows);
}

double Rms(const std::vector<int16_t> &stereo, int side, size_t firstFrame, size_t frames) {
    size_t total = stereo.size() / 2;
    // SIZE_MAX means up to the end and is tested apart, because adding firstFrame to it would
    // wrap: 10 + SIZE_MAX is 9, an empty window.
    size_t end = frames == SIZE_MAX ? total : std::min(total, firstFrame + frames);
    double sum = 0;
    size_t n = 0;
    for (size_t i = firstFrame; i < end; i++, n++)
        sum += static_cast<double>(stereo[2 * i + side]) * stereo[2 * i + side];
    return n ? std::sqrt(sum / n) : 0;
}

// A cycle changes sign twice, so 440 changes in 22050 frames at rate 22050 give 220 Hz. Zero
// counts as positive, hence silence gives 0. The input needs at least one frame, as the frame
// count is the divisor.
double ZeroCrossingFrequency(const std::vector<int16_t> &stereo, int side, int rate) {
    size_t frames = stereo.size() / 2;
    int crossings = 0;
    for (size_t i = 1; i < frames; i++)
        if ((stereo[2 * (i - 1) + side] < 0) != (stereo[2 * i + side] < 0))
            crossings++;
    return crossings / 2.0 * rate / static_cast<double>(frames);
}

}  // namespace sound_test
