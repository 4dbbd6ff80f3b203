// [Sound] the Miles driver start: library load, output open and its Wave Out fallback, provider
// choice, the secondary provider, failures that release what was opened, and the shut-down.
#include "compat/mss/mss_testing.h"
#include "sound_fixture.h"

namespace sound_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Driver : public SoundTest {};

TEST_F(Driver, ALibraryThatDoesNotLoadLeavesSoundOff) {
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_FAIL_LOAD);
    EXPECT_THAT(Take(), HasSubstr("Could not load mss32.dll - could not start sound system\n"
                                  "------------------------------------\n"));
    EXPECT_FALSE(S_IsStarted());
    // With sound off, registration gives handle 0 and does not need the library.
    EXPECT_EQ(S_RegisterSfx("sound/a.wav"), 0);
}

TEST_F(Driver, EveryEntryPointIsResolvedByItsDecoratedName) {
    std::vector<std::string> asked;
    // The lambda below captures nothing, so it reaches this test's vector through a static
    // pointer, which is set again on each run.
    static std::vector<std::string> *log;
    log = &asked;
    milesLibrarySeam.GetProc = [](void *lib, const char *name) {
        log->push_back(name);
        return MSS_GetProcAddress(lib, name);
    };
    StartMiles();
    // Stops the test when the count differs, since the first and last elements are read below.
    ASSERT_EQ(asked.size(), 62u);
    EXPECT_EQ(asked[0], "_AIL_startup@0");
    // A decorated name is an underscore, the function name and the size of its arguments in bytes:
    // four arguments of 4 bytes give @16, and none give @0.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "_AIL_set_3D_position@16"), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "_AIL_set_named_sample_file@20"), asked.end());
    EXPECT_EQ(asked.back(), "_AIL_set_digital_master_volume@8");
    EXPECT_EQ(AIL_3D_sample_length(nullptr), 0);
}

TEST_F(Driver, OutputFormatFollowsTheVariables) {
    Cvar_Get("s_khz", "44", 0);
    Cvar_Get("s_loadas8bit", "1", 0);
    StartMiles();
    MssWaveFormat f = S_MILES_OutputFormat();
    // The remaining fields follow from the rate and the sample size: two channels of 8 bits make a
    // frame of 2 bytes, and 44100 * 2 = 88200 bytes a second.
    EXPECT_EQ(f.samplesPerSec, 44100);
    EXPECT_EQ(f.bitsPerSample, 8);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.blockAlign, 2);
    EXPECT_EQ(f.avgBytesPerSec, 88200);
    EXPECT_THAT(CallsStartingWith("AIL_set_preference"),
                ElementsAre("AIL_set_preference 15, 0", "AIL_set_preference 1, 39"));
    EXPECT_THAT(Take(), HasSubstr("Forcing all sounds to 8 bit\n"));
}

TEST_F(Driver, AnEmulatedDeviceIsReopenedAsWaveOut) {
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_EMULATED);
    EXPECT_THAT(Take(), HasSubstr("Sound opened using Direct Sound\nDirect Sound is being emulated\n"
                                  "Sound opened using Wave Out\n"));
    EXPECT_TRUE(S_IsStarted());
    // Preference 15 is set to 0 for the Direct Sound attempt and to 1 for Wave Out, so the two
    // calls in this order show that the output was opened a second time.
    EXPECT_THAT(CallsStartingWith("AIL_set_preference 15"),
                ElementsAre("AIL_set_preference 15, 0", "AIL_set_preference 15, 1"));
}

TEST_F(Driver, NoOutputFailsTheStartAndReleasesEverything) {
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_FAIL_OPEN);
    EXPECT_THAT(Take(), HasSubstr("Error opening Direct Sound - no output device\n"
                                  "Error opening Wave Out - no output device\n"
                                  "Could not open a sound driver\n"));
    EXPECT_FALSE(S_IsStarted());
    EXPECT_EQ(MSS_LiveHandles(), 0);
    // Although both outputs failed, the library had been started, so it must be shut down exactly
    // once.
    EXPECT_EQ(CallsStartingWith("AIL_shutdown").size(), 1u);
    // A second start begins from nothing and succeeds.
    Calls().clear();
    StartMiles();
    EXPECT_TRUE(S_IsStarted());
}

