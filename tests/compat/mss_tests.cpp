// The sound-library stand-in as the Miles back end drives it, every call made through the entry
// points resolved by their decorated names: the library load, the output open and its refusals,
// the providers, 3-D samples from wav images and 2-D samples from mp3 files with their error
// answers and bad handles, the samples the mixer gives (pulled directly, and read back from SDL's
// disk audio driver), and the wide paint loops against the plain ones.
#include "compat/mss/mss.h"
#include "compat/mss/mss_testing.h"
#include "core/text/cpu_features_testing.h"
#include "support/scratch_dir.h"
#include "tools/sound_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// The default output rate and the default rate of the wav images are the same, so a voice at the
// listener's place steps one sample per frame. The tests that compare the mix with the tone sample
// for sample rest on that.
constexpr int kRate = 22050;
constexpr MssProvider kSoftware = 1;
constexpr int PREF_USE_WAVEOUT = 15;

// The library's entry points, as the back end holds them.
struct MilesEntries {
// Expands the entry list into one pointer for each entry, its type taken from the declared
// function, so a changed declaration carries over here. The pointers stay null until Resolve fills
// them.
#define MSS_API(name, bytes) decltype(&::AIL_##name) AIL_##name = nullptr;
#include "compat/mss/mss_api.def"
#undef MSS_API
};

// Stereo PCM. With two channels a frame takes bits / 4 bytes: 16 bits give 4 bytes a frame and
// 22050 * 4 = 88200 bytes a second. The values are positional and must keep the order of the
// structure's fields.
constexpr MssWaveFormat Format(int rate = kRate, int bits = 16) {
    return {1, 2, rate, rate * bits / 4, bits / 4, bits};
}

// The samples are given as 16-bit values even when an 8-bit image is asked for; the layout's other
// fields keep their defaults.
std::vector<uint8_t> Wav(const std::vector<int16_t> &samples, int rate = kRate, int bits = 16) {
    tools::WavLayout layout;
    layout.rate = rate;
    layout.bits = bits;
    layout.samples = samples;
    return tools::MakeWav(layout);
}

// One side of interleaved stereo.
std::vector<int16_t> Side(const std::vector<int16_t> &stereo, int side) {
    // Side 0 is the left and side 1 the right: {1, 2, 3, 4} gives {1, 3} for side 0 and {2, 4} for
    // side 1.
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(side); i < stereo.size(); i += 2)
        out.push_back(stereo[i]);
    return out;
}

// Sums the squares in double, so a long run of loud samples cannot overflow. {3, -4} gives the
// root of 25 / 2, about 3.54; an empty vector gives 0 instead of dividing by zero.
double MonoRms(const std::vector<int16_t> &samples) {
    double sum = 0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}
double Rms(const std::vector<int16_t> &stereo, int side) { return MonoRms(Side(stereo, side)); }

// Where the first sound is: the index of the first sample that is not zero.
ptrdiff_t FirstSound(const std::vector<int16_t> &v) {
    // All silence, or an empty vector, gives the size of the vector, so the distance from the
    // answer to the end is then 0.
    return std::find_if(v.begin(), v.end(), [](int16_t s) { return s != 0; }) - v.begin();
}

// Gives each test a started library with no output device behind it. Tests set up samples through
// the resolved entries and pull the mix themselves with Render, so time moves only as they ask and
// the results are exact.
class MilesLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the load, because a switch can make the load itself fail.
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        mss = Resolve();
        // A fatal failure here skips the test's body but not TearDown, which is why TearDown
        // checks its pointer before calling it.
        ASSERT_NE(mss.AIL_startup, nullptr);
        mss.AIL_startup();
    }
    void TearDown() override {
        if (mss.AIL_shutdown)
            mss.AIL_shutdown();
        // The switches and the forced loops are not members of the fixture and would outlast the
        // test, so both go back to their usual state here whatever the test left.
        MSS_SetTestSwitches(MSS_TEST_NO_DEVICE);
        Com_ForcePlainLoops(false);
    }

    // Loads the library by a Windows path, of which the file name is what counts, and looks up
    // each entry by its decorated name.
    static MilesEntries Resolve() {
        MilesEntries e;
        void *library = MSS_LoadLibrary("C:\\game\\snddrivers\\mss32.dll");
// The name and the argument size are turned to text and joined, so startup with 0 bytes is looked
// up as "_AIL_startup@0". A wrong size in the list leaves that pointer null.
#define MSS_API(name, bytes)                                                                                 \
    e.AIL_##name = reinterpret_cast<decltype(e.AIL_##name)>(MSS_GetProcAddress(library, "_AIL_" #name "@" #bytes));
#include "compat/mss/mss_api.def"
#undef MSS_API
        return e;
    }

    // The output at the given format; the driver or null.
    MssDriver *Open(MssWaveFormat format = Format()) {
        // Starts null, so a refused open hands null to the caller. The entry's own answer stays in
        // openAnswer for tests that check it.
        MssDriver *driver = nullptr;
        openAnswer = mss.AIL_waveOutOpen(&driver, nullptr, -1, &format);
        return driver;
    }
    // A listener at the origin facing -z with +y up, and a voice on the software provider playing
    // the image from the listener's place at full volume.
    Mss3DObject *Voice(const std::vector<uint8_t> &image) {
        mss.AIL_open_3D_provider(kSoftware);
        // One listener serves all the voices of a test. Allocating one for each voice would also
        // upset the tests that count live handles.
        if (!listener)
            listener = mss.AIL_open_3D_listener(kSoftware);
        Mss3DObject *o = mss.AIL_allocate_3D_sample_handle(kSoftware);
        // An EXPECT and not an ASSERT, since the fatal form can only stand in a function that
        // returns void.
        EXPECT_EQ(mss.AIL_set_3D_sample_file(o, image.data(), static_cast<int>(image.size())), 1);
        // The maximum distance comes first, then the minimum. Within 1 unit a voice keeps its full
        // gain, from there it falls as 1 / distance, and beyond 64 it is silent.
        mss.AIL_set_3D_sample_distances(o, 64, 1);
        // Distance 0 lies within the minimum, so both sides get gain 1 and the mix equals the
        // source samples. Tests that want another place move the voice after this call.
        mss.AIL_set_3D_position(o, 0, 0, 0);
        return o;
    }
    // A 2-D sample of the mp3 file, set up and not started.
    MssSample *Stream(MssDriver *driver, const std::vector<uint8_t> &mp3) {
        MssSample *s = mss.AIL_allocate_sample_handle(driver);
        mss.AIL_init_sample(s);
        // The name matters as well as the data: the entry refuses a file whose name does not end
        // in .mp3.
        EXPECT_EQ(mss.AIL_set_named_sample_file(s, "sound/music/song.mp3", mp3.data(), static_cast<int>(mp3.size()), 0),
                  1)
            << mss.AIL_last_error();
        return s;
    }
    static std::vector<int16_t> Render(int frames) {
        // A frame is a left and a right sample, so 1000 frames come back as 2000 values. Pulling
        // moves the playing samples on, and the next call continues where this one stopped.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        MSS_Render(out.data(), frames);
        return out;
    }

    MilesEntries mss;
    // Made by the first Voice of a test and left to the shut-down to release. After a shut-down
    // within a test this pointer is stale, so Voice must not be called again there.
    Mss3DObject *listener = nullptr;
    int openAnswer = 0;
};

