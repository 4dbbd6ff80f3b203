// [Strings] Bounded copies and formatting, case-insensitive comparison, colour stripping, path
// helpers, byte order and the music mood table.
#include "core/text/report.h"
#include "core/text/shared_string.h"
#include "support/report_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Collects everything Com_Print prints while it lives.
using test_support::ReportCapture;

// Feeds short tables of inputs to the string, path, byte-order and mood functions and compares
// each result with an expected literal. Writers with a size limit mostly run on a GuardedBuffer,
// which turns an overrun into a failed check instead of silent damage. Overflow messages are read
// through a ReportCapture, and calls that end the process run as death tests. Each test builds its
// own data, so the tests can run in any order.
constexpr char GUARD = '#';

// A destination of `size` bytes followed by guard bytes that nothing may touch.
struct GuardedBuffer {
    // Fills the usable part as well as the guard, so a copy that forgets its terminator leaves '#'
    // behind the text and the string comparison fails. `size` has to stay within the 256 bytes for
    // any guard to remain.
    explicit GuardedBuffer(int size) : size(size) { memset(bytes, GUARD, sizeof bytes); }
    char *data() { return bytes; }
    bool GuardIntact() const {
        // Starts at the first byte past the usable part: with size 4 it checks indexes 4 to 255.
        for (size_t i = static_cast<size_t>(size); i < sizeof bytes; i++)
            if (bytes[i] != GUARD) return false;
        return true;
    }
    int size;
    char bytes[256];
};

// [SECTION] K_strncpyz and K_strcat

struct CopyCase {
    const char *src;
    // Counts the terminator too, so at most size - 1 characters of `src` can arrive.
    int size;
    const char *expected;
};

// The sizes sit around the limit: "abc" fills 4 bytes exactly with its terminator, "abcd" is one
// too long, and size 1 has room for the terminator alone.
TEST(Strings, StrncpyzKeepsSizeMinusOneAndTerminates) {
    const CopyCase cases[] = {
        {"abcdef", 4, "abc"},  // six letters into 4 bytes keep three
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const auto &c : cases) {
        GuardedBuffer dest(c.size);
        K_strncpyz(dest.data(), c.src, c.size);
        EXPECT_STREQ(dest.data(), c.expected) << c.src << " into " << c.size;
        EXPECT_TRUE(dest.GuardIntact()) << c.src << " into " << c.size;
    }
}

TEST(Strings, StrcatAppendsWithinSize) {
    const struct {
        const char *start, *add;
        // The whole destination, not the room left over: "ab" in 5 bytes leaves two places for new
        // characters, so "cdefgh" adds only "cd".
        int size;
        const char *expected;
    } cases[] = {
        {"ab", "cd", 8, "abcd"},
        {"ab", "cdefgh", 5, "abcd"},
        {"abcd", "x", 5, "abcd"},  // already full: nothing more fits
        {"", "xyz", 4, "xyz"},
    };
    for (const auto &c : cases) {
        GuardedBuffer dest(c.size);
        // The start text has to fit with its terminator before the append. "abcd" in 5 bytes just
        // does.
        strcpy(dest.data(), c.start);
        K_strcat(dest.data(), c.size, c.add);
        EXPECT_STREQ(dest.data(), c.expected) << c.start << " + " << c.add;
        EXPECT_TRUE(dest.GuardIntact());
    }
}

class StringsDeathTest : public testing::Test {
protected:
    // The "threadsafe" style runs the test binary again for each death test instead of only
    // forking, which stays reliable when other threads exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StringsDeathTest, CopyErrorsAreFatal) {
    char dest[8];
    // The call runs in a child process, so the exit does not end the test run. Both the exit code
    // 1 and the text on stderr must match.
    EXPECT_EXIT(K_strncpyz(dest, nullptr, 8), testing::ExitedWithCode(1), "K_strncpyz: NULL src");
    EXPECT_EXIT(K_strncpyz(dest, "abc", 0), testing::ExitedWithCode(1), "K_strncpyz: destsize < 1");
    // With all four bytes used, a search for the end of the string finds none within the given
    // size. That is a fatal error, unlike a full but terminated buffer, which is left as it was.
    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside its 4 bytes
    EXPECT_EXIT(K_strcat(full, 4, "x"), testing::ExitedWithCode(1), "K_strcat: already overflowed");
}

// [SECTION] comparisons