TEST_F(Driver, AutoOnWindowsNtFallsBackToSoftware) {
    Cvar_Get("arch", "winnt", 0);
    // Offers the same providers as the next test, which ends with eax2; the arch variable alone
    // turns the choice to software.
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_ALL_PROVIDERS);
    EXPECT_THAT(Take(), HasSubstr("Miles Fast 2D Positional Audio provider opened.\n"));
    // The variable is rewritten with the provider really in use, not left at what was asked for.
    EXPECT_STREQ(Cvar_StringValue("s_milesdriver"), "software");
}

TEST_F(Driver, AutoPrefersEax2AndTurnsReverbOn) {
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_ALL_PROVIDERS);
    EXPECT_THAT(Take(), HasSubstr("Creative Labs EAX 2 (TM) provider opened.\n"));
    EXPECT_STREQ(Cvar_StringValue("s_milesdriver"), "eax2");
    EXPECT_STREQ(Cvar_StringValue("s_reverb"), "1");
    EXPECT_EQ(miles.primary.kind, PROVIDER_EAX2);
}

TEST_F(Driver, AMissingProviderFallsBackToSoftware) {
    Cvar_Get("s_milesdriver", "a3d", 0);
    // Started without the flag that offers all providers, so the a3d asked for above is not found.
    StartMiles();
    EXPECT_THAT(Take(), HasSubstr("Could not find 3D provider a3d\nMiles Fast 2D Positional Audio provider opened.\n"));
    EXPECT_STREQ(Cvar_StringValue("s_milesdriver"), "software");
    EXPECT_EQ(miles.primary.kind, PROVIDER_SOFTWARE);
}

TEST_F(Driver, ATwentyFourSamplePrimaryGetsASoftwareSecondary) {
    Cvar_Get("s_milesdriver", "dolby", 0);
    StartMiles(MSS_TEST_NO_DEVICE | MSS_TEST_ALL_PROVIDERS | MSS_TEST_PRIMARY_24);
    EXPECT_EQ(miles.primary.kind, PROVIDER_DOLBY);
    EXPECT_EQ(miles.primary.maxSamples, 24);
    EXPECT_EQ(miles.secondary.kind, PROVIDER_SOFTWARE);
    auto allocations = CallsStartingWith("AIL_allocate_3D_sample_handle");
    // There are 32 channels in all: the primary supplies its 24, indexes 0 to 23, and the
    // secondary the other 8, from index 24 on.
    ASSERT_EQ(allocations.size(), 32u);
    EXPECT_EQ(allocations[23], "AIL_allocate_3D_sample_handle " + std::to_string(miles.primary.provider));
    EXPECT_EQ(allocations[24], "AIL_allocate_3D_sample_handle " + std::to_string(miles.secondary.provider));
    EXPECT_THAT(CallsStartingWith("AIL_set_preference 1,"), ElementsAre("AIL_set_preference 1, 71"));
    // Effects apply to the primary's channels only.
    Calls().clear();
    miles.reverbEnabled = 1;
    // Channel 23 is the primary's last and 24 the secondary's first, so of these two calls just
    // the first may reach the library.
    S_MILES_ApplySampleEffect(23);
    S_MILES_ApplySampleEffect(24);
    EXPECT_EQ(CallsStartingWith("AIL_set_3D_sample_preference").size(), 1u);
}

TEST_F(Driver, ShutdownReleasesInOrder) {
    StartMiles();
    Calls().clear();
    S_ShutdownSound(1);
    std::vector<std::string> kinds;
    for (const std::string &c : Calls()) {
        std::string name = c.substr(0, c.find(' '));
        // Merges runs of the same call into one entry, so the check covers the order of the steps
        // and not the number of handles. A call that came back after another step would appear
        // twice and fail.
        if (kinds.empty() || kinds.back() != name)
            kinds.push_back(name);
    }
    EXPECT_THAT(kinds, ElementsAre("AIL_end_sample", "AIL_release_sample_handle", "AIL_release_3D_sample_handle",
                                   "AIL_close_3D_listener", "AIL_close_3D_provider", "AIL_waveOutClose",
                                   "AIL_shutdown"));
    EXPECT_EQ(MSS_LiveHandles(), 0);
    // The table is empty and typed: every operation is a no-op now.
    sndBackend.SetReverb(1, 1.0f);
    // No check follows these calls; the test passes if they return.
    sndBackend.StopSound(1, 1);
    sndBackend.Update();
}

}  // namespace
}  // namespace sound_test
