// [Sound] scenes heard through SDL's disk audio driver: the front end driven frame by frame on the
// real clock over the library stand-in with its output open, the samples read back from the file
// the driver wrote in real time, and a reader that splits them into scenes at the silences.
#include "sound_fixture.h"

#include "compat/mss/mss_local.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace sound_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 22050;  // s_khz 22
const float kZero[3] = {0, 0, 0};

// One scene: a stretch of sound between silences, in frames of the output.
struct Segment {
    size_t first;
    size_t frames;
};

// Splits interleaved stereo into scenes: 10 ms windows are silent when no sample on either side
// exceeds a small threshold; runs of at least 60 ms of sound are scenes, trimmed by 20 ms at each
// end so the edges of the device's blocks do not count.
std::vector<Segment> Scenes(const std::vector<int16_t> &stereo) {
    const size_t window = kRate / 100, trim = kRate / 50;
    size_t windows = stereo.size() / 2 / window;
    std::vector<Segment> out;
    size_t runStart = 0, runLength = 0;
    for (size_t w = 0; w <= windows; w++) {
        bool loud = false;
        for (size_t i = w * window; w < windows && i < (w + 1) * window && !loud; i++)
            loud = std::abs(stereo[2 * i]) > 64 || std::abs(stereo[2 * i + 1]) > 64;
        if (loud) {
            if (runLength++ == 0)
                runStart = w;
            continue;
        }
        if (runLength * window >= static_cast<size_t>(kRate * 0.06))
            out.push_back({runStart * window + trim, runLength * window - 2 * trim});
        runLength = 0;
    }
    return out;
}

std::vector<int16_t> Slice(const std::vector<int16_t> &stereo, const Segment &s) {
    return std::vector<int16_t>(stereo.begin() + static_cast<std::ptrdiff_t>(2 * s.first),
                                stereo.begin() + static_cast<std::ptrdiff_t>(2 * (s.first + s.frames)));
}

// Frequency from the first and last zero crossing of one side, each placed between samples by
// linear interpolation.
double Frequency(const std::vector<int16_t> &stereo, int side) {
    double first = -1, last = 0;
    int crossings = 0;
    for (size_t i = 1; i < stereo.size() / 2; i++) {
        double a = stereo[2 * (i - 1) + side], b = stereo[2 * i + side];
        if ((a < 0) == (b < 0))
            continue;
        double t = static_cast<double>(i - 1) + a / (a - b);
        if (first < 0)
            first = t;
        last = t;
        crossings++;
    }
    return crossings > 2 ? (crossings - 1) / 2.0 * kRate / (last - first) : 0;
}

