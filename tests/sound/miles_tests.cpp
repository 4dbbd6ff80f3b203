// [Sound] the Miles back end and driver against the call log of the library: starting, the
// listener pass, loops, volumes, pausing, the test stream, reverb and the driver start.
#include "compat/mss/mss_testing.h"
#include "sound_fixture.h"

#include "compat/mss/mss_local.h"

#include <cmath>

namespace sound_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks the Miles back end by the exact calls it makes to the library, by the state of
// miles.samples and miles.loops, and by rendered audio. Starting a positioned sound sets up a
// channel and leaves it waiting; Listen then runs the listener pass, which starts it, moves it or
// gives it up. S_FrameUpdate deals with volume changes, pausing, fades and loops that were not
// added again. Tests move the client's clock by hand and clear the call log just before the step
// they examine, so a new step placed after that clear would change the expected list.
const float kOrigin[3] = {0, 0, 0};
const float kZero[3] = {0, 0, 0};

class Miles : public SoundTest {
protected:
    void Listen(const float *origin = kOrigin, float yaw = 0, int entity = 0) {
        float axis[9];
        AxisForYaw(yaw, axis);
        S_SetListener(entity, origin, axis);
    }
    // Registers right after writing, so the sound system must have been started before the call.
    int Tone(const char *name, double seconds = 1.0) {
        WriteTone(name, 440, seconds);
        return S_RegisterSfx(name);
    }
};

TEST_F(Miles, APositionedSoundWaitsForTheListenerPass) {
    StartMiles();
    int h = Tone("sound/a.wav");
    Calls().clear();
    const float at[3] = {100, 0, 0};
    S_MILES_StartSound(at, 1023, 0, h, 0.5f, 100.0f);
    // One second at 22050 with 2-byte samples is 44100 bytes, plus a 44-byte header: 44144.
    // Distances are divided by 52.49, so the minimum 100 becomes 1.90512 and the maximum, 64 x
    // 100, becomes 121.928. Volume 0.5 x 127 is 63.5, cut to 63. World x changes its sign on the
    // way into library axes.
    EXPECT_THAT(Calls(), ElementsAre("AIL_3D_sample_status ptr", "AIL_3D_sample_status ptr",
                                     "AIL_set_3D_sample_file ptr, ptr, 44144",
                                     "AIL_set_3D_sample_distances ptr, 121.928, 1.90512",
                                     "AIL_set_3D_sample_volume ptr, 63", "AIL_set_3D_velocity_vector ptr, 0, 0, 0",
                                     "AIL_set_3D_position ptr, -1.90512, 0, -0",
                                     "AIL_set_3D_sample_offset ptr, 0", "AIL_set_3D_sample_loop_count ptr, 1"));
    EXPECT_EQ(miles.samples[0].state, MILES_WAITING);
    Calls().clear();
    Listen();
    EXPECT_EQ(CallsStartingWith("AIL_start_3D_sample").size(), 1u);
    EXPECT_EQ(miles.samples[0].state, MILES_PLAYING);
    EXPECT_EQ(miles.samples[0].endTime, 1000 + 250);

    // Beyond a quarter of the maximum distance (16 x the minimum) it never starts.
    const float far[3] = {1601, 0, 0};
    // With a minimum of 100 the limit is 1600, and this lies one unit past it. The pass frees the
    // channel rather than leave it waiting.
    S_MILES_StartSound(far, 1023, 0, h, 1.0f, 100.0f);
    Calls().clear();
    Listen();
    EXPECT_TRUE(CallsStartingWith("AIL_start_3D_sample").empty());
    EXPECT_EQ(miles.samples[1].state, MILES_FREE);
}

TEST_F(Miles, ChannelsAreReplacedOnlyBySameEntityAndChannel) {
    StartMiles();
    int h = Tone("sound/a.wav");
    S_MILES_StartSound(nullptr, 5, 3, h, 1, 100);
    // Same entity and same channel 3, so it takes over samples[0] and samples[1] stays unused.
    S_MILES_StartSound(nullptr, 5, 3, h, 1, 100);
    EXPECT_EQ(miles.samples[1].sfx, nullptr);
    S_MILES_StartSound(nullptr, 5, 0, h, 1, 100);
    S_MILES_StartSound(nullptr, 5, 0, h, 1, 100);
    EXPECT_NE(miles.samples[2].sfx, nullptr);  // channel 0 never replaces
    // A negative channel other than the accepted ones is a drop error, so the error state has to
    // be reset afterwards.
    EXPECT_THROW(S_MILES_StartSound(nullptr, 5, -1, h, 1, 100), AbortFrame);
    EXPECT_THAT(Take(), HasSubstr("S_MILES_PickChannel: entchannel<0"));
    Com_ResetErrorState();
}