// [SECTION] the library

TEST_F(MilesLibrary, TheLibraryLoadsByItsFileNameAndResolvesEveryDecoratedEntry) {
    struct Case {
        const char *path;
        bool loads;
    };
    // The folder, either kind of slash and the letter case do not matter, but the file name must
    // be complete: "mss.dll" and "mss32.so" are refused, and so are an empty and a null path.
    const Case cases[] = {{"mss32.dll", true},        {"/game/snddrivers/MSS32.DLL", true}, {"mss32.so", false},
                          {"mss.dll", false},         {"", false},                          {nullptr, false}};
    for (const Case &c : cases)
        EXPECT_EQ(MSS_LoadLibrary(c.path) != nullptr, c.loads) << (c.path ? c.path : "(null)");
    void *library = MSS_LoadLibrary("mss32.dll");
    int resolved = 0;
// The comparison binds before the addition, so each entry found adds 1 and each one not found adds
// 0.
#define MSS_API(name, bytes) resolved += MSS_GetProcAddress(library, "_AIL_" #name "@" #bytes) != nullptr;
#include "compat/mss/mss_api.def"
#undef MSS_API
    // The number of entries in the list; adding or removing one there means changing it here.
    EXPECT_EQ(resolved, 62);
    // Names without their decoration or with the wrong argument size, and a foreign handle.
    for (const char *name : {"AIL_startup", "_AIL_startup@4", "_AIL_waveOutOpen@12", "_AIL_nothing@0", ""})
        EXPECT_EQ(MSS_GetProcAddress(library, name), nullptr) << name;
    // A valid address that is not a library handle, to show that the lookup tells handles apart
    // and does more than check for null.
    int other = 0;
    EXPECT_EQ(MSS_GetProcAddress(&other, "_AIL_startup@0"), nullptr);
    EXPECT_EQ(MSS_GetProcAddress(nullptr, "_AIL_startup@0"), nullptr);
    MSS_SetTestSwitches(MSS_TEST_FAIL_LOAD);
    EXPECT_EQ(MSS_LoadLibrary("mss32.dll"), nullptr);
}

TEST_F(MilesLibrary, PreferencesAnswerTheValueTheyReplace) {
    // The first call finds the 0 of a fresh start-up and stores 1; the second answers that 1.
    EXPECT_EQ(mss.AIL_set_preference(PREF_USE_WAVEOUT, 1), 0);
    EXPECT_EQ(mss.AIL_set_preference(PREF_USE_WAVEOUT, 0), 1);
    // Had index 64 been stored, the second call would answer 5 instead of 0.
    EXPECT_EQ(mss.AIL_set_preference(64, 5), 0);
    EXPECT_EQ(mss.AIL_set_preference(64, 6), 0);  // beyond the table: not stored
    // A new start-up forgets them.
    mss.AIL_set_preference(1, 39);
    mss.AIL_shutdown();
    mss.AIL_startup();
    // Answers 0 and not the 39 stored before the restart.
    EXPECT_EQ(mss.AIL_set_preference(1, 71), 0);
}

// [SECTION] the output

