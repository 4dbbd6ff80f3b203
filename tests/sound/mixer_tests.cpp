// [Sound] the software mixer on the DirectSound stand-in's manual clock: channel choice,
// spatialising, merged loops, painting into the ring, the play cursor's wrap, lock failures.
#include "compat/dsound/dsound_testing.h"
#include "sound_fixture.h"

#include "compat/dsound/dsound.h"
#include "core/text/cpu_features_testing.h"
#include "sound/snd_mix_local.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Runs the software mixer against a ring buffer whose play cursor moves just when a test moves it,
// so painted samples can be read back at known times. Starting a sound or adding a loop fills an
// entry, Listen works out its left and right volumes, and S_FrameUpdate paints ahead of the
// cursor; Painted then reads the ring. Skipping Listen would leave a positioned sound without
// volumes for its place. The last test fills s_channels itself, paints into its own ring and
// compares that with a simple sum, so it has to put the shared mixer state back.
const float kZero[3] = {0, 0, 0};

class Mixer : public SoundTest {
protected:
    // The base set-up runs first, so that the driver choice and the clock mode made here are the
    // ones in force when a test starts.
    void SetUp() override {
        SoundTest::SetUp();
        SoundDriverSeam_Reset();  // the software mixer's driver
        DS_SetTestFailures(0);
        DS_SetManualClock(true);
        DS_ClearCallLog();
    }
    // Clears the injected failures so that they cannot reach the next test.
    void TearDown() override {
        SoundTest::TearDown();
        DS_SetTestFailures(0);
    }
    // A failed assertion here leaves this helper alone, not the test that called it.
    void Start() {
        S_Startup(1);
        ASSERT_TRUE(S_IsStarted());
    }
    // A mono 16-bit sound of one constant value.
    int Constant(const char *name, int value, int samples) {
        // With one value throughout, a painted sample depends on volume alone and not on the
        // position in the sound.
        tools::WavLayout layout;
        layout.rate = 22050;
        layout.samples.assign(static_cast<size_t>(samples), static_cast<int16_t>(value));
        WriteGameFile(name, tools::MakeWav(layout));
        return S_RegisterSfx(name);
    }
    void Listen(int entity = 0) {
        float axis[9];
        AxisForYaw(0, axis);
        const float origin[3] = {0, 0, 0};
        S_SetListener(entity, origin, axis);
    }
    // A frame is two 16-bit samples, 4 bytes, and side 0 is left, 1 right. The modulo lets painted
    // times past the ring's end be used directly.
    int16_t Painted(int frame, int side) {
        int size = 0;
        const auto *ring = reinterpret_cast<const int16_t *>(DS_BufferBytes(&size));
        int frames = size / 4;
        return ring[(frame % frames) * 2 + side];
    }
};

TEST_F(Mixer, StartOpensTheRingThroughTheLibrary) {
    Start();
    EXPECT_THAT(Take(), HasSubstr("Initializing DirectSound\n...loading dsound.dll: ok\n...creating DS object: ok\n"
                                  "...setting DSSCL_NORMAL coop level: ok\nlocked hardware.  ok\n"
                                  "Completed successfully\n----- Sound Info -----\n    1 stereo\n"
                                  "32768 samples\n   16 samplebits\n    1 submission_chunk\n22050 speed\n"
                                  "0x0 dma buffer\n"));
    // Counted in single samples, not frames: 32768 x 2 bytes is a ring of 65536 bytes, or 16384
    // frames.
    EXPECT_EQ(dma.samples, 32768);
    S_ShutdownSound(1);
    EXPECT_THAT(Take(), HasSubstr("Destroying DS buffers\n...setting NORMAL coop level\n"
                                  "...stopping and releasing sound buffer\n...releasing DS object\n"
                                  "...freeing DSOUND.DLL\n"));
}

TEST_F(Mixer, SoftwareBuffersWhenHardwareIsRefused) {
    DS_SetTestFailures(DS_FAIL_HARDWARE);
    Start();
    EXPECT_THAT(Take(), HasSubstr("forced to software.  ok\n"));
}