TEST_F(Miles, MaxNumberLimitsCopiesSilently) {
    StartMiles();
    int h = Tone("sound/a.wav");
    Take();
    // The sound has no record of its own, so the default limit of 5 applies and the sixth start is
    // refused.
    for (int i = 0; i < 6; i++)
        S_MILES_StartSound(kOrigin, 1023, 0, h, 1, 100);
    int used = 0;
    // No listener pass has run, so every accepted copy is still waiting and can be counted by that
    // state.
    for (const milessample_t &ch : miles.samples)
        used += ch.state == MILES_WAITING;
    EXPECT_EQ(used, 5);
    EXPECT_EQ(Take(), "");
}

TEST_F(Miles, ListenerTakesLibraryAxesAndSoundsFollowTheirEntities) {
    StartMiles();
    int h = Tone("sound/a.wav");
    Calls().clear();
    // 52.49 world units make one library unit, so this puts the listener at exactly -1 on the
    // library's x axis.
    const float pos[3] = {52.49f, 0, 0};
    Listen(pos, 90);
    // Facing +y in the world: face (-0, 0, -1); up (0, 1, 0) in library axes.
    auto orient = CallsStartingWith("AIL_set_3D_orientation");
    ASSERT_FALSE(orient.empty());
    EXPECT_THAT(orient[0], HasSubstr("AIL_set_3D_orientation ptr, "));
    float face[3], up[3];
    sscanf(orient[0].c_str(), "AIL_set_3D_orientation ptr, %f, %f, %f, %f, %f, %f", &face[0], &face[1], &face[2],
           &up[0], &up[1], &up[2]);
    EXPECT_NEAR(face[0], 0, 1e-6);
    EXPECT_NEAR(face[1], 0, 1e-6);
    EXPECT_NEAR(face[2], -1, 1e-6);
    EXPECT_NEAR(up[1], 1, 1e-6);
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_position")[0], "AIL_set_3D_position ptr, -1, 0, -0");

    // A sound that follows entity 7 takes its record when the record is newer.
    S_MILES_StartSound(nullptr, 7, 1, h, 1, 100);
    // Moved on from the time of the start, so that the update below stamps entity 7 with a newer
    // time.
    Client().serverTime = 50;
    const float entityAt[3] = {0, 52.49f, 0};
    S_UpdateEntityPosition(7, entityAt, kZero, 0);
    Calls().clear();
    Listen(pos, 90);
    // The first call places the listener, the second the sound. World y turns into negative
    // library z, hence the -1 in last place.
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_position"), ElementsAre("AIL_set_3D_position ptr, -1, 0, -0",
                                                                      "AIL_set_3D_position ptr, -0, 0, -1"));
    EXPECT_EQ(miles.samples[0].lastEntityTime, 50.0f);
}

TEST_F(Miles, ObstructionIsTestedAboutOnceASecond) {
    StartMiles();
    // Long enough to outlast the two seconds through which the clock is moved.
    int h = Tone("sound/a.wav", 5.0);
    const float at[3] = {100, 0, 0};
    S_MILES_StartSound(at, 1023, 0, h, 1, 100);
    Client().traceFraction = 0.5f;
    Client().traceEntity = 12;
    Client().serverTime = 1000;
    Calls().clear();
    Listen();
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_obstruction"), ElementsAre("AIL_set_3D_sample_obstruction ptr, 0.5"));
    // A second pass at the same time must not trace again, so the count stays at 1.
    Listen();
    EXPECT_EQ(Client().traces, 1);
    Client().serverTime = 2000;
    Client().traceEntity = 0;  // the listener itself is no obstruction
    Calls().clear();
    Listen();
    EXPECT_EQ(Client().traces, 2);
    EXPECT_TRUE(CallsStartingWith("AIL_set_3D_sample_obstruction").empty());
}