TEST_F(MilesLibrary, TheOutputIsRefusedForFormatsItCannotPlayAndFailedDevices) {
    struct Case {
        const char *what;
        unsigned switches;
        int waveOut;  // preference 15
        MssWaveFormat format;
        const char *error;  // null: opens
    };
    // Four copies of a good format, with one field spoiled in each, so a refusal can only come
    // from that field.
    MssWaveFormat mono = Format(), wide = Format(), adpcm = Format(), noRate = Format();
    mono.channels = 1;
    wide.bitsPerSample = 24;
    adpcm.formatTag = 2;
    noRate.samplesPerSec = 0;
    const Case cases[] = {
        {"16-bit", MSS_TEST_NO_DEVICE, 0, Format(), nullptr},
        {"8-bit at 11 kHz", MSS_TEST_NO_DEVICE, 0, Format(11025, 8), nullptr},
        {"mono", MSS_TEST_NO_DEVICE, 0, mono, "unsupported output format"},
        {"24-bit", MSS_TEST_NO_DEVICE, 0, wide, "unsupported output format"},
        {"not PCM", MSS_TEST_NO_DEVICE, 0, adpcm, "unsupported output format"},
        {"no rate", MSS_TEST_NO_DEVICE, 0, noRate, "unsupported output format"},
        {"no device", MSS_TEST_NO_DEVICE | MSS_TEST_FAIL_OPEN, 0, Format(), "no output device"},
        {"Wave Out failing, DirectSound asked", MSS_TEST_NO_DEVICE | MSS_TEST_FAIL_WAVEOUT, 0, Format(), nullptr},
        {"Wave Out failing and asked", MSS_TEST_NO_DEVICE | MSS_TEST_FAIL_WAVEOUT, 1, Format(), "no output device"},
    };
    for (const Case &c : cases) {
        // Each call passes the whole set of switches, so MSS_TEST_NO_DEVICE has to be repeated in
        // every case. The preference too is set anew each time, as the one from the case before
        // would otherwise stay.
        MSS_SetTestSwitches(c.switches);
        mss.AIL_set_preference(PREF_USE_WAVEOUT, c.waveOut);
        MssDriver *driver = Open(c.format);
        if (c.error) {
            EXPECT_EQ(openAnswer, -1) << c.what;
            EXPECT_EQ(driver, nullptr) << c.what;
            EXPECT_STREQ(mss.AIL_last_error(), c.error) << c.what;
        } else {
            EXPECT_EQ(openAnswer, 0) << c.what;
            EXPECT_NE(driver, nullptr) << c.what;
        }
        // Closes before the next case opens. For a refused format the driver is null, which the
        // close accepts.
        mss.AIL_waveOutClose(driver);
    }
    MssDriver *driver = nullptr;
    EXPECT_EQ(mss.AIL_waveOutOpen(&driver, nullptr, -1, nullptr), -1);
    EXPECT_EQ(driver, nullptr);
    mss.AIL_waveOutClose(nullptr);  // harmless, as the shut-down may call it
}

TEST_F(MilesLibrary, TheConfigurationEchoesTheFormatAndTellsAnEmulatedDirectSound) {
    MSS_SetTestSwitches(MSS_TEST_NO_DEVICE | MSS_TEST_EMULATED);
    // The same emulated device is opened both ways: the description carries "(Emulated)" when
    // DirectSound is used (0) and not when Wave Out is (1).
    for (int waveOut : {0, 1}) {
        mss.AIL_set_preference(PREF_USE_WAVEOUT, waveOut);
        // A rate and a depth that differ from the defaults, so fixed answers could not pass for an
        // echo.
        MssDriver *driver = Open(Format(44100, 8));
        ASSERT_NE(driver, nullptr);
        int rate = 0, bits = 0;
        char description[128] = {};
        mss.AIL_digital_configuration(driver, &rate, &bits, description);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(std::string(description), waveOut ? "SDL none" : "SDL none (Emulated)");
        EXPECT_EQ(mss.AIL_digital_CPU_percent(driver), 0);  // nothing rendered by a device
        mss.AIL_waveOutClose(driver);
    }
}

// [SECTION] providers

TEST_F(MilesLibrary, ProvidersAreEnumeratedOpenedAndAskedAsTheDriverDoes) {
    // Walks the list as a caller must: the cursor starts at 0, is moved on by the entry itself,
    // and a zero answer ends the walk. Number and name are joined so that one comparison checks
    // both and their order.
    auto names = [&] {
        std::vector<std::string> out;
        MssEnumCursor cursor = 0;
        MssProvider provider = 0;
        char *name = nullptr;
        while (mss.AIL_enumerate_3D_providers(&cursor, &provider, &name))
            out.push_back(std::to_string(provider) + " " + name);
        return out;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"1 Miles Fast 2D Positional Audio"});
    MSS_SetTestSwitches(MSS_TEST_NO_DEVICE | MSS_TEST_ALL_PROVIDERS | MSS_TEST_PRIMARY_24);
    EXPECT_EQ(names(), (std::vector<std::string>{"1 Miles Fast 2D Positional Audio", "2 Dolby Surround",
                                                 "3 Creative Labs EAX (TM)", "4 Creative Labs EAX 2 (TM)",
                                                 "5 Aureal A3D Interactive (TM)"}));
    // The driver asks 32 samples of the software and dolby providers: only the software one
    // honours it.
    for (MssProvider p : {1, 2}) {
        // The answer starts at 0, so the 24 read back for provider 2 comes from the library: it
        // ignored the 32 and kept its own value.
        int ask = 32, have = 0;
        mss.AIL_set_3D_provider_preference(p, "Maximum supported samples", &ask);
        mss.AIL_3D_provider_attribute(p, "Maximum supported samples", &have);
        EXPECT_EQ(have, p == 1 ? 32 : 24) << p;
    }
    // Provider 3 was not opened, so this also shows that preferences can be set and read on a
    // closed provider.
    float effect = 0.25f, read = 0;
    mss.AIL_set_3D_provider_preference(3, "EAX effect volume", &effect);
    mss.AIL_3D_provider_attribute(3, "EAX effect volume", &read);
    EXPECT_EQ(read, 0.25f);

    // Samples come from open providers only.
    EXPECT_EQ(mss.AIL_allocate_3D_sample_handle(kSoftware), nullptr);
    EXPECT_STREQ(mss.AIL_last_error(), "provider not open");
    // Opening answers 0 for success and 1 for failure, the reverse of the calls that set up a
    // sample.
    EXPECT_EQ(mss.AIL_open_3D_provider(9), 1);
    EXPECT_STREQ(mss.AIL_last_error(), "no such provider");
    EXPECT_EQ(mss.AIL_allocate_3D_sample_handle(9), nullptr);
    ASSERT_EQ(mss.AIL_open_3D_provider(kSoftware), 0);
    Mss3DObject *sample = mss.AIL_allocate_3D_sample_handle(kSoftware);
    EXPECT_NE(sample, nullptr);
    // Closing stops new allocations but does not release the sample taken before, which still
    // counts as a live handle below.
    mss.AIL_close_3D_provider(kSoftware);
    EXPECT_EQ(mss.AIL_allocate_3D_sample_handle(kSoftware), nullptr);
    // The shut-down releases every handle and the driver.
    EXPECT_NE(Open(), nullptr);
    mss.AIL_open_3D_listener(kSoftware);
    // The three are the 3-D sample, the driver just opened and the listener.
    EXPECT_EQ(MSS_LiveHandles(), 3);
    mss.AIL_shutdown();
    EXPECT_EQ(MSS_LiveHandles(), 0);
    // Started again so that the shut-down in TearDown has a running library to end.
    mss.AIL_startup();
}