// Level of one frequency on the left side (Goertzel), normalised by the frame count.
double ToneLevel(const std::vector<int16_t> &stereo, size_t first, size_t frames, double frequency) {
    double k = 2 * std::cos(2 * M_PI * frequency / kRate), s1 = 0, s2 = 0;
    for (size_t i = first; i < first + frames && i < stereo.size() / 2; i++) {
        double s = stereo[2 * i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / static_cast<double>(frames);
}

class DiskScene : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        output = root + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        WriteTone("sound/test/tone440.wav", 440, 1.0);
        WriteTone("sound/test/tone1000.wav", 1000, 1.0);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        SoundTest::TearDown();
    }

    // Starts the sound system with its output open; the clocks start at 1 s.
    void Open() {
        StartMiles(0);
        ASSERT_NE(miles.driver, nullptr);
        ASSERT_NE(miles.driver->device, 0u) << "the disk audio driver did not open";
        start = Clock::now();
        Tick();
    }
    void Tick() {
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        Client().realTime = Client().serverTime = 1000 + ms;
    }
    // Client frames of about 10 ms on the real clock for ms: listener, then the sound frame.
    void Play(int ms, float yaw = 0) {
        float axis[9];
        AxisForYaw(yaw, axis);
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            Tick();
            S_SetListener(0, kZero, axis);
            S_FrameUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Closes the output (the driver writes its last block) and reads the file back. The driver
    // paces itself by sleeping a block's length after each block, so on a busy machine the file
    // runs a little slower than the clock: fileScale is real seconds per second of the file.
    std::vector<int16_t> Heard() {
        double real = std::chrono::duration<double>(Clock::now() - start).count();
        S_ShutdownSound(0);
        std::ifstream in(output, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> stereo(bytes.size() / 4 * 2);
        memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        if (!stereo.empty())
            fileScale = real / (static_cast<double>(stereo.size() / 2) / kRate);
        return stereo;
    }

    std::string output;
    Clock::time_point start;
    double fileScale = 1;
};

TEST_F(DiskScene, TheToneKeepsItsPitchAndFollowsTheMasterVolume) {
    Open();
    Play(100);
    S_PlayLocalAlias("sound/test/tone440.wav");
    Play(400);
    S_HaltAllSounds(0);
    SetVar("s_volume", "0.5");
    Play(250);
    S_PlayLocalAlias("sound/test/tone440.wav");
    Play(400);
    S_HaltAllSounds(0);
    Play(150);

    std::vector<int16_t> heard = Heard();
    std::vector<Segment> scenes = Scenes(heard);
    ASSERT_EQ(scenes.size(), 2u);
    std::vector<int16_t> full = Slice(heard, scenes[0]), half = Slice(heard, scenes[1]);
    EXPECT_NEAR(Frequency(full, 0), 440, 2);
    EXPECT_NEAR(Frequency(half, 1), 440, 2);
    EXPECT_NEAR(Rms(full, 0), 16000 / std::sqrt(2.0), 300);
    EXPECT_NEAR(Rms(half, 0) / Rms(full, 0), 0.5, 0.02);
}

TEST_F(DiskScene, ASoundOnTheLeftIsLouderOnTheLeftByTheLawsRatio) {
    Open();
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    Play(100);
    for (float yaw : {0.0f, 90.0f}) {
        float axis[9];
        AxisForYaw(yaw, axis);
        // 45 degrees to the listener's left, within the minimum distance.
        float at[3];
        for (int k = 0; k < 3; k++)
            at[k] = (axis[k] + axis[3 + k]) / std::sqrt(2.0f) * 50;
        S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
        Play(300, yaw);
        S_HaltAllSounds(0);
        Play(200, yaw);
    }

    std::vector<int16_t> heard = Heard();
    std::vector<Segment> scenes = Scenes(heard);
    ASSERT_EQ(scenes.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "yaw 0" : "yaw 90");
        std::vector<int16_t> scene = Slice(heard, scenes[i]);
        EXPECT_NEAR(Rms(scene, 0) / Rms(scene, 1), 1.0 / (1.0 - std::sqrt(0.5)), 0.1);
    }
}

TEST_F(DiskScene, LevelsFollowTheMinimumDistanceLaw) {
    Open();
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    Play(100);
    for (float distance : {100.0f, 200.0f, 800.0f, 1700.0f}) {
        const float at[3] = {distance, 0, 0};  // straight ahead
        S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
        Play(250);
        S_HaltAllSounds(0);
        Play(150);
    }

    std::vector<int16_t> heard = Heard();
    std::vector<Segment> scenes = Scenes(heard);
    // Beyond 16 minimum distances the sound never starts: three scenes.
    ASSERT_EQ(scenes.size(), 3u);
    double one = Rms(Slice(heard, scenes[0]), 0);
    EXPECT_NEAR(Rms(Slice(heard, scenes[1]), 0) / one, 0.5, 0.05);
    EXPECT_NEAR(Rms(Slice(heard, scenes[2]), 0) / one, 0.125, 0.0125);
}

TEST_F(DiskScene, ABlockedTraceHalvesTheSound) {
    Open();
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    const float at[3] = {50, 20, 0};
    Play(100);
    for (float fraction : {1.0f, 0.25f}) {
        Client().traceFraction = fraction;
        Client().traceEntity = fraction < 1 ? 3 : 1023;
        S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
        Play(300);
        S_HaltAllSounds(0);
        Play(200);
    }
    // The trace runs from the sound to the listener in world coordinates.
    EXPECT_GT(Client().traces, 0);
    EXPECT_NEAR(Client().traceStart[0], 50, 1e-3);
    EXPECT_NEAR(Client().traceStart[1], 20, 1e-3);
    EXPECT_NEAR(Client().traceEnd[0], 0, 1e-3);

    std::vector<int16_t> heard = Heard();
    std::vector<Segment> scenes = Scenes(heard);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_NEAR(Rms(Slice(heard, scenes[1]), 0) / Rms(Slice(heard, scenes[0]), 0), 0.5, 0.03);
}

// Moods normal then action over the disk driver: the music has no silences, so the reader walks
// the file in 50 ms windows and follows the level of each song's tone.
TEST_F(DiskScene, NormalThenActionCrossfadesAndTheFallbackReturnsBeforeTheActionSongEnds) {
    constexpr double kAction = 1.8;  // seconds of the action song
    WriteMp3Tone("music/normal.mp3", 220, 3.0);
    WriteMp3Tone("music/action.mp3", 660, kAction);
    WriteGameFile("music/scene.mus", "path music\nnormal normal.mp3\naction action.mp3\n"
                                     "!normal loop\n!normal fadetime 0.5\n!action fadetime 1\n");
    Open();
    Cvar_Set2("s_musicvolume", "1", true);
    MUSIC_SetSoundtrack("music/scene");
    Play(400);
    MUSIC_SetMood(2, 1);
    Play(1700);

    std::vector<int16_t> heard = Heard();
    const size_t window = kRate / 20;
    std::vector<double> normal, action;
    for (size_t f = 0; f + window <= heard.size() / 2; f += window) {
        normal.push_back(ToneLevel(heard, f, window, 220));
        action.push_back(ToneLevel(heard, f, window, 660));
    }
    ASSERT_GT(normal.size(), 30u);
    double normalFull = *std::max_element(normal.begin(), normal.end());
    double actionFull = *std::max_element(action.begin(), action.end());
    ASSERT_GT(normalFull, 1000);
    ASSERT_GT(actionFull, 1000);
    auto firstFrom = [](const std::vector<double> &v, size_t from, auto test) {
        for (size_t i = from; i < v.size(); i++)
            if (test(v[i]))
                return i;
        return v.size();
    };
    // The action tone appears, then rises over its fade time (1 s) while the normal tone falls.
    // Times are read on the real clock: windows of the file times its scale.
    const double seconds = 0.05 * fileScale;
    size_t in = firstFrom(action, 0, [&](double v) { return v > 0.05 * actionFull; });
    size_t normalGone = firstFrom(normal, in, [&](double v) { return v < 0.05 * normalFull; });
    size_t actionUp = firstFrom(action, in, [&](double v) { return v > 0.9 * actionFull; });
    size_t middle = in + static_cast<size_t>(0.5 / seconds + 0.5);
    ASSERT_LT(middle + 4, normal.size());
    EXPECT_GT(normal[in + 2], normal[middle + 4]);
    EXPECT_LT(action[in + 2], action[middle + 4]);
    EXPECT_NEAR(normal[middle] / normalFull, 0.5, 0.2);
    EXPECT_NEAR(action[middle] / actionFull, 0.5, 0.2);
    EXPECT_NEAR((normalGone - in) * seconds, 1.0, 0.2) << "file scale " << fileScale;
    EXPECT_NEAR((actionUp - in) * seconds, 0.9, 0.2) << "file scale " << fileScale;
    // The fallback's tone (its fade time 0.5 s) returns before the action song ends.
    size_t back = firstFrom(normal, normalGone, [&](double v) { return v > 0.5 * normalFull; });
    ASSERT_LT(back, normal.size()) << "the normal tone never returned";
    double returnedAfter = (back - in) * seconds;
    EXPECT_LT(returnedAfter, kAction - 0.3) << "file scale " << fileScale;
    EXPECT_NEAR(returnedAfter, kAction - 0.5 - 0.063, 0.2) << "file scale " << fileScale;
}

}  // namespace
}  // namespace sound_test