TEST_F(Miles, MergedLoopsShareOneChannelAtHalfTheMinimumDistance) {
    // Half the minimum of 100 is 50, the distance at which the merged source is placed.
    WriteGameFile("global/sound0.txt", "sound sound/hum.wav mindist 100 maxfactor 1.5\n");
    StartMiles();
    int h = Tone("sound/hum.wav");
    const float a[3] = {50, 0, 0}, b[3] = {0, 50, 0}, c[3] = {-400, 0, 0};
    S_ResetLoopingSounds();
    // The -1 gives no minimum distance, so the one from the sound's record is used. At 50 units a
    // and b are at full volume; c at 400 gets 100 / 400 = 0.25.
    S_AddLoopingSound(a, kZero, h, 1, -1);
    S_AddLoopingSound(b, kZero, h, 1, -1);
    S_AddLoopingSound(c, kZero, h, 1, -1);
    Calls().clear();
    Listen();
    EXPECT_EQ(CallsStartingWith("AIL_start_3D_sample").size(), 1u);
    // Volumes 1, 1 and 0.25: the sum 2.25 is held to 1.5 x the loudest, then to 1.
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_volume"), ElementsAre("AIL_set_3D_sample_volume ptr, 127"));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(miles.loops[i].hasChannel);
    // Weighted direction: (1 x (1,0,0) + 1 x (0,1,0) + 0.25 x (-1,0,0)) / 1.5, normalised, x 50.
    float dx = 0.75f, dy = 1.0f, n = std::sqrt(dx * dx + dy * dy);
    // The vector (0.75, 1) has length 1.25, so the merged source lies at (30, 40).
    float x = dx / n * 50, y = dy / n * 50;
    auto pos = CallsStartingWith("AIL_set_3D_position");
    float p[3];
    // The listener's own position is logged first, so the last entry is the loop's.
    sscanf(pos.back().c_str(), "AIL_set_3D_position ptr, %f, %f, %f", &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], -x / 52.49f, 1e-4);
    EXPECT_NEAR(p[2], -y / 52.49f, 1e-4);

    // The next frame adds none of them: Update releases the channel.
    S_FrameUpdate();
    // Clears the list without adding anything, which is how a frame says that its loops have
    // ended.
    S_ResetLoopingSounds();
    Calls().clear();
    S_FrameUpdate();
    EXPECT_EQ(CallsStartingWith("AIL_end_3D_sample").size(), 1u);
    EXPECT_EQ(miles.loops[0].sfx, nullptr);
}

TEST_F(Miles, ALoopOutOfHearingGivesUpItsChannelAndTakesOneAgainWhenHeard) {
    WriteGameFile("global/sound0.txt", "sound sound/hum.wav mindist 10\n");  // heard up to 640
    StartMiles();
    int h = Tone("sound/hum.wav");
    const float near[3] = {100, 0, 0}, far[3] = {700, 0, 0};
    // The loop starts in hearing, moves to 700, past the limit of 64 x 10, and comes back. Each
    // step runs as a frame of its own: list cleared, loop added, listener pass.
    for (const float *at : {near, far, near}) {
        S_ResetLoopingSounds();
        S_AddLoopingSound(at, kZero, h, 1, -1);
        Calls().clear();
        Listen();
        // Compares addresses, which works because the loop variable points at these very arrays.
        bool heard = at == near;
        EXPECT_EQ(CallsStartingWith("AIL_start_3D_sample").size(), heard ? 1u : 0u) << at[0];
        EXPECT_EQ(CallsStartingWith("AIL_end_3D_sample").size(), heard ? 0u : 1u) << at[0];
        EXPECT_EQ(miles.loops[0].hasChannel, heard ? 1 : 0) << at[0];
        EXPECT_EQ(miles.samples[miles.loops[0].channel].loopingSound, heard ? 1 : 0) << at[0];
    }
}

TEST_F(Miles, ANewLoopChannelStartsAtTheLoopsPhaseInItsOwnBytes) {
    StartMiles();
    WriteTone("sound/loop.wav", 100, 1.0, 11025);  // 11025 samples of 2 bytes
    int h = S_RegisterSfx("sound/loop.wav");
    Client().realTime = 1000;
    S_ResetLoopingSounds();
    S_AddLoopingSound(kOrigin, kZero, h, 1, 100);
    Client().realTime = 1000 + 1500;  // 1.5 s later a channel is taken (say after a restart)
    // Taking the channel away by hand makes the next pass look for a new one, while the loop keeps
    // its original start time.
    miles.loops[0].hasChannel = 0;
    Calls().clear();
    // 1500 x 11025 / 1000 is 16537, which leaves 5512 past one full turn; at 2 bytes a sample the
    // offset is 11024. Using the output rate here would put the loop at a wrong phase.
    Listen();
    // (1500 ms x 11025 / 1000 mod 11025) x 2 bytes.
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_offset"),
                ElementsAre("AIL_set_3D_sample_offset ptr, " + std::to_string(5512 * 2)));
}