// [SECTION] 3-D samples

TEST_F(MilesLibrary, WavImagesOtherThanMonoPcmAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = Wav(tools::MakeTone(440, 0.1, kRate, 8000));
    // Copies the good image and overwrites bytes from the given offset on, so a case differs from
    // a playable file in one field only. Fields are little-endian: {2, 0} at 22 reads as 2
    // channels. The bytes must fit within the image.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> w = good;
        std::copy(bytes.begin(), bytes.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
        return w;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        const char *error;
    };
    // The image: "RIFF" size "WAVE", "fmt " 16: tag 20, channels 22, rate 24, bits 34; "data" 36.
    const Case cases[] = {
        {"empty", {}, "no sample data"},
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 11), "no sample data"},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), "not a wav file"},
        {"not WAVE", patched(8, {'A', 'V', 'I', ' '}), "not a wav file"},
        {"stereo", patched(22, {2, 0}), "only mono PCM wav files of 8 or 16 bits"},
        {"not PCM", patched(20, {3, 0}), "only mono PCM wav files of 8 or 16 bits"},
        {"24-bit", patched(34, {24, 0}), "only mono PCM wav files of 8 or 16 bits"},
        {"no rate", patched(24, {0, 0, 0, 0}), "only mono PCM wav files of 8 or 16 bits"},
        {"no data chunk", std::vector<uint8_t>(good.begin(), good.begin() + 36),
         "only mono PCM wav files of 8 or 16 bits"},
    };
    ASSERT_EQ(mss.AIL_open_3D_provider(kSoftware), 0);
    Mss3DObject *sample = mss.AIL_allocate_3D_sample_handle(kSoftware);
    for (const Case &c : cases) {
        // An empty vector may or may not give a null data pointer, so null is passed outright.
        const void *data = c.image.empty() ? nullptr : c.image.data();
        EXPECT_EQ(mss.AIL_set_3D_sample_file(sample, data, static_cast<int>(c.image.size())), 0) << c.what;
        EXPECT_STREQ(mss.AIL_last_error(), c.error) << c.what;
    }
    // The same handle that went through the refusals takes a good image, so a refusal leaves it
    // usable. A sample set up but not started counts as done.
    EXPECT_EQ(mss.AIL_set_3D_sample_file(sample, good.data(), static_cast<int>(good.size())), 1);
    EXPECT_EQ(mss.AIL_3D_sample_status(sample), MSS_STATUS_DONE);
    const std::vector<uint8_t> eightBit = Wav({100, -200, 300}, 11025, 8);
    EXPECT_EQ(mss.AIL_set_3D_sample_file(sample, eightBit.data(), static_cast<int>(eightBit.size())), 1);
}

TEST_F(MilesLibrary, AVoiceAtTheListenerPlaysItsOwnSamplesAndEndsWhenTheyDo) {
    const std::vector<int16_t> tone = tools::MakeTone(440, 0.2, kRate, 12000);
    // The data chunk claims more than the image holds: only what is there plays.
    std::vector<uint8_t> image = Wav(tone);
    // Bytes 40 to 43 hold the size of the data chunk. With the low three set it claims 16,777,215
    // bytes, while the 4410 samples of the tone take 8820.
    image[40] = image[41] = image[42] = 0xff;
    ASSERT_NE(Open(), nullptr);
    Mss3DObject *voice = Voice(image);
    mss.AIL_start_3D_sample(voice);
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_PLAYING);
    // The 100 frames past the tone show both that nothing beyond the image is played and that the
    // voice ends by itself.
    std::vector<int16_t> out = Render(static_cast<int>(tone.size()) + 100);
    EXPECT_EQ(Side(out, 0), Side(out, 1));
    std::vector<int16_t> heard = Side(out, 0);
    EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(tone.size())), tone);
    EXPECT_EQ(std::vector<int16_t>(heard.begin() + static_cast<std::ptrdiff_t>(tone.size()), heard.end()),
              std::vector<int16_t>(100, 0));
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_DONE);
}

