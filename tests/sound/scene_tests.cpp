// [Sound] scenes played frame by frame through the front end on the real library stand-in, read
// back from its output: pitch and master volume, the pan law, the distance law.
#include "sound_fixture.h"

#include <cmath>

namespace sound_test {
namespace {

const float kZero[3] = {0, 0, 0};

class Scene : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        WriteTone("sound/test/tone440.wav", 440, 1.0);
        WriteTone("sound/test/tone1000.wav", 1000, 1.0);
        StartMiles();
    }
    void Frame(const float *listener, float yaw) {
        float axis[9];
        AxisForYaw(yaw, axis);
        S_SetListener(0, listener, axis);
        S_FrameUpdate();
        Client().realTime += 50;
        Client().serverTime += 50;
    }
};

TEST_F(Scene, TheToneKeepsItsPitchAndFollowsTheMasterVolume) {
    S_PlayLocalAlias("sound/test/tone440.wav");
    Frame(kZero, 0);
    std::vector<int16_t> full = Render(11025);
    EXPECT_NEAR(ZeroCrossingFrequency(full, 0, 22050), 440, 2);
    EXPECT_NEAR(Rms(full, 0), 16000 / std::sqrt(2.0), 200);

    S_HaltAllSounds(0);
    SetVar("s_volume", "0.5");
    Frame(kZero, 0);  // the frame takes the new master volume
    S_PlayLocalAlias("sound/test/tone440.wav");
    Frame(kZero, 0);
    std::vector<int16_t> half = Render(11025);
    EXPECT_NEAR(Rms(half, 0) / Rms(full, 0), 0.5, 0.01);
    EXPECT_NEAR(ZeroCrossingFrequency(half, 1, 22050), 440, 2);
}

TEST_F(Scene, ASoundOnTheLeftIsLouderOnTheLeftByTheLawsRatio) {
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    for (float yaw : {0.0f, 90.0f}) {
        SCOPED_TRACE(yaw);
        S_HaltAllSounds(0);
        float axis[9];
        AxisForYaw(yaw, axis);
        // 45 degrees to the left of straight ahead, within the minimum distance.
        float at[3];
        for (int k = 0; k < 3; k++)
            at[k] = (axis[k] + axis[3 + k]) / std::sqrt(2.0f) * 50;
        S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
        Frame(kZero, yaw);
        std::vector<int16_t> out = Render(4410);
        double s = std::sqrt(0.5);
        EXPECT_NEAR(Rms(out, 0) / Rms(out, 1), 1.0 / (1.0 - s), 0.05);
    }
}

TEST_F(Scene, LevelsFollowTheMinimumDistanceLaw) {
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    const float distances[] = {100, 200, 800, 1700};
    double levels[4];
    for (int i = 0; i < 4; i++) {
        S_HaltAllSounds(0);
        const float at[3] = {distances[i], 0, 0};  // straight ahead
        S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
        Frame(kZero, 0);
        levels[i] = Rms(Render(4410), 0);
    }
    EXPECT_NEAR(levels[1] / levels[0], 0.5, 0.01);
    EXPECT_NEAR(levels[2] / levels[0], 0.125, 0.005);
    EXPECT_EQ(levels[3], 0);  // beyond 16 minimum distances it never starts
}

TEST_F(Scene, ObstructedSoundsAreQuieter) {
    int h = S_RegisterSfx("sound/test/tone1000.wav");
    const float at[3] = {50, 0, 0};
    S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
    Frame(kZero, 0);
    double open = Rms(Render(2205), 0);
    S_HaltAllSounds(0);
    Client().traceFraction = 0.25f;
    Client().traceEntity = 3;
    Client().serverTime = 5000;
    S_MILES_StartSound(at, 1023, 0, h, 1.0f, 100.0f);
    Frame(kZero, 0);
    EXPECT_NEAR(Rms(Render(2205), 0) / open, 0.5, 0.02);
}

}  // namespace
}  // namespace sound_test
