// [Sound] wav headers, the two drivers' loads and the mixer's resampling, with bounds on every
// length a file gives.
#include "sound_fixture.h"

#include "core/console/zone.h"
#include "sound/snd_mix_local.h"

#include <cstring>

namespace sound_test {
namespace {

using ::testing::HasSubstr;

// Checks wav parsing and loading against images built in memory. The WavHeader tests hand an image
// straight to S_ParseWavHeader, while the WavLoad tests write it into the game directory and load
// it by name, through the library driver or the mixer's conversion. Wav makes a plain image, and
// ChunkAt and Put32 find and damage single fields. Messages are compared through Take, which also
// empties the captured text.
std::vector<uint8_t> Wav(int rate, int bits, int channels, size_t samples, int tag = 1) {
    tools::WavLayout layout;
    layout.rate = rate;
    layout.bits = bits;
    layout.channels = channels;
    layout.formatTag = tag;
    layout.samples.assign(samples * channels, 1000);
    return tools::MakeWav(layout);
}

// Wav fields are little-endian, so the lowest byte goes first whatever the host: 8 becomes 08 00
// 00 00.
void Put32(std::vector<uint8_t> &image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of a chunk's identifier in a made image.
size_t ChunkAt(const std::vector<uint8_t> &image, const char *id) {
    // Searches byte by byte from behind the 12-byte RIFF header instead of following chunk sizes,
    // so it still works once a size has been damaged. An earlier payload holding the same four
    // bytes would match first.
    for (size_t i = 12; i + 4 <= image.size(); i++)
        if (!memcmp(image.data() + i, id, 4))
            return i;
    return 0;
}

class WavHeader : public SoundTest {};

TEST_F(WavHeader, ParsesTheFieldsAndFollowsPaddedChunks) {
    tools::WavLayout layout;
    layout.rate = 22050;
    layout.samples.assign(22050, 5);
    layout.extraChunkId = "LIST";
    layout.extraChunk = {1, 2, 3};  // odd: one pad byte follows
    std::vector<uint8_t> image = tools::MakeWav(layout);
    wavformat_t f = S_ParseWavHeader("t.wav", image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samples, 22050);
    // The 8 steps over the chunk's identifier and size, four bytes each, to the first sample.
    EXPECT_EQ(f.dataOffset, static_cast<int>(ChunkAt(image, "data") + 8));
}

struct BadHeader {
    const char *what;
    void (*damage)(std::vector<uint8_t> &);
    const char *message;
    int samples;
};

TEST_F(WavHeader, DamagedImagesPrintTheirMessage) {
    // From a chunk's identifier, +4 is its size and, in fmt, +8 the format tag. An oversized data
    // chunk is cut to the image without a message: 200 bytes of 2-byte samples remain, hence 100.
    // An oversized fmt chunk puts the next chunk past the end, so data is what goes missing, while
    // 0xfffffff0 is negative as a signed size and fmt itself counts as missing.
    const BadHeader cases[] = {
        {"not a wav", [](std::vector<uint8_t> &i) { memcpy(i.data(), "JUNK", 4); }, "Missing RIFF/WAVE chunks\n", 0},
        {"no fmt", [](std::vector<uint8_t> &i) { memcpy(i.data() + ChunkAt(i, "fmt "), "fmx ", 4); },
         "Missing fmt chunk\n", 0},
        {"no data", [](std::vector<uint8_t> &i) { memcpy(i.data() + ChunkAt(i, "data"), "dat_", 4); },
         "Missing data chunk\n", 0},
        {"not pcm", [](std::vector<uint8_t> &i) { i[ChunkAt(i, "fmt ") + 8] = 3; }, "Microsoft PCM format only\n", 0},
        {"short fmt", [](std::vector<uint8_t> &i) { Put32(i, ChunkAt(i, "fmt ") + 4, 8); },
         "t.wav: fmt chunk of 8 bytes is too short\n", 0},
        {"data beyond the image", [](std::vector<uint8_t> &i) { Put32(i, ChunkAt(i, "data") + 4, 0x7ffffff0); }, "", 100},
        {"chunk beyond the image", [](std::vector<uint8_t> &i) { Put32(i, ChunkAt(i, "fmt ") + 4, 0x7ffffffe); },
         "Missing data chunk\n", 0},
        {"negative chunk", [](std::vector<uint8_t> &i) { Put32(i, ChunkAt(i, "fmt ") + 4, 0xfffffff0); },
         "Missing fmt chunk\n", 0},
    };
    for (const BadHeader &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = Wav(22050, 16, 1, 100);
        c.damage(image);
        Take();
        wavformat_t f = S_ParseWavHeader("t.wav", image.data(), static_cast<int>(image.size()));
        EXPECT_EQ(Take(), c.message);
        EXPECT_EQ(f.samples, c.samples);
    }
    // A header cut in the middle of a chunk header reads nothing past the end.
    std::vector<uint8_t> image = Wav(22050, 16, 1, 10);
    image.resize(ChunkAt(image, "data") + 6);
    S_ParseWavHeader("t.wav", image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(Take(), "Missing data chunk\n");
}

class WavLoad : public SoundTest {};

TEST_F(WavLoad, LibraryDriverKeepsTheWholeImage) {
    WriteGameFile("sound/one.wav", Wav(22050, 16, 1, 22050));
    WriteGameFile("sound/music.mp3", std::string("not parsed"));
    StartMiles();
    sfx_t *s = S_FindName("sound/one.wav", 0);
    ASSERT_EQ(S_LoadSoundData("sound/one.wav", s), 1);
    EXPECT_EQ(s->length, 22050);
    EXPECT_EQ(s->width, 2);
    EXPECT_FLOAT_EQ(s->duration, 1000.0f);
    EXPECT_EQ(s->imageBytes, static_cast<int>(Wav(22050, 16, 1, 22050).size()));
    EXPECT_EQ(memcmp(s->data, "RIFF", 4), 0);

    sfx_t *m = S_FindName("sound/music.mp3", 0);
    ASSERT_EQ(S_LoadSoundData("sound/music.mp3", m), 1);
    // The file's text is 10 bytes: an mp3 gets its byte count as length, width 1 and no duration,
    // without its contents being checked.
    EXPECT_EQ(m->length, 10);
    EXPECT_EQ(m->width, 1);
    EXPECT_EQ(m->duration, 0.0f);
    EXPECT_EQ(S_LoadSoundData("*anything", m), 0);
}

struct RejectCase {
    const char *what;
    std::vector<uint8_t> image;
    const char *message;
};

TEST_F(WavLoad, UnplayableFilesFailNamingTheFile) {
    std::vector<uint8_t> rate0 = Wav(22050, 16, 1, 10);
    // Offset 12 is the sample rate: 8 bytes of chunk header, then the 2-byte tag and the 2-byte
    // channel count.
    Put32(rate0, ChunkAt(rate0, "fmt ") + 12, 0);
    std::vector<uint8_t> bits4 = Wav(22050, 16, 1, 10);
    // Offset 22 is the low byte of the bits per sample. The messages count whole bytes, so 4 bits
    // give 0-byte and 24 bits 3-byte samples.
    bits4[ChunkAt(bits4, "fmt ") + 22] = 4;
    std::vector<uint8_t> bits24 = Wav(22050, 16, 1, 10);
    bits24[ChunkAt(bits24, "fmt ") + 22] = 24;
    const RejectCase cases[] = {
        {"stereo", Wav(22050, 16, 2, 10), "sound/t.wav is a stereo wav file\n"},
        {"not a wav", std::vector<uint8_t>(40, 'x'), "Missing RIFF/WAVE chunks\nsound/t.wav is a stereo wav file\n"},
        {"rate 0", rate0, "sound/t.wav has a sample rate of 0\n"},
        {"4 bits", bits4, "sound/t.wav has 0-byte samples (1 or 2 only)\n"},
        {"24 bits", bits24, "sound/t.wav has 3-byte samples (1 or 2 only)\n"},
    };
    StartMiles();
    for (const RejectCase &c : cases) {
        SCOPED_TRACE(c.what);
        WriteGameFile("sound/t.wav", c.image);
        sfx_t *s = S_FindName("sound/t.wav", 0);
        Take();
        EXPECT_EQ(S_LoadSoundData("sound/t.wav", s), 0);
        EXPECT_EQ(Take(), c.message);
        EXPECT_EQ(s->data, nullptr);
    }
}

// Unlike 4 bits under the PCM tag, which fail the load, another tag returns 1: the message is
// printed and length stays 0, but the whole image is kept.
TEST_F(WavLoad, NonPcmStillLoadsWithNoSamples) {
    // 4-bit ADPCM has samples of no whole byte, which PCM files are refused for.
    const struct {
        const char *name;
        int tag, bits;
    } cases[] = {{"sound/adpcm16.wav", 2, 16}, {"sound/adpcm4.wav", 0x11, 4}};
    StartMiles();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteGameFile(c.name, Wav(22050, c.bits, 1, 10, c.tag));
        sfx_t *s = S_FindName(c.name, 0);
        Take();
        EXPECT_EQ(S_LoadSoundData(c.name, s), 1);
        EXPECT_EQ(Take(), "Microsoft PCM format only\n");
        EXPECT_EQ(s->length, 0);
        EXPECT_EQ(s->duration, 0.0f);
        ASSERT_NE(s->data, nullptr);
        EXPECT_EQ(memcmp(s->data, "RIFF", 4), 0);
    }
}

TEST_F(WavLoad, MixerConvertsToTheOutputRate) {
    // 11025 Hz 8-bit source into a 22050 Hz output: twice the samples, each repeated.
    tools::WavLayout layout;
    layout.rate = 11025;
    layout.bits = 8;
    layout.samples = {-32768, -256, 0, 256 * 10, 32767};
    WriteGameFile("sound/m.wav", tools::MakeWav(layout));
    // SetUp installed the library driver; resetting the seam brings back the default load, which
    // converts samples. The sound system isn't started here, so the output rate and the
    // s_loadas8bit pointer are set by hand.
    soundDriverSeam = SoundDriverSeam{};
    SoundDriverSeam_Reset();
    dma.speed = 22050;
    Cvar_Get("s_loadas8bit", "0", 0);
    s_loadas8bit = Cvar_Lookup("s_loadas8bit");
    sfx_t s{};
    ASSERT_EQ(S_LoadSoundData("sound/m.wav", &s), 1);
    EXPECT_EQ(s.length, 10);
    EXPECT_EQ(s.width, 1);
    const auto *out = static_cast<const signed char *>(s.data);
    // Each 16-bit value given to the maker comes back as its high byte, signed: 2560 gives 10 and
    // -256 gives -1.
    const signed char expected[] = {-128, -128, -1, -1, 0, 0, 10, 10, 127, 127};
    EXPECT_EQ(memcmp(out, expected, 10), 0);
    // The entry is a local rather than one from S_FindName, so the test frees its data.
    Z_Free(s.data);

    // 16-bit at the output rate stays 16-bit; s_loadas8bit stores the high byte.
    layout.rate = 22050;
    layout.bits = 16;
    layout.samples = {1000, -1000, 32767};
    WriteGameFile("sound/w.wav", tools::MakeWav(layout));
    sfx_t w{};
    ASSERT_EQ(S_LoadSoundData("sound/w.wav", &w), 1);
    EXPECT_EQ(w.width, 2);
    EXPECT_EQ(static_cast<const int16_t *>(w.data)[1], -1000);
    Z_Free(w.data);
    Cvar_Set2("s_loadas8bit", "1", true);
    sfx_t e{};
    ASSERT_EQ(S_LoadSoundData("sound/w.wav", &e), 1);
    EXPECT_EQ(e.width, 1);
    EXPECT_EQ(static_cast<const signed char *>(e.data)[0], 1000 >> 8);
    // The shift rounds down: -1000 / 256 is about -3.9 and gives -4, while 1000 gives 3.
    EXPECT_EQ(static_cast<const signed char *>(e.data)[1], -1000 >> 8);
    Z_Free(e.data);
    // Put back before TearDown, which calls S_ShutdownSound ahead of its own reinstall.
    S_InstallMilesDriver();
}

}  // namespace
}  // namespace sound_test