TEST_F(Mixer, LevelsFallFromEightyToThirteenThirtyUnits) {
    Start();
    int h = Constant("sound/c.wav", 1000, 22050);
    // Volume is full up to 80 units and fades to 0 over the next 1250. Straight ahead, each side
    // gets half of 255, 127. At 705, (705 - 80) / 1250 is one half, which leaves 63.
    struct Case {
        float distance;
        int level;
    } cases[] = {{80, 127}, {705, 63}, {1330, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        const float at[3] = {c.distance, 0, 0};  // straight ahead: both sides at s_separation
        // The same entity and channel each time, so every start replaces the sound of the case
        // before.
        S_MILES_StartSound(at, 5, 1, h, 1, 1);
        Listen();
        mixchannel_t *ch = nullptr;
        for (mixchannel_t &m : s_channels)
            if (m.sfx && m.entnum == 5)
                ch = &m;
        if (c.level == 0) {
            EXPECT_EQ(ch, nullptr);  // silent channels are freed
            continue;
        }
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->leftvol, c.level);
        EXPECT_EQ(ch->rightvol, c.level);
    }
    // An 80-unit channel painted: (1000 x 127 x 256 >> 8) >> 8 on both sides from the start.
    const float at80[3] = {80, 0, 0};
    S_MILES_StartSound(at80, 5, 1, h, 1, 1);
    Listen();
    S_FrameUpdate();
    // A sound starts 0.05 s ahead of the current time: frame 1102 at this rate, counted from 0.
    int start = static_cast<int>(0.05 * 22050);
    // The 256 is a mix volume of 1. 1000 x 127 = 127000, and shifted down by 8 that is 496.
    EXPECT_EQ(Painted(start, 0), (1000 * 127 * 256 >> 8) >> 8);
    EXPECT_EQ(Painted(start, 1), (1000 * 127 * 256 >> 8) >> 8);
    // One frame earlier the ring must still be silent.
    EXPECT_EQ(Painted(start - 1, 0), 0);
}

TEST_F(Mixer, TheEarliestChannelIsStolenButNotTheListenersOwn) {
    Start();
    int shortSound = Constant("sound/short.wav", 100, 200);
    int longSound = Constant("sound/long.wav", 100, 22050 * 4);
    const float near[3] = {10, 0, 0};
    S_MILES_StartSound(near, 5, 0, shortSound, 1, 1);  // channel 0
    S_MILES_StartSound(nullptr, 0, 0, longSound, 1, 1);  // channel 1: the listener's own
    S_MILES_StartSound(near, 6, 0, longSound, 1, 1);   // channel 2
    Listen();
    S_FrameUpdate();
    // The cursor moves in bytes, 4 for each frame. 4000 frames reach well past the 200 samples of
    // the short sound.
    DS_AdvancePlayCursor(4000 * 4);  // the short sound ends
    S_FrameUpdate();
    EXPECT_EQ(s_channels[0].sfx, nullptr);
    // One sound fits the freed channel 0 and 29 fill 3 to 31. With no channel left empty, the pick
    // at the end has to steal. Each uses its own entity, so none replaces another.
    for (int i = 0; i < 30; i++)
        S_MILES_StartSound(near, 10 + i, 0, longSound, 1, 1);  // channel 0, then 3..31
    Listen();
    S_FrameUpdate();
    EXPECT_EQ(s_channels[0].entnum, 10);
    EXPECT_LT(s_channels[1].start, s_channels[0].start);
    // Channels 1 and 2 started together, first; channel 1 holds the listener's own sound.
    EXPECT_EQ(S_PickChannel(99, 0) - s_channels, 2);
}

TEST_F(Mixer, MergedLoopsOnBothSidesMakeOneFullChannel) {
    Start();
    int h = Constant("sound/hum.wav", 1000, 22050);
    // Both lie within 80 units and straight out to one side, so each fills its own side and the
    // sum fills both.
    const float left[3] = {0, 40, 0}, right[3] = {0, -40, 0};
    S_ResetLoopingSounds();
    S_AddLoopingSound(left, kZero, h, 1, 1);
    S_AddLoopingSound(right, kZero, h, 1, 1);
    Listen();
    int loops = 0;
    for (const mixchannel_t &ch : s_channels) {
        if (!ch.looping)
            continue;
        loops++;
        EXPECT_EQ(ch.leftvol, 255);
        EXPECT_EQ(ch.rightvol, 255);
    }
    EXPECT_EQ(loops, 1);
    // A looping channel plays at painted time modulo the sound's length.
    S_FrameUpdate();
    int t = static_cast<int>(0.05 * 22050);
    // 1000 x 255 = 255000, shifted down by 8 is 996.
    EXPECT_EQ(Painted(t, 0), (1000 * 255 * 256 >> 8) >> 8);
}

TEST_F(Mixer, ASoundOnTheLeftIsLouderOnTheLeft) {
    Start();
    int h = Constant("sound/c.wav", 1000, 22050);
    for (float yaw : {0.0f, 90.0f}) {
        SCOPED_TRACE(yaw);
        float axis[9];
        AxisForYaw(yaw, axis);
        const float o[3] = {0, 0, 0};
        // Placed by the listener's own left row, so at yaw 90 the sound sits on world -x. A mixer
        // that ignored the listener's axes would fail the second round.
        const float leftOf[3] = {axis[3] * 40, axis[4] * 40, 0};  // along the left row
        S_MILES_StartSound(leftOf, 5, 1, h, 1, 1);
        S_SetListener(0, o, axis);
        for (const mixchannel_t &m : s_channels) {
            if (m.sfx) {
                EXPECT_GT(m.leftvol, m.rightvol);
            }
        }
    }
}