TEST_F(MilesLibrary, DistanceSideAndObstructionSetTheGainsOfEachSide) {
    // The expected gain is minimum / distance, times what the obstruction lets through, then split
    // by side. At (0, 0, -4) that is 1 / 4 on both sides. At (0, 2, 0) with obstruction 0.5 it is
    // 1 / 2 * 0.5 = 0.25.
    struct Case {
        float x, y, z;
        float obstruction;
        double left, right;  // gains
    };
    // Side vector face x up = +x, the listener's left.
    const Case cases[] = {
        {0, 0, 0.5f, 0, 1, 1},        // within the minimum distance
        {0, 0, -4, 0, 0.25, 0.25},    // minimum / distance, straight ahead
        {0, 0, 100, 0, 0, 0},         // beyond the maximum distance
        {3, 0, 0, 0, 1.0 / 3, 0},     // hard left
        {-3, 0, 0, 0, 0, 1.0 / 3},    // hard right
        {0, 2, 0, 0.5f, 0.25, 0.25},  // above, half obstructed
    };
    const std::vector<int16_t> tone = tools::MakeTone(300, 0.5, kRate, 16000);
    const std::vector<uint8_t> image = Wav(tone);
    // Measured over the same first 4096 samples that each voice plays, so the ratio of the two
    // levels is the gain. The tone is 11025 samples long and does not end within them.
    const double source = MonoRms(std::vector<int16_t>(tone.begin(), tone.begin() + 4096));
    ASSERT_NE(Open(), nullptr);
    for (const Case &c : cases) {
        Mss3DObject *voice = Voice(image);
        mss.AIL_set_3D_position(voice, c.x, c.y, c.z);
        mss.AIL_set_3D_sample_obstruction(voice, c.obstruction);
        float x = 0, y = 0, z = 0;
        mss.AIL_3D_position(voice, &x, &y, &z);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
        mss.AIL_start_3D_sample(voice);
        std::vector<int16_t> out = Render(4096);
        EXPECT_NEAR(Rms(out, 0) / source, c.left, 0.01) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(Rms(out, 1) / source, c.right, 0.01) << c.x << " " << c.y << " " << c.z;
        // Released before the next case, or this voice would still sound in its mix.
        mss.AIL_release_3D_sample_handle(voice);
    }
}

TEST_F(MilesLibrary, StopKeepsThePlaceResumeGoesOnEndRewindsAndAnOffsetStartsWithin) {
    const std::vector<int16_t> tone = tools::MakeTone(250, 0.3, kRate, 10000);
    const std::vector<uint8_t> image = Wav(tone);
    // The n samples of the tone that start at the given one, which is what the left side must hold
    // when a voice plays from there.
    auto from = [&](size_t first, size_t n) {
        return std::vector<int16_t>(tone.begin() + static_cast<std::ptrdiff_t>(first),
                                    tone.begin() + static_cast<std::ptrdiff_t>(first + n));
    };
    ASSERT_NE(Open(), nullptr);
    Mss3DObject *voice = Voice(image);
    mss.AIL_start_3D_sample(voice);
    EXPECT_EQ(Side(Render(1000), 0), from(0, 1000));
    mss.AIL_stop_3D_sample(voice);
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_STOPPED);
    // Silence while stopped, and these 500 frames must not move the place: the resume below goes
    // on at sample 1000, not 1500.
    EXPECT_EQ(Side(Render(500), 0), std::vector<int16_t>(500, 0));
    mss.AIL_resume_3D_sample(voice);
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_PLAYING);
    EXPECT_EQ(Side(Render(1000), 0), from(1000, 1000));
    mss.AIL_end_3D_sample(voice);
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_DONE);
    EXPECT_EQ(Side(Render(200), 0), std::vector<int16_t>(200, 0));
    mss.AIL_resume_3D_sample(voice);  // from the start again
    EXPECT_EQ(Side(Render(300), 0), from(0, 300));
    // The offset counts bytes of the sound's data (a looping sound's phase).
    mss.AIL_set_3D_sample_offset(voice, 2 * 3001);
    // 6002 bytes of 16-bit data are 3001 samples. The voice was playing at sample 300 and jumps
    // without a new start.
    EXPECT_EQ(Side(Render(700), 0), from(3001, 700));
}

TEST_F(MilesLibrary, LoopCountsPlayTheSoundThatManyTimesAndZeroLoopsTheBlockForEver) {
    // Runs from 1 to 19981 with no zero and no value twice, so a sample that is skipped, repeated
    // or silent at a loop's seam shows up in the comparison.
    std::vector<int16_t> ramp;
    for (int i = 0; i < 1000; i++)
        ramp.push_back(static_cast<int16_t>(i * 20 + 1));
    const std::vector<uint8_t> image = Wav(ramp);
    ASSERT_NE(Open(), nullptr);
    Mss3DObject *twice = Voice(image);
    mss.AIL_set_3D_sample_loop_count(twice, 2);
    mss.AIL_start_3D_sample(twice);
    std::vector<int16_t> heard = Side(Render(2100), 0);
    std::vector<int16_t> expected = ramp;
    expected.insert(expected.end(), ramp.begin(), ramp.end());
    // Two passes make 2000 samples; the last 100 are the silence after the end.
    expected.resize(2100, 0);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(mss.AIL_3D_sample_status(twice), MSS_STATUS_DONE);
    mss.AIL_release_3D_sample_handle(twice);

    Mss3DObject *forever = Voice(image);
    mss.AIL_set_3D_sample_loop_count(forever, 0);
    mss.AIL_set_3D_sample_loop_block(forever, 2 * 600, -1);  // bytes: from sample 600 to the end
    mss.AIL_start_3D_sample(forever);
    heard = Side(Render(1800), 0);
    expected.assign(ramp.begin(), ramp.end());
    // The first pass plays the whole sound and only later ones the block: 1000 samples, then 400
    // at a time, to 1400 and 1800.
    while (expected.size() < 1800)
        expected.insert(expected.end(), ramp.begin() + 600, ramp.end());
    expected.resize(1800);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(mss.AIL_3D_sample_status(forever), MSS_STATUS_PLAYING);
}

