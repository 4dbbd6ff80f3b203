// The device gamma ramp against fake ramps: the save with its broken and suspicious tests, the
// load of the gamma table, the restore at window close and at process exit.
#include "renderer/tr_local.h"

#include "renderer/gl/glw_gamma.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

using namespace renderer_test;
using test_support::PrintCapture;

// The exit death test's child leaves through exit() so that the exit handlers run. A forked child
// of a process with threads can inherit an allocator lock another thread held, and the leak check
// at its exit takes every such lock: it is turned off in that child alone.
static volatile int leakCheckOffInChild = 0;

namespace {

const char *const BROKEN = "WARNING: device has broken gamma support, generated gamma.dat\n";
const char *const SUSPICIOUS = "WARNING: suspicious gamma tables, using linear ramp for restoration\n";

// The fake device: the ramp it answers, whether reads work, and every write with its target.
struct FakeRamps {
    std::vector<uint16_t> desktop = std::vector<uint16_t>(768);
    bool readable = true;
    int reads = 0;
    struct Write {
        bool toDesktop;
        std::vector<uint16_t> ramp;
    };
    std::vector<Write> writes;
    const char *logPath = nullptr;  // writes to the desktop also go here (exit tests)
} fake;

bool FakeRead(W32GameWindow *, uint16_t *ramp) {
    fake.reads++;
    if (!fake.readable)
        return false;
    std::copy(fake.desktop.begin(), fake.desktop.end(), ramp);
    return true;
}

bool FakeWrite(W32GameWindow *window, const uint16_t *ramp) {
    fake.writes.push_back({window == nullptr, std::vector<uint16_t>(ramp, ramp + 768)});
    if (fake.logPath && !window) {
        std::ofstream log(fake.logPath, std::ios::app);
        log << "desktop " << ramp[0] << " " << ramp[100] << " " << ramp[255] << "\n";
    }
    return true;
}

std::vector<uint16_t> IdentityRamp() {
    std::vector<uint16_t> ramp(768);
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 256; i++)
            ramp[row * 256 + i] = static_cast<uint16_t>(i * 257);
    return ramp;
}

class GammaTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartKernel();
        Fake().Reset();
        fake = FakeRamps();
        fake.desktop = IdentityRamp();
        wglGammaSeam = {FakeRead, FakeWrite};
        Set("r_glDriver", "fakegl");
        // The recording driver counts as the system's driver, not a standalone one.
        Set("r_maskMinidriver", "1");
        Set("r_fullscreen", "0");
        Set("r_mode", "-1");
        Set("r_customwidth", "64");
        Set("r_customheight", "48");
        Set("r_smp", "0");
        Set("r_ignorehwgamma", "0");
        Set("r_overBrightBits", "0");
        Set("r_gamma", "1");
        Set("r_ext_texture_env_combine", "0");
    }
    void TearDown() override {
        Stop();
        WglGammaSeam_Reset();
    }
    std::string Start() {
        imports = MakeImports(false);
        PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        re->StartRegistration(&config);
        re->FinishRegistration();
        return capture.Take();
    }
    void Stop() {
        if (re)
            re->Shutdown(1);
        re = nullptr;
    }
    static bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