TEST_F(Miles, VolumesAreClampedAndARescaleFromZeroStartsAfresh) {
    StartMiles();
    int h = Tone("sound/a.wav");
    // 2 x 1.0 x 127 would be 254, and the library's volume ends at 127.
    SetVar("s_volume", "2");
    Calls().clear();
    S_MILES_StartSound(kOrigin, 1023, 0, h, 1.0f, 100);
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_volume"), ElementsAre("AIL_set_3D_sample_volume ptr, 127"));
    S_FrameUpdate();  // takes s_volume 2 as the previous master volume
    SetVar("s_volume", "0");
    S_FrameUpdate();
    EXPECT_EQ(miles.samples[0].volume, 0.0f);
    // Volumes of running sounds follow the ratio of new to old master volume, and from 0 there is
    // no such ratio. The volume is set from the new value instead: 0.5 x 127, cut to 63.
    SetVar("s_volume", "0.5");
    Calls().clear();
    S_FrameUpdate();
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_volume"), ElementsAre("AIL_set_3D_sample_volume ptr, 63"));
}

TEST_F(Miles, TheMasterFadeLowersVolumesAndBadDurationsAreIgnored) {
    StartMiles();
    Client().realTime = 1000;
    S_StartMasterFade(2000);
    Client().realTime = 1500;
    S_FrameUpdate();
    // 500 of 2000 ms have passed, so a quarter of the volume is gone.
    EXPECT_FLOAT_EQ(S_MasterVolume(), 0.75f);
    // 3000 ms into a fade of 2000 the plain formula gives 1 - 1.5 = -0.5, which must be held at 0.
    Client().realTime = 4000;
    S_FrameUpdate();
    EXPECT_FLOAT_EQ(S_MasterVolume(), 0.0f);  // stays at 0 until cancelled
    // A duration of 0 cancels the fade and brings back full volume.
    S_StartMasterFade(0);
    EXPECT_FLOAT_EQ(S_MasterVolume(), 1.0f);
    // A negative or non-finite duration would push the factor above 1: no fade.
    S_StartMasterFade(-500);
    Client().realTime = 4200;
    S_FrameUpdate();
    EXPECT_FLOAT_EQ(S_MasterVolume(), 1.0f);
    S_StartMasterFade(std::nanf(""));
    EXPECT_FLOAT_EQ(S_MasterVolume(), 1.0f);
    // A duration past the clock's range (a hostile "fadesound") fades over the longest time there is.
    S_StartMasterFade(4.0e14f);
    // 500 ms into so long a fade, the volume has hardly moved from 1.
    Client().realTime = 4700;
    S_FrameUpdate();
    EXPECT_NEAR(S_MasterVolume(), 1.0f, 1e-3f);
}

TEST_F(Miles, PausedSoundsStopInPlaceAndResume) {
    StartMiles();
    int h = Tone("sound/a.wav");
    // A local sound starts at once, so no listener pass is needed before rendering.
    S_MILES_StartSound(nullptr, 0, LOCAL_CHANNEL, h, 1, 100);
    Render(1000);
    Cvar_Get("paused", "0", 0);
    SetVar("paused", "1");
    Calls().clear();
    S_FrameUpdate();
    // Stopped, not ended: an ended sample would lose its place and could not be resumed.
    EXPECT_THAT(CallsStartingWith("AIL_stop_3D_sample"), ElementsAre("AIL_stop_3D_sample ptr"));
    EXPECT_EQ(miles.samples[0].state, MILES_PAUSED);
    std::vector<int16_t> silent = Render(500);
    EXPECT_EQ(Rms(silent, 0), 0);
    SetVar("paused", "0");
    S_FrameUpdate();
    EXPECT_EQ(miles.samples[0].state, MILES_PLAYING);
    EXPECT_GT(Rms(Render(500), 0), 1000);
}

TEST_F(Miles, DataIsTakenFromPlayingSamplesBeforeItIsFreed) {
    StartMiles();
    S_RegistrationBegin();
    int h = Tone("sound/a.wav");
    S_MILES_StartSound(nullptr, 0, LOCAL_CHANNEL, h, 1, 100);
    ASSERT_EQ(AIL_3D_sample_status(miles.samples[0].sample), MSS_STATUS_PLAYING);
    // The new sequence does not register the sound again, so the end of it frees the data. The
    // sample must let go of that memory first, or the library would go on reading it.
    S_RegistrationBegin();
    S_RegistrationEnd();  // frees the sound while it plays
    EXPECT_EQ(s_knownSfx[h].data, nullptr);
    EXPECT_NE(AIL_3D_sample_status(miles.samples[0].sample), MSS_STATUS_PLAYING);
    EXPECT_EQ(Rms(Render(256), 0), 0);
}