TEST_F(MilesLibrary, CallsOnReleasedOrForeignHandlesAreIgnoredAndAnswerFree) {
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr);
    Mss3DObject *voice = Voice(Wav(tools::MakeTone(440, 0.1, kRate, 8000)));
    mss.AIL_set_3D_position(voice, 1, 2, 3);
    mss.AIL_release_3D_sample_handle(voice);
    // From here on the pointer is stale. The calls below must neither bring the sample back nor
    // fail on it, and those with an answer give 0, null or the free status.
    mss.AIL_release_3D_sample_handle(voice);  // twice: harmless
    Mss3DObject *gone = voice;
    const std::vector<uint8_t> image = Wav({1, 2, 3});
    EXPECT_EQ(mss.AIL_set_3D_sample_file(gone, image.data(), static_cast<int>(image.size())), 0);
    mss.AIL_set_3D_position(gone, 4, 5, 6);
    mss.AIL_set_3D_sample_volume(gone, 10);
    mss.AIL_set_3D_sample_offset(gone, 10);
    mss.AIL_start_3D_sample(gone);
    mss.AIL_end_3D_sample(gone);
    // Set to 9 so that the zeros are seen to be written by the call; the 7s for the stream's times
    // below serve the same end.
    float x = 9, y = 9, z = 9;
    mss.AIL_3D_position(gone, &x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0f);
    EXPECT_EQ(mss.AIL_3D_sample_status(gone), MSS_STATUS_FREE);
    EXPECT_EQ(mss.AIL_3D_sample_status(nullptr), MSS_STATUS_FREE);

    MssSample *stream = mss.AIL_allocate_sample_handle(driver);
    mss.AIL_release_sample_handle(stream);
    MssSample *goneStream = stream;
    mss.AIL_start_sample(goneStream);
    mss.AIL_set_sample_volume(goneStream, 10);
    mss.AIL_set_sample_ms_position(goneStream, 100);
    int total = 7, current = 7;
    mss.AIL_sample_ms_position(goneStream, &total, &current);
    EXPECT_EQ(total + current, 0);
    EXPECT_EQ(mss.AIL_sample_status(goneStream), MSS_STATUS_FREE);
    EXPECT_EQ(mss.AIL_sample_playback_rate(goneStream), 0);
    EXPECT_EQ(mss.AIL_sample_granularity(goneStream), 0);
    EXPECT_EQ(mss.AIL_set_named_sample_file(goneStream, "a.mp3", image.data(), 3, 0), 0);
    EXPECT_EQ(mss.AIL_allocate_sample_handle(nullptr), nullptr);
    EXPECT_EQ(MSS_LiveHandles(), 2);  // the listener and the driver
}

// [SECTION] 2-D samples

TEST_F(MilesLibrary, OnlyMp3FilesSetUpAStream) {
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr);
    const std::vector<uint8_t> mp3 = tools::MakeMp3(tools::MakeTone(440, 0.3, kRate, 8000), kRate, 1, 64);
    ASSERT_FALSE(mp3.empty());
    // Holds no 0xff byte and so no mp3 frame header. Its name is a good one, so this refusal comes
    // from the data.
    const std::vector<uint8_t> noise(4000, 0x5a);
    struct Case {
        const char *name;
        const uint8_t *data;
        int size;
        bool opens;
    };
    const int size = static_cast<int>(mp3.size());
    // The ending is compared without regard to case and needs its dot, so "mp3" alone is refused.
    // Good data does not help a bad name, nor the reverse.
    const Case cases[] = {
        {"song.mp3", mp3.data(), size, true},   {"SONG.MP3", mp3.data(), size, true},
        {"song.wav", mp3.data(), size, false},  {"mp3", mp3.data(), size, false},
        {nullptr, mp3.data(), size, false},     {"song.mp3", nullptr, size, false},
        {"song.mp3", mp3.data(), 0, false},     {"noise.mp3", noise.data(), 4000, false},
    };
    for (const Case &c : cases) {
        MssSample *s = mss.AIL_allocate_sample_handle(driver);
        mss.AIL_init_sample(s);
        EXPECT_EQ(mss.AIL_set_named_sample_file(s, c.name, c.data, c.size, 0), c.opens ? 1 : 0)
            << (c.name ? c.name : "(null)");
        // Two bytes, one 16-bit mono sample, once a file is set up; 0 while there is none.
        EXPECT_EQ(mss.AIL_sample_granularity(s), c.opens ? 2 : 0);
        if (!c.opens) {
            EXPECT_STRNE(mss.AIL_last_error(), "no error");
            // A sample never set up does not start.
            mss.AIL_start_sample(s);
            EXPECT_NE(mss.AIL_sample_status(s), MSS_STATUS_PLAYING);
        }
        mss.AIL_release_sample_handle(s);
    }
    MssSample *s = mss.AIL_allocate_sample_handle(driver);
    mss.AIL_set_named_sample_file(s, "song.wav", mp3.data(), size, 0);
    EXPECT_STREQ(mss.AIL_last_error(), "only mp3 files");
}