TEST_F(Mixer, WrappingPastTwoToTheThirtyRestartsThePaintedTime) {
    Start();
    S_FrameUpdate();
    // Set by hand, since reaching this time by playing would take hours.
    s_paintedtime = (1 << 30) + 5;
    // Puts the cursor on the last frame of the 65536-byte ring. The update after it records that
    // place, so the next move can be recognised as a wrap.
    DS_AdvancePlayCursor(65536 - 4);
    S_FrameUpdate();
    DS_AdvancePlayCursor(8);  // wraps
    S_FrameUpdate();
    // The restart happens at a wrap, when the time is past the limit; the new value must be small
    // but already positive, because painting goes on at once.
    EXPECT_LT(s_paintedtime, 1 << 20);
    EXPECT_GT(s_paintedtime, 0);
}

TEST_F(Mixer, LockFailures) {
    Start();
    DS_SetTestFailures(DS_FAIL_LOCK_LOST);
    DS_ClearCallLog();
    S_FrameUpdate();
    std::string log = DS_CallLog();
    size_t locks = 0;
    for (size_t at = log.find("Lock"); at != std::string::npos; at = log.find("Lock", at + 1))
        locks++;
    // A lost buffer is tried three times in one frame, and then the frame is given up with sound
    // still running.
    EXPECT_EQ(locks, 3u);
    EXPECT_TRUE(S_IsStarted());
    // Any other lock error is not tried again: it is printed and the sound system is shut down.
    DS_SetTestFailures(DS_FAIL_LOCK);
    Take();
    S_FrameUpdate();
    EXPECT_THAT(Take(), HasSubstr("SNDDMA_BeginPainting: Lock failed with error 'DSERR_INVALIDCALLS'\n"));
    EXPECT_FALSE(S_IsStarted());
}

TEST_F(Mixer, ErrorNamesAndTheTestTone) {
    EXPECT_STREQ(SNDDMA_ErrorName(DSERR_INVALIDPARAM), "DSERR_INVALIDPARAM");
    EXPECT_STREQ(SNDDMA_ErrorName(DSERR_PRIOLEVELNEEDED), "DSERR_PRIOLEVELNEEDED");
    EXPECT_STREQ(SNDDMA_ErrorName(DSERR_BUFFERLOST), "DSERR_BUFFERLOST");
    EXPECT_STREQ(SNDDMA_ErrorName(1), "unknown");
    Start();
    SetVar("s_testsound", "1");
    S_FrameUpdate();
    int t = static_cast<int>(0.05 * 22050) + 3;
    // 5120000 shifted down by 8 is 20000, so the tone stays inside 16 bits and the clamp does not
    // act.
    int expected = static_cast<int>(std::sin(t * 0.1) * 5120000) >> 8;
    EXPECT_EQ(Painted(t, 0), std::clamp(expected, -32768, 32767));
}