TEST(Strings, CaseInsensitiveCompare) {
    const struct {
        const char *a, *b;
        // 99 is longer than every string in the table and marks the rows where the limit plays no
        // part. The results are exactly -1, 0 or 1, not just a sign.
        int n, expected;
    } cases[] = {
        {"abc", "ABC", 99, 0},
        {"abc", "ABD", 99, -1},
        {"abd", "ABC", 99, 1},
        {"abcX", "ABCy", 3, 0},  // only n characters count
        {"abcX", "ABCy", 4, -1}, // 'X' against folded 'Y'
        {"a", "ab", 99, -1},
        {"[", "a", 99, 1},       // folding goes to upper case: '[' sorts after 'A'
        {"", "", 99, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(K_strncasecmp(c.a, c.b, c.n), c.expected) << c.a << " vs " << c.b << " n=" << c.n;
        // Rows with a real limit are left out here, since the unlimited compare would read on:
        // "abcX" and "ABCy" are equal for 3 characters but not as a whole.
        if (c.n == 99) {
            EXPECT_EQ(K_strcasecmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        }
    }
}

TEST(Strings, LowerAndStripColors) {
    // An array rather than a literal, so the text can be changed in place. The digit and the dash
    // must come through unchanged.
    char lower[] = "AbC1-Z";
    EXPECT_STREQ(K_strlower(lower), "abc1-z");

    const struct {
        const char *in, *out;
    } cases[] = {
        {"^1red", "red"},
        {"a^^b", "a^"},          // "^^" is no code, but the second '^' starts one
        {"end^", "end^"},        // '^' at the end is kept
        {"^^", "^^"},
        {"tab\there", "tabhere"},
        {"del\x7f!", "del!"},
        {"hi\xe9!", "hi!"},      // bytes of 0x80 and above go too
        {"line\n", "line"},
    };
    // Each input is copied to a writable array first, because a string literal must not be
    // modified. What comes back has lost colour codes, control characters and bytes outside plain
    // ASCII.
    for (const auto &c : cases) {
        char text[64];
        strcpy(text, c.in);
        EXPECT_STREQ(K_stripcolors(text), c.out) << c.in;
    }
}

// [SECTION] Com_sprintf and Com_Format

TEST(Strings, SprintfCutsAndReportsOverflow) {
    ReportCapture capture;
    const struct {
        // The length reported is that of the full text without its terminator. "abcd" therefore
        // overflows 4 bytes with a reported 4, while "abc" fits and prints nothing.
        const char *text;
        int size;
        const char *expected, *message;
    } cases[] = {
        {"abcdef", 4, "abc", "Com_sprintf: overflow of 6 in 4\n"},
        {"abc", 4, "abc", ""},
        {"abcd", 4, "abc", "Com_sprintf: overflow of 4 in 4\n"},
    };
    for (const auto &c : cases) {
        GuardedBuffer dest(c.size);
        Com_sprintf(dest.data(), c.size, "%s", c.text);
        EXPECT_STREQ(dest.data(), c.expected);
        EXPECT_TRUE(dest.GuardIntact());
        // Take must also empty the capture: the second row expects no text right after the first
        // row printed a message.
        EXPECT_EQ(capture.Take(), c.message) << c.text;
    }
}

TEST(Strings, SprintfNeverWritesPastItsBufferWhateverTheLength) {
    ReportCapture capture;
    // With the '!' the full result has 100001 characters, of which 15 and a terminator fit into
    // the 16 bytes.
    std::string huge(100000, 'x');
    GuardedBuffer dest(16);
    Com_sprintf(dest.data(), 16, "%s!", huge.c_str());
    EXPECT_EQ(std::string(dest.data()), std::string(15, 'x'));
    EXPECT_TRUE(dest.GuardIntact());
    EXPECT_EQ(capture.Take(), "Com_sprintf: overflow of 100001 in 16\n");
}

TEST(Strings, SprintfMayFormatFromItsOwnDestination) {
    char buffer[32] = "abc";
    // Source and destination overlap, which the standard sprintf leaves undefined. "abc-abc" can
    // come out only if both arguments are read before the destination is overwritten.
    Com_sprintf(buffer, sizeof buffer, "%s-%s", buffer, buffer);
    EXPECT_STREQ(buffer, "abc-abc");
}

TEST(Strings, FormatAlternatesTwoBuffersAndCutsLongResults) {
    const char *a = Com_Format("%d", 1);
    const char *b = Com_Format("%s%d", "x", 2);
    // Both results are checked before the third call below, which has to reuse one of the two
    // buffers.
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "x2");
    EXPECT_NE(a, b);

    // Twice the buffer size forces a cut, and one byte of COM_FORMAT_SIZE goes to the terminator.
    std::string huge(COM_FORMAT_SIZE * 2, 'y');
    const char *cut = Com_Format("%s", huge.c_str());
    EXPECT_EQ(strlen(cut), static_cast<size_t>(COM_FORMAT_SIZE - 1));
}

// [SECTION] paths

TEST(Paths, SkipDirsStripAndGetExtension) {
    EXPECT_STREQ(Path_SkipDirs("a/b/c.tik"), "c.tik");
    EXPECT_STREQ(Path_SkipDirs("noslash"), "noslash");
    EXPECT_STREQ(Path_SkipDirs("dir/"), "");

    // Both functions split at the same dot, so the stripped part and the extension describe one
    // cut. The dot itself belongs to neither.
    const struct {
        const char *in, *stripped, *extension;
    } cases[] = {
        {"models/gun.tik", "models/gun", "tik"},
        {"a.b/c.tik", "a", "b/c.tik"},      // the first '.' of the whole path counts
        {"x.abcdefghij", "x", "abcdefg"},   // at most seven characters
        {"plain", "plain", ""},
        {"trailing.", "trailing", ""},
    };
    for (const auto &c : cases) {
        char out[64];
        Path_StripExtension(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.stripped) << c.in;
        EXPECT_STREQ(Path_GetExtension(c.in), c.extension) << c.in;
    }
}

TEST(Paths, StripExtensionStaysInsideItsBuffer) {
    GuardedBuffer out(5);
    // The buffer is full before the dot is reached, so the size makes the cut: four letters and
    // the terminator.
    Path_StripExtension("longername.ext", out.data(), 5);
    EXPECT_STREQ(out.data(), "long");
    EXPECT_TRUE(out.GuardIntact());
    char same[] = "in.place";
    // Input and output may be the same array. The result is shorter than the input, so it fits.
    Path_StripExtension(same, same, sizeof same);
    EXPECT_STREQ(same, "in");
}

TEST(Paths, DefaultExtensionLooksAtTheLastElementOnly) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"maps.d/level", "maps.d/level.bsp"},  // a dot in a directory does not count
        {"dir/level.map", "dir/level.map"},
        {"level", "level.bsp"},
    };
    for (const auto &c : cases) {
        char path[MAX_KPATH];
        strcpy(path, c.in);
        // An extension is added only where the last element has no dot, so "dir/level.map" keeps
        // its own.
        Path_DefaultExtension(path, sizeof path, ".bsp");
        EXPECT_STREQ(path, c.out) << c.in;
    }
    // A long name is cut to 63 characters before the extension goes on.
    char path[128];
    // 70 characters, ".cfg" and the terminator need 75 bytes and would fit into the 128 here. The
    // cut thus comes from a fixed limit on the name, not from the size passed in.
    std::string longName(70, 'n');
    strcpy(path, longName.c_str());
    Path_DefaultExtension(path, sizeof path, ".cfg");
    EXPECT_EQ(std::string(path), std::string(63, 'n') + ".cfg");
}