TEST_F(MilesLibrary, AStreamReportsItsLengthPlacePanAndStatus) {
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr);
    struct Case {
        int rate, channels, pan;
        double left, right;  // heard on each side, relative to the louder
    };
    // Pan 64 is the centre, 0 the far left and 127 the far right. The cases also vary the rate and
    // the channels, as none of these may change the reported times.
    const Case cases[] = {{kRate, 1, 64, 1, 1}, {11025, 1, 0, 1, 0}, {kRate, 2, 127, 0, 1}};
    for (const Case &c : cases) {
        std::vector<int16_t> tone = tools::MakeTone(500, 1.0, c.rate, 9000), samples;
        // Writes each sample once for every channel, so a stereo file carries the same tone on
        // both sides and the pan alone decides what is heard.
        for (int16_t v : tone)
            for (int k = 0; k < c.channels; k++)
                samples.push_back(v);
        const std::vector<uint8_t> mp3 = tools::MakeMp3(samples, c.rate, c.channels, 96);
        MssSample *s = Stream(driver, mp3);
        EXPECT_EQ(mss.AIL_sample_playback_rate(s), c.rate);
        EXPECT_EQ(mss.AIL_sample_granularity(s), 2 * c.channels);
        int total = 0, current = -1;
        mss.AIL_sample_ms_position(s, &total, &current);
        // An mp3 file holds whole frames, so its length comes out near the second that was
        // encoded, not exactly on it.
        EXPECT_NEAR(total, 1000, 30);
        EXPECT_EQ(current, 0);
        EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_DONE);
        mss.AIL_set_sample_pan(s, c.pan);
        mss.AIL_start_sample(s);
        EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_PLAYING);
        // Half a second of output, whatever the stream's own rate is: the 11025 Hz stream must
        // report 500 ms too.
        std::vector<int16_t> out = Render(kRate / 2);
        mss.AIL_sample_ms_position(s, &total, &current);
        EXPECT_NEAR(current, 500, 2);
        // The sides are compared with the louder one and not with the source, so the loss in the
        // mp3 coding and the overall gain do not matter. The level check below keeps silence from
        // passing.
        double l = Rms(out, 0), r = Rms(out, 1), loud = std::max(l, r);
        EXPECT_GT(loud, 3000);
        EXPECT_NEAR(l / loud, c.left, 0.02);
        EXPECT_NEAR(r / loud, c.right, 0.02);
        mss.AIL_stop_sample(s);
        EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_STOPPED);
        EXPECT_LT(Rms(Render(1000), 0) + Rms(Render(1000), 1), 1.0);
        mss.AIL_set_sample_ms_position(s, 900);
        mss.AIL_resume_sample(s);
        // 200 ms from the place at 900 ms, which passes the end even if the file runs some 30 ms
        // over the second.
        Render(kRate / 5);  // past the end: a stream playing once ends
        EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_DONE);
        mss.AIL_release_sample_handle(s);
    }
}

TEST_F(MilesLibrary, AStreamLoopingForEverKeepsPlayingAndEndStopsIt) {
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr);
    const std::vector<uint8_t> mp3 = tools::MakeMp3(tools::MakeTone(400, 0.25, kRate, 9000), kRate, 1, 96);
    MssSample *s = Stream(driver, mp3);
    mss.AIL_set_sample_loop_count(s, 0);
    mss.AIL_set_sample_volume(s, 127);
    mss.AIL_start_sample(s);
    std::vector<int16_t> out = Render(kRate);  // four times its length
    EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_PLAYING);
    // The last 2000 frames, well after the first pass has ended. The cut falls on an even index,
    // so side 0 is still the left.
    EXPECT_GT(Rms(std::vector<int16_t>(out.end() - 4000, out.end()), 0), 3000);
    mss.AIL_end_sample(s);
    EXPECT_EQ(mss.AIL_sample_status(s), MSS_STATUS_DONE);
    EXPECT_LT(Rms(Render(2000), 0), 1.0);
}

// [SECTION] the paint loops

// Voices at rates the wide loops read from windows, rates they gather at, 8-bit voices, and
// mono and stereo streams with steps the wide loops take and steps too large for them.
TEST_F(MilesLibrary, TheWideLoopsPaintTheSamplesOfThePlainOnes) {
    struct VoiceCase {
        int rate, bits;
        float x;
        int loopCount;
    };
    // A loop count of 0 goes on for ever and 1 plays once, so the mix holds both voices that wrap
    // and voices that run out.
    const VoiceCase voices[] = {{11025, 16, 2, 0},  {kRate, 16, -3, 1}, {44100, 16, 0.5f, 0},
                                {48000, 16, 5, 1},  {96000, 16, -1, 0}, {16000, 8, 4, 0}};
    struct StreamCase {
        int rate, channels, pan;
    };
    const StreamCase streams[] = {{kRate, 1, 20}, {11025, 1, 64}, {44100, 1, 100}, {kRate, 2, 64}, {44100, 2, 30}};
    std::vector<std::vector<uint8_t>> images, files;
    // Each voice gets its own pitch, 170 Hz for the first and 61 Hz more for each next, so one
    // painted in another's place changes the mix.
    for (size_t v = 0; v < std::size(voices); v++)
        images.push_back(Wav(tools::MakeTone(170.0 + 61.0 * static_cast<double>(v), 0.4, voices[v].rate, 6000),
                             voices[v].rate, voices[v].bits));
    for (size_t v = 0; v < std::size(streams); v++) {
        std::vector<int16_t> tone = tools::MakeTone(190.0 + 53.0 * static_cast<double>(v), 0.3, streams[v].rate, 5000);
        std::vector<int16_t> samples;
        // The right channel of a stereo file has half the level of the left, so loops that swap or
        // merge the channels give a different result.
        for (int16_t t : tone)
            for (int k = 0; k < streams[v].channels; k++)
                samples.push_back(static_cast<int16_t>(k ? t / 2 : t));
        files.push_back(tools::MakeMp3(samples, streams[v].rate, streams[v].channels, 64));
    }
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr);
    // Builds all the samples anew and releases them at the end, so both runs start from the same
    // state and differ only in the loops used.
    auto paint = [&] {
        std::vector<Mss3DObject *> objects;
        std::vector<MssSample *> samples;
        for (size_t v = 0; v < std::size(voices); v++) {
            Mss3DObject *o = Voice(images[v]);
            mss.AIL_set_3D_position(o, voices[v].x, 0, 1);
            mss.AIL_set_3D_sample_loop_count(o, voices[v].loopCount);
            mss.AIL_start_3D_sample(o);
            objects.push_back(o);
        }
        for (size_t v = 0; v < std::size(streams); v++) {
            MssSample *s = Stream(driver, files[v]);
            mss.AIL_set_sample_pan(s, streams[v].pan);
            mss.AIL_set_sample_volume(s, 50);
            mss.AIL_set_sample_loop_count(s, v % 2 ? 1 : 0);
            mss.AIL_start_sample(s);
            samples.push_back(s);
        }
        std::vector<int16_t> out;
        // 16384 frames are about 0.74 s, longer than the 0.4 s voices and the 0.3 s streams, so
        // ends and loop seams fall within the pulls.
        for (int pull = 0; pull < 16; pull++) {
            std::vector<int16_t> part = Render(1024);
            out.insert(out.end(), part.begin(), part.end());
        }
        for (Mss3DObject *o : objects)
            mss.AIL_release_3D_sample_handle(o);
        for (MssSample *s : samples)
            mss.AIL_release_sample_handle(s);
        return out;
    };
    Com_ForcePlainLoops(true);
    std::vector<int16_t> plain = paint();
    Com_ForcePlainLoops(false);
    std::vector<int16_t> wide = paint();
    // Two silent runs would be equal as well; these checks make sure there is something to
    // compare.
    ASSERT_GT(Rms(plain, 0), 1000);
    ASSERT_GT(Rms(plain, 1), 1000);
    // Equal to the last bit, with no tolerance: a wide loop must round and clip just as the plain
    // one does.
    EXPECT_EQ(wide, plain);
}