// The paint of many channels against the plain sum per output pair: 16-bit sounds add
// (sample x volume x mix volume) >> 8, 8-bit ones the product, the sums are shifted by 8 and
// clipped to 16 bits; looping sounds repeat, the others (started before the run) play to their
// end. The run crosses
// the ring's wrap and a paint chunk's end, lengths are no multiple of the wide loops' step, and
// loud samples clip.
TEST_F(Mixer, PaintingMatchesThePlainSumOfEveryChannel) {
    // Needed although the channels are made by hand: the start creates s_volume, which the
    // expected sum reads.
    Start();
    // Length counts samples, not bytes. Start is a painted time and matters for rows that do not
    // loop; loudness bounds the random values.
    struct ChannelCase {
        int width, length, leftvol, rightvol, looping, start, loudness;
    };
    // The rows that do not loop are already under way when painting begins at 3000: the one
    // started at 2000 with 2500 samples has 1500 left.
    const ChannelCase cases[] = {
        {2, 1001, 255, 40, 1, 0, 32767}, {2, 37, 3, 200, 1, 0, 20000},   {1, 523, 128, 128, 1, 0, 127},
        {2, 2500, 90, 0, 0, 2000, 32767}, {1, 301, 0, 255, 0, 2950, 127}, {2, 9, 255, 255, 1, 0, 32767},
        {2, 700, 255, 255, 1, 0, 32767},  {2, 700, 255, 255, 1, 0, 32767},
        // Long ones that cover whole chunks or most of one, painted together where they meet.
        {2, 5003, 200, 90, 1, 0, 32767}, {2, 4097, 17, 255, 1, 0, 30000}, {2, 6001, 255, 1, 1, 0, 32767},
        {2, 2600, 90, 60, 0, 2411, 32767}, {2, 3000, 128, 128, 0, 2990, 32767},
    };
    // A fixed seed gives the same samples in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> data;
    // Given its full size at once, because the channels keep pointers to its elements.
    std::vector<sfx_t> sfx(std::size(cases));
    mixchannel_t saved[MAX_MIX_CHANNELS];
    memcpy(saved, s_channels, sizeof saved);
    memset(s_channels, 0, sizeof s_channels);
    for (size_t c = 0; c < std::size(cases); c++) {
        const ChannelCase &k = cases[c];
        // Reaches one further down than up, so a loudness of 32767 or 127 covers the whole signed
        // range.
        std::uniform_int_distribution<int> value(-k.loudness - 1, k.loudness);
        std::vector<uint8_t> bytes(static_cast<size_t>(k.length * k.width));
        for (int i = 0; i < k.length; i++) {
            int v = value(rng);
            if (k.width == 2) {
                auto sample = static_cast<int16_t>(v);
                memcpy(&bytes[static_cast<size_t>(i) * 2], &sample, 2);
            } else {
                bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<signed char>(v));
            }
        }
        data.push_back(std::move(bytes));
        // Stays valid when data grows later: moving a vector keeps its heap block, so the bytes do
        // not move.
        sfx[c].data = data.back().data();
        sfx[c].length = k.length;
        sfx[c].width = k.width;
        mixchannel_t &ch = s_channels[c];
        ch.sfx = &sfx[c];
        ch.leftvol = k.leftvol;
        ch.rightvol = k.rightvol;
        ch.looping = k.looping;
        ch.start = k.start;
    }
    const dma_t savedDma = dma;
    const int savedPainted = s_paintedtime;
    // Both rounds must begin with the same channels, whatever the first one leaves behind in them.
    mixchannel_t prepared[MAX_MIX_CHANNELS];
    memcpy(prepared, s_channels, sizeof prepared);
    // The wide paint where the processor has it, then the plain loops alone.
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain loops" : "wide loops where the processor has them");
        Com_ForcePlainLoops(plain);
        memcpy(s_channels, prepared, sizeof prepared);
        // The fill value marks places the paint has not touched. 8192 samples are 4096 stereo
        // pairs.
        std::vector<int16_t> ring(8192, 0x5555);
        dma = dma_t{2, 8192, 1, 16, 22050, reinterpret_cast<unsigned char *>(ring.data())};
        // The run has to stay shorter than 4096 pairs, or its end would overwrite pairs that are
        // still to be compared.
        const int from = 3000, to = 3000 + 2 * PAINT_BUFFER_PAIRS + 333;  // wraps at pair 4096
        s_paintedtime = from;
        S_PaintChannels(to);
        const int vol = static_cast<int>(s_volume->value * 256);
        for (int t = from; t < to; t++) {
            int sum[2] = {0, 0};
            for (size_t c = 0; c < std::size(cases); c++) {
                const ChannelCase &k = cases[c];
                int offset = k.looping ? t % k.length : t - k.start;
                // A sound that has ended adds nothing; looping rows cannot get here, as their
                // offset is a remainder.
                if (offset < 0 || offset >= k.length)
                    continue;
                int scale[2] = {k.leftvol * vol, k.rightvol * vol};
                for (int side = 0; side < 2; side++) {
                    if (k.width == 2) {
                        int16_t a;
                        memcpy(&a, &data[c][static_cast<size_t>(offset) * 2], 2);
                        // Shifted for each channel before adding. Shifting the finished sum
                        // instead would round differently, and the comparison is exact.
                        sum[side] += (a * scale[side]) >> 8;
                    } else {
                        // Not shifted, because an 8-bit sample is worth 256 times its value in 16
                        // bits and the two factors cancel.
                        sum[side] += static_cast<signed char>(data[c][static_cast<size_t>(offset)]) * scale[side];
                    }
                }
            }
            // The same as modulo 4096, the ring's length in pairs.
            int pair = t & 4095;
            for (int side = 0; side < 2; side++)
                ASSERT_EQ(ring[static_cast<size_t>(pair) * 2 + side], std::clamp(sum[side] >> 8, -32768, 32767))
                    << "pair " << t << " side " << side;
        }
        EXPECT_EQ(ring[static_cast<size_t>((to & 4095) * 2)], 0x5555);  // nothing past the end
    }
    Com_ForcePlainLoops(false);
    // Must point back at the driver's buffer before the fixture shuts down, since the test's own
    // ring no longer exists here.
    dma = savedDma;
    s_paintedtime = savedPainted;
    memcpy(s_channels, saved, sizeof saved);
}

}  // namespace
}  // namespace sound_test