TEST(Paths, BackslashesToSlashes) {
    char text[] = "a\\b\\c/d";
    Path_BackslashesToSlashes(text);
    EXPECT_STREQ(text, "a/b/c/d");
    Path_BackslashesToSlashes(nullptr);  // ignored
}

// [SECTION] byte order and moods

TEST(ByteOrder, BigFormsSwapLittleFormsKeep) {
    // Setup runs ahead of the conversions. The values expected below are those of a little-endian
    // machine, where the big forms reverse the bytes and the little forms change nothing.
    Endian_Setup();
    EXPECT_EQ(Endian_BigShort(0x1234), 0x3412);
    EXPECT_EQ(Endian_BigUShort(0xff00), 0x00ff);
    EXPECT_EQ(Endian_BigLong(0x11223344), 0x44332211);
    float f = 1.0f;  // bytes 00 00 80 3f
    float swapped = Endian_BigFloat(f);
    unsigned char bytes[4];
    // The swapped bytes form a meaningless float, so they are inspected as raw memory. Swapping a
    // second time must restore 1.0.
    memcpy(bytes, &swapped, 4);
    EXPECT_EQ(bytes[0], 0x3f);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(Endian_BigFloat(swapped), 1.0f);
    EXPECT_EQ(Endian_LittleShort(-2), -2);
    EXPECT_EQ(Endian_LittleUShort(0xabcd), 0xabcd);
    EXPECT_EQ(Endian_LittleLong(-70000), -70000);
    EXPECT_EQ(Endian_LittleFloat(2.5f), 2.5f);
}

TEST(MusicMoods, NamesAndNumbers) {
    // The position in this list is the mood's number, so the order matters as much as the
    // spelling.
    const char *names[MUSIC_MOOD_COUNT] = {"none", "normal", "action", "suspense", "mystery", "success",
                                           "failure", "surprise", "special", "aux1", "aux2", "aux3",
                                           "aux4", "aux5", "aux6", "aux7"};
    for (int i = 0; i < MUSIC_MOOD_COUNT; i++) {
        EXPECT_EQ(MusicMood_FromName(names[i]), i) << names[i];
        EXPECT_STREQ(MusicMood_ToName(i), names[i]);
    }
    // Lookup ignores case. Unknown and null names both give -1.
    EXPECT_EQ(MusicMood_FromName("ACTION"), 2);
    EXPECT_EQ(MusicMood_FromName("bogus"), -1);
    EXPECT_EQ(MusicMood_FromName(nullptr), -1);
    EXPECT_STREQ(MusicMood_ToName(-1), "");
    // One past the last valid number, 15 for "aux7". Numbers out of range give an empty string,
    // not null.
    EXPECT_STREQ(MusicMood_ToName(16), "");
}

}  // namespace