// [SECTION] the device

// SDL's disk audio driver writes what the device callback mixes, in real time, to a file.
class MilesLibraryOnDisk : public MilesLibrary {
protected:
    void SetUp() override {
        // The environment is set before the library starts, so that it is in place when SDL picks
        // its audio driver.
        output = scratch.str() + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        MilesLibrary::SetUp();
        // After the base set-up, which switches the device off; set earlier, this would be undone.
        MSS_SetTestSwitches(0);
    }
    void TearDown() override {
        // The library is shut down first, while the variables still stand. The scratch directory
        // goes later still, with the fixture itself, so the file is not removed under a running
        // device.
        MilesLibrary::TearDown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    test_support::ScratchDir scratch;
    std::string output;
};

TEST_F(MilesLibraryOnDisk, TheDeviceWritesTheMixedSamples) {
    const std::vector<int16_t> tone = tools::MakeTone(440, 0.3, kRate, 12000);
    const std::vector<uint8_t> image = Wav(tone);
    Mss3DObject *voice = Voice(image);
    // Started before the output is open, so the first buffer the device asks for already holds the
    // tone.
    mss.AIL_start_3D_sample(voice);  // mixed from the device's first pull
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr) << mss.AIL_last_error();
    char description[128] = {};
    // The rate and the bits may be null when only the description is wanted.
    mss.AIL_digital_configuration(driver, nullptr, nullptr, description);
    EXPECT_STREQ(description, "SDL disk");
    // The device plays in real time: the file is read until it holds the whole tone after its
    // leading silence (the device's first buffers), with a bound. The tone plays from the
    // device's first pull, so from its first sound on the file holds the tone's samples.
    const ptrdiff_t toneAt = FirstSound(tone), n = static_cast<ptrdiff_t>(tone.size()) - toneAt;
    std::vector<int16_t> stereo;
    ptrdiff_t at = 0;
    // Reads the file afresh on each call and refreshes stereo and at for the checks that follow
    // the wait. It answers whether n frames stand after the first sound.
    auto heardWhole = [&] {
        std::ifstream in(output, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file may be read in the middle of a write, so an incomplete frame at its end is
        // dropped: 10 bytes give 2 frames, that is 4 samples.
        stereo.assign(bytes.size() / 4 * 2, 0);
        if (!stereo.empty())
            memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        at = FirstSound(Side(stereo, 0));
        // While the file is empty or silent, at equals the number of frames, the difference is 0
        // and the wait goes on.
        return static_cast<ptrdiff_t>(stereo.size() / 2) - at >= n;
    };
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!heardWhole() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mss.AIL_waveOutClose(driver);
    // Read once more after the close, so the comparisons below use the finished file. The wait may
    // also have ended by its time limit, and then this stops the test.
    ASSERT_TRUE(heardWhole()) << stereo.size() / 2 << " frames written";
    EXPECT_EQ(mss.AIL_3D_sample_status(voice), MSS_STATUS_DONE);
    std::vector<int16_t> left = Side(stereo, 0);
    EXPECT_EQ(left, Side(stereo, 1));
    // Both sides start at their first sample that is not zero, because zeros at the head of the
    // tone cannot be told from the silence before it.
    EXPECT_EQ(std::vector<int16_t>(left.begin() + at, left.begin() + at + n),
              std::vector<int16_t>(tone.begin() + toneAt, tone.end()));
}

// The threads of the process now, from /proc.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Finding the label at position 0 tests that the line begins with it. The label is 8
    // characters long, so the number is read from just behind it, and the space between is
    // skipped.
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    // Without such a line, or without /proc, the count is -1 each time, and the test below fails
    // at its check for a higher count.
    return -1;
}

// The device's close runs on a thread of its own (SDL's close waits out a buffer period); the
// library's shutdown is the program's last call into it, and a thread still running or ending when
// the program exits crashes the leak checker's pass at exit: none is left.
TEST_F(MilesLibraryOnDisk, TheShutdownLeavesNoThreadOfTheDeviceRunning) {
    // Compared with a count taken in this process and not with 1, since other threads may already
    // be running.
    const int before = ThreadCount();
    MssDriver *driver = Open();
    ASSERT_NE(driver, nullptr) << mss.AIL_last_error();
    EXPECT_GT(ThreadCount(), before);  // SDL's audio thread
    mss.AIL_waveOutClose(driver);
    mss.AIL_shutdown();
    // Counted at once, with no wait, so the shut-down must itself have waited for the closing
    // thread and SDL's audio thread to end.
    EXPECT_EQ(ThreadCount(), before);
    mss.AIL_startup();  // as the fixture's end expects it
}

}  // namespace