TEST_F(GammaTest, DesktopRampsDecideHardwareGammaAndWhatIsRestored) {
    enum Restore { NOTHING, SAVED, LINEAR };
    struct Case {
        const char *name;
        int redFirst, red181, redLast;  // high bytes set into the red row
        bool broken, suspicious;
        Restore restore;
    };
    const Case cases[] = {
        {"identity ramp", 0x00, 0xB5, 0xFF, false, false, SAVED},
        {"last equals first", 0x10, 0x10, 0x10, true, false, NOTHING},
        {"last below first", 0x80, 0x40, 0x20, true, false, NOTHING},
        {"saturated at 181", 0x00, 0xFF, 0xFF, false, true, LINEAR},
        {"broken and saturated", 0xFF, 0xFF, 0xFF, true, true, NOTHING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeRamps();
        fake.desktop = IdentityRamp();
        fake.desktop[0] = static_cast<uint16_t>(c.redFirst << 8);
        fake.desktop[181] = static_cast<uint16_t>(c.red181 << 8 | 0x12);
        fake.desktop[255] = static_cast<uint16_t>(c.redLast << 8);
        std::vector<uint16_t> original = fake.desktop;
        std::string out = Start();
        EXPECT_EQ(Has(out, BROKEN), c.broken) << out;
        EXPECT_EQ(Has(out, SUSPICIOUS), c.suspicious) << out;
        EXPECT_EQ(config.hardwareGamma, c.broken ? 0 : 1);
        // With hardware gamma the table (r_gamma 1: the identity) goes to the window's ramp.
        bool loaded = false;
        for (const auto &w : fake.writes)
            loaded = loaded || (!w.toDesktop && w.ramp == IdentityRamp());
        EXPECT_EQ(loaded, !c.broken);
        fake.writes.clear();
        Stop();
        std::vector<uint16_t> linear(768);
        for (int row = 0; row < 3; row++)
            for (int i = 0; i < 256; i++)
                linear[row * 256 + i] = static_cast<uint16_t>(i * 256);
        if (c.restore == NOTHING) {
            EXPECT_TRUE(fake.writes.empty());
        } else {
            ASSERT_EQ(fake.writes.size(), 1u);
            EXPECT_TRUE(fake.writes[0].toDesktop);
            EXPECT_EQ(fake.writes[0].ramp, c.restore == LINEAR ? linear : original);
        }
    }
}

TEST_F(GammaTest, TablesLoadAsBytesTimes257) {
    Set("r_gamma", "2");
    Start();
    ASSERT_EQ(config.hardwareGamma, 1);
    ASSERT_FALSE(fake.writes.empty());
    const std::vector<uint16_t> &ramp = fake.writes.back().ramp;
    EXPECT_FALSE(fake.writes.back().toDesktop);
    for (int i : {0, 1, 64, 128, 255}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ramp[i] % 257, 0);
        EXPECT_EQ(ramp[i], ramp[256 + i]);
        EXPECT_EQ(ramp[i], ramp[512 + i]);
    }
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[255], 0xFFFF);
    // Gamma 2 brightens the middle: 255 × (64 / 255) ^ 0.5 ≈ 128.
    EXPECT_EQ(ramp[64], 128 * 257);
}

TEST_F(GammaTest, NoHardwareGammaWithoutAReadableRamp) {
    struct Case {
        const char *name;
        bool readable;
        const char *ignore;
        int reads;
    };
    const Case cases[] = {
        {"unreadable ramp", false, "0", 1},
        {"r_ignorehwgamma", true, "1", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeRamps();
        fake.desktop = IdentityRamp();
        fake.readable = c.readable;
        Set("r_ignorehwgamma", c.ignore);
        std::string out = Start();
        EXPECT_EQ(config.hardwareGamma, 0);
        EXPECT_EQ(fake.reads, c.reads);
        EXPECT_FALSE(Has(out, BROKEN));
        Stop();
        EXPECT_TRUE(fake.writes.empty());
    }
}

TEST_F(GammaTest, OverbrightWithHardwareGammaTurnsCombineOff) {
    Fake().extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_texture_env_combine4";
    Set("r_ext_texture_env_combine", "1");
    for (const char *bits : {"0", "1"}) {
        SCOPED_TRACE(bits);
        Set("r_overBrightBits", bits);
        Start();
        EXPECT_EQ(config.hardwareGamma, 1);
        EXPECT_EQ(textureEnvCombine, bits[0] == '0' ? 1 : 0);
        Stop();
    }
}

TEST_F(GammaTest, ProcessExitPutsTheDesktopRampBack) {
    test_support::ScratchDir dir;
    const std::string path = (dir.path() / "gamma.log").string();
    fake.desktop[100] = 4242;  // the desktop's own ramp, told apart from what the game loads
    Set("r_gamma", "2");
    Start();
    ASSERT_EQ(config.hardwareGamma, 1);
    fake.logPath = path.c_str();
    // A fatal error ends the process through exit without closing the window.
    EXPECT_EXIT((leakCheckOffInChild = 1, std::exit(3)), ::testing::ExitedWithCode(3), "");
    std::ifstream log(path);
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "desktop 0 4242 65535");
    fake.logPath = nullptr;
}

}  // namespace

// Read by LeakSanitizer before its exit-time check (see ProcessExitPutsTheDesktopRampBack).
extern "C" int __lsan_is_turned_off() { return leakCheckOffInChild; }