TEST_F(Miles, AStreamsFileIsTakenFromItBeforeItIsFreed) {
    // The library reads a stream's file as it plays: a dialog freed while it plays stops first.
    StartMiles();
    WriteMp3Tone("sound/talk.mp3", 440, 2.0);
    S_RegistrationBegin();
    int h = S_RegisterSfx("sound/talk.mp3");
    S_MILES_StartSound(nullptr, 0, LOCAL_CHANNEL, h, 1, 100);
    // Shows the stream is really being heard, so that the silence further down means something.
    ASSERT_GT(Rms(Render(1024), 0), 1000);
    S_RegistrationBegin();
    S_RegistrationEnd();  // frees the sound while it plays
    EXPECT_EQ(s_knownSfx[h].data, nullptr);
    EXPECT_EQ(Rms(Render(4096), 0), 0);
    // The decoder's own buffer must be given back along with the file.
    EXPECT_EQ(MSS_DecodedBytesHeld(), 0);
}

TEST_F(Miles, TheTestStreamPlaysOneFileAtATime) {
    WriteMp3Tone("music/a.mp3", 440, 0.5);
    StartMiles();
    Take();
    Run("playmp3");
    EXPECT_EQ(Take(), "playmp3 <mp3 file>\n");
    Run("playmp3 music/missing.mp3");
    EXPECT_EQ(Take(), "Could not start mp3 - music/missing.mp3\n");
    Run("playmp3 music/a.mp3");
    EXPECT_EQ(Take(), "Playing mp3 - music/a.mp3\n");
    Calls().clear();
    Run("playmp3 music/a.mp3");
    // Starting a file while one plays ends the old one first.
    EXPECT_EQ(CallsStartingWith("AIL_end_sample").size(), 1u);
    EXPECT_GT(Rms(Render(2048), 0), 1000);
    Run("stopmp3");
    EXPECT_EQ(Rms(Render(2048), 0), 0);
    // Plain letters hold no MPEG frame, so the file is found but cannot be set up, which gives a
    // different message from a missing file.
    WriteGameFile("music/bad.mp3", std::string(300, 'z'));
    Take();
    Run("playmp3 music/bad.mp3");
    EXPECT_EQ(Take(), "Could not setup mp3 file!");
}

TEST_F(Miles, DialogStreamsPanFromTheSideVector) {
    StartMiles();
    WriteMp3Tone("sound/talk.mp3", 440, 0.5);
    int h = S_RegisterSfx("sound/talk.mp3");
    const float left[3] = {0, 300, 0};
    // At yaw 0 the listener faces +x, so +y is on the left.
    S_UpdateEntityPosition(4, left, kZero, 0);
    S_MILES_StartSound(nullptr, 4, 2, h, 1.0f, 100.0f);
    Calls().clear();
    Listen();
    // On the listener's left: s_separation 0.5 - 1 x 0.5 = 0; farther than the minimum distance.
    EXPECT_THAT(CallsStartingWith("AIL_set_sample_pan"), ElementsAre("AIL_set_sample_pan ptr, 0"));
    // Minimum over distance is 100 / 300, and a third of 127 is 42.3, cut to 42.
    EXPECT_THAT(CallsStartingWith("AIL_set_sample_volume"), ElementsAre("AIL_set_sample_volume ptr, 42"));
    EXPECT_EQ(CallsStartingWith("AIL_start_sample").size(), 1u);
}

TEST_F(Miles, ReverbSetsTheEffectVolumeOfTheRoom) {
    // Both variables are made before the start so that it picks up these values.
    Cvar_Get("s_reverb", "1", 0);
    Cvar_Get("s_milesdriver", "software", 0);
    StartMiles();
    int h = Tone("sound/a.wav");
    S_SetReverb(2, 0.5f);
    S_MILES_StartSound(kOrigin, 1023, 0, h, 1.0f, 100.0f);
    Calls().clear();
    Listen();
    EXPECT_THAT(CallsStartingWith("AIL_set_3D_sample_preference"),
                ElementsAre("AIL_set_3D_sample_preference ptr, Effect volume, ptr"));
    // The log shows just a pointer for this value, so it is read from the sample itself: 0.5 x
    // 0.417 = 0.2085.
    EXPECT_FLOAT_EQ(miles.samples[0].sample->effectVolume, 0.5f * 0.417f);
}

}  // namespace
}  // namespace sound_test
