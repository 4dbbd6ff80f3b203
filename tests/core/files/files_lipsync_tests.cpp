// [Files] Lip-sync files and their cache.
#include "core/files/files_testing.h"
#include "files_fixture.h"

#include "core/files/lipsync.h"

#include <filesystem>
#include <string>

using namespace files_test;

namespace {

// Writes a comment line, the value, the count and then that many rising numbers, 16 to a line;
// LipText("1", 3) ends in "0 1 2 ".
std::string LipText(const std::string &value, int count, int first = 0) {
    std::string text = "// lip data\n" + value + "\n" + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) text += std::to_string(first + i) + (i % 16 == 15 ? "\n" : " ");
    return text;
}

}  // namespace

// Emptying the cache before each test makes slot numbers start at 0, which the eviction test
// counts on.
class LipTest : public FsTest {
protected:
    void SetUp() override {
        FsTest::SetUp();
        Lip_ClearCache();
        StartFs();
    }
};

TEST_F(LipTest, ValueAndAmplitudes) {
    // The .wav name is turned into .lip for the lookup. Amplitudes are kept as bytes, so -1 reads
    // back as 255.
    WriteGameFile("oxil", "sound/hello.lip", "2.5 /* a comment */\n4\n10 300 -1\n255");
    EXPECT_FLOAT_EQ(Lip_GetValue("sound/hello.wav"), 2.5f);
    int count = -1;
    const unsigned char *amps = Lip_GetAmplitudes("SOUND/HELLO.WAV", &count);  // cached, case ignored
    ASSERT_NE(amps, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(amps[0], 10);
    EXPECT_EQ(amps[1], 44);   // 300 keeps its low 8 bits
    EXPECT_EQ(amps[2], 255);
    EXPECT_EQ(amps[3], 255);
    // The cache answers without the file.
    std::filesystem::remove(GamePath("oxil", "sound/hello.lip"));
    EXPECT_FLOAT_EQ(Lip_GetValue("sound/hello.wav"), 2.5f);
}

TEST_F(LipTest, CountLimitsAndMissingFiles) {
    WriteGameFile("oxil", "s/max.lip", LipText("1", 512));
    WriteGameFile("oxil", "s/over.lip", LipText("1", 513));
    WriteGameFile("oxil", "s/neg.lip", LipText("1", 0) + "");
    WriteGameFile("oxil", "s/negative.lip", "1 -3 1 2 3");
    WriteGameFile("oxil", "s/zero.lip", "7 0");
    int count = -1;
    ASSERT_NE(Lip_GetAmplitudes("s/max.mp3", &count), nullptr);
    EXPECT_EQ(count, 512);
    Cvar_SetForced("developer", "1");
    TakePrinted();
    // 512 amplitudes are the most accepted. One more gives a null pointer, a count of 0 and a
    // value of -1, even though the file exists.
    EXPECT_EQ(Lip_GetAmplitudes("s/over.wav", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(TakePrinted().find("Too many lip sync amplitudes in s/over.wav\n"), std::string::npos);
    EXPECT_FLOAT_EQ(Lip_GetValue("s/over.wav"), -1.0f);
    EXPECT_EQ(Lip_GetAmplitudes("s/negative.wav", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FLOAT_EQ(Lip_GetValue("s/zero.wav"), 7.0f);
    // A count of 0 in the file is valid. The non-null pointer tells it from a refused file, where
    // the count is 0 as well.
    EXPECT_NE(Lip_GetAmplitudes("s/zero.wav", &count), nullptr);
    EXPECT_EQ(count, 0);
    // Missing files are looked up again every time: one added later is found.
    EXPECT_FLOAT_EQ(Lip_GetValue("s/later.wav"), -1.0f);
    WriteGameFile("oxil", "s/later.lip", "3 0");
    EXPECT_FLOAT_EQ(Lip_GetValue("s/later.wav"), 3.0f);
}

// The last four characters are replaced by ".lip" whatever they are, so "a.wv" leads to a file
// named just ".lip".
TEST_F(LipTest, ShortAndLongNames) {
    WriteGameFile("oxil", ".lip", "9 0");
    EXPECT_FLOAT_EQ(Lip_GetValue("a.wv"), 9.0f);        // four characters: ".lip"
    EXPECT_FLOAT_EQ(Lip_GetValue("abc"), -1.0f);        // shorter than four: refused
    EXPECT_EQ(Lip_LoadFile("ab"), -1);
    EXPECT_EQ(Lip_LoadFile(nullptr), -1);
    std::string longName(70, 'x');
    // The file exists under the name that the replacement would give, so the -1 comes from the
    // length and not from a missing file.
    WriteGameFile("oxil", longName.substr(0, 66) + ".lip", "5 0");
    EXPECT_FLOAT_EQ(Lip_GetValue(longName.c_str()), -1.0f);  // would not fit the cache entry
}

TEST_F(LipTest, SixtyFiveSoundsEvictTheFirst) {
    for (int i = 0; i < 65; ++i) WriteGameFile("oxil", "v/s" + std::to_string(i) + ".lip", std::to_string(i) + " 0");
    // Lip_LoadFile returns the slot, so these loads fill slots 0 to 63 in order and the next one
    // wraps round.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Lip_LoadFile(("v/s" + std::to_string(i) + ".wav").c_str()), i);
    EXPECT_FLOAT_EQ(Lip_GetValue("v/s64.wav"), 64.0f);  // fills slot 0
    std::filesystem::remove(GamePath("oxil", "v/s0.lip"));
    // This failed load uses up no slot: the next good one still gets slot 1, the one after s64's.
    EXPECT_FLOAT_EQ(Lip_GetValue("v/s0.wav"), -1.0f);   // evicted, and its file is gone
    // The new value 100 differs from the first one, 0, and so proves that the file was read again.
    WriteGameFile("oxil", "v/s0.lip", "100 0");
    EXPECT_EQ(Lip_LoadFile("v/s0.wav"), 1);              // reloaded into the next slot
    EXPECT_FLOAT_EQ(Lip_GetValue("v/s0.wav"), 100.0f);
    EXPECT_FLOAT_EQ(Lip_GetValue("v/s2.wav"), 2.0f);    // still cached
}

TEST_F(LipTest, AFileThatFailsToParseLeavesTheCachedEntriesAlone) {
    // Fill every slot, so that the next load falls on the oldest good entry.
    for (int i = 0; i < LIP_CACHE_SIZE; ++i) {
        std::string name = "s/good" + std::to_string(i);
        WriteGameFile("oxil", name + ".lip", std::to_string(i + 1) + " 0");
        ASSERT_FLOAT_EQ(Lip_GetValue((name + ".wav").c_str()), float(i + 1));
        // With its file gone, an entry lost from the cache would show as -1 instead of being
        // quietly reloaded.
        std::filesystem::remove(GamePath("oxil", name + ".lip"));  // only the cache answers now
    }
    // 600 amplitudes are over the limit, so the file is found but refused. The entry in slot 0,
    // next in line to be replaced, must survive that.
    WriteGameFile("oxil", "s/bad.lip", LipText("1", 600));
    EXPECT_FLOAT_EQ(Lip_GetValue("s/bad.wav"), -1.0f);
    for (int i = 0; i < LIP_CACHE_SIZE; ++i) {
        std::string name = "s/good" + std::to_string(i) + ".wav";
        EXPECT_FLOAT_EQ(Lip_GetValue(name.c_str()), float(i + 1)) << name;
    }
}
