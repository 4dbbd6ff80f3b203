// Fixture of the sound suites: the console kernel and the file system on a temporary game
// directory, fake client clocks and trace behind the host seam, the sound-library stand-in with
// its output closed (tests pull its mixer), a call log of every library operation, and helpers
// that write wav, mp3, parameter and soundtrack files with the sound maker.
#pragma once

#include "compat/mss/mss.h"
#include "compat/mss/mss_testing.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/text/shared_string.h"
#include "sound/miles/miles_local.h"
#include "sound/snd_host.h"
#include "sound/snd_local.h"
#include "sound/snd_public.h"
#include "tools/sound_maker.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound_test {

struct FatalError : std::runtime_error {
    explicit FatalError(const std::string &text) : std::runtime_error(text) {}
};

// The fake client: clocks, stat 14, saving shot, and a trace that is blocked on request.
struct FakeClient {
    int realTime = 0;
    int serverTime = 0;
    int stat14 = 0;
    bool savingShot = false;
    float traceFraction = 1.0f;
    int traceEntity = 1023;
    int traces = 0;
    float traceStart[3] = {0, 0, 0};  // end points of the last trace
    float traceEnd[3] = {0, 0, 0};
};
FakeClient &Client();

// Every library call since the last clear, one a line: "name arg, arg, ...".
std::vector<std::string> &Calls();
// Calls whose text starts with prefix.
std::vector<std::string> CallsStartingWith(const std::string &prefix);

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Take();
    void Run(const std::string &line);
    void SetVar(const char *name, const char *value) { Cvar_Set2(name, value, true); }

    void WriteGameFile(const std::string &name, const std::vector<uint8_t> &data) const;
    void WriteGameFile(const std::string &name, const std::string &data) const;
    // A mono 16-bit tone (or silence at frequency 0) as a wav at rate.
    void WriteTone(const std::string &name, double frequency, double seconds, int rate = 22050,
                   int amplitude = 16000, int bits = 16) const;
    void WriteMp3Tone(const std::string &name, double frequency, double seconds, int rate = 22050) const;

    // Starts the sound system on the Miles driver (switches of the stand-in first).
    void StartMiles(unsigned switches = MSS_TEST_NO_DEVICE);
    // Pulls frames of interleaved stereo 16-bit output from the stand-in.
    std::vector<int16_t> Render(int frames);

    test_support::ScratchDir scratch;
    std::string root = scratch.str();
};

// Axis rows forward, left, up for a yaw in degrees.
void AxisForYaw(float yawDegrees, float axis[9]);
// Root mean square of one side (0 left, 1 right) of interleaved stereo.
double Rms(const std::vector<int16_t> &stereo, int side, size_t firstFrame = 0, size_t frames = SIZE_MAX);
// Frequency estimated from zero crossings of one side.
double ZeroCrossingFrequency(const std::vector<int16_t> &stereo, int side, int rate);

}  // namespace sound_test
