// [InfoStrings] Lookup, removal, update and pair reading of backslash-separated info strings.
#include "core/text/report.h"
#include "core/text/info_string.h"
#include "support/report_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test_support::ReportCapture;

// An info-string buffer of the size every caller uses.
struct Info {
    // strcpy copies the terminator too and checks no bound, so text must be shorter than
    // MAX_INFO_STRING.
    explicit Info(const std::string &text) { strcpy(buf, text.c_str()); }
    char buf[MAX_INFO_STRING];
};

// A string of exactly `length` characters made of one "\k\vvvv..." pair.
std::string PairOfLength(const char *key, int length) {
    // length counts both backslashes and the key: "f" with 1000 gives the 3 characters "\f\" and
    // 997 v's. It must not be less than that prefix, because the subtraction below is unsigned and
    // would wrap to a huge count.
    std::string s = std::string("\\") + key + "\\";
    s += std::string(length - s.size(), 'v');
    return s;
}

TEST(InfoStrings, ValueForKey) {
    const struct {
        const char *info, *key, *expected;
    } cases[] = {
        {"\\name\\bob\\rate\\25000", "rate", "25000"},
        {"\\name\\bob\\rate\\25000", "name", "bob"},
        {"name\\bob", "name", "bob"},   // the leading backslash is optional
        {"\\Name\\bob", "name", ""},    // keys are case-sensitive
        {"\\name\\bob", "nam", ""},
        {"\\a\\1\\b", "b", ""},         // a key without a value is not a pair
        {"\\a\\\\b\\2", "a", ""},       // an empty value
        {"\\a\\\\b\\2", "b", "2"},
        {"", "a", ""},
    };
    // A key that is missing and a key with an empty value both read as "", so the result alone
    // can't tell them apart.
    for (const auto &c : cases) EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.expected) << c.info << " / " << c.key;
    // A null string or a null key is answered like a missing key, with "" and not with null, so
    // the result can be compared at once.
    EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
    EXPECT_STREQ(Info_ValueForKey("\\a\\1", nullptr), "");
}

TEST(InfoStrings, TwoValuesCanBeUsedTogether) {
    const char *info = "\\a\\1\\b\\2";
    const char *a = Info_ValueForKey(info, "a");
    const char *b = Info_ValueForKey(info, "b");
    // Both results are compared only after the second call. If each call wrote to the same
    // storage, a would read "2" here.
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
}

TEST(InfoStrings, KeysAndValuesAreReadUpTo511Characters) {
    // The whole string has 603 characters, so it passes the oversize test and only the limit on a
    // single value cuts it.
    std::string info = "\\x\\" + std::string(600, 'v');
    EXPECT_EQ(std::string(Info_ValueForKey(info.c_str(), "x")), std::string(511, 'v'));
    // The key is cut to its first 511 characters, so it is found by a 511-character key. The 9
    // characters beyond the cut must still be stepped over, or the value would not read as "val".
    std::string keyed = "\\" + std::string(520, 'k') + "\\val";
    EXPECT_STREQ(Info_ValueForKey(keyed.c_str(), std::string(511, 'k').c_str()), "val");
}

TEST(InfoStrings, OversizeStringsAreDropErrors) {
    ReportCapture capture;
    // A string of MAX_INFO_STRING characters is the shortest one refused; one character less is
    // the longest accepted.
    std::string oversize = PairOfLength("a", MAX_INFO_STRING);
    std::string fits = PairOfLength("a", MAX_INFO_STRING - 1);
    // The value here has MAX_INFO_STRING - 4 characters, as "\a\" takes three. It is still cut to
    // 511, since the limit on a value applies apart from the limit on the string.
    EXPECT_EQ(strlen(Info_ValueForKey(fits.c_str(), "a")), 511u);

    EXPECT_THROW(Info_ValueForKey(oversize.c_str(), "a"), AbortFrame);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Info_ValueForKey: oversize infostring"));

    std::string big = oversize;  // RemoveKey and SetValueForKey take a writable string
    EXPECT_THROW(Info_RemoveKey(big.data(), "a"), AbortFrame);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Info_RemoveKey: oversize infostring"));
    EXPECT_THROW(Info_SetValueForKey(big.data(), "a", "b"), AbortFrame);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Info_SetValueForKey: oversize infostring"));
}

TEST(InfoStrings, RemoveKeyTakesTheFirstPair) {
    const struct {
        const char *info, *key, *expected;
    } cases[] = {
        {"\\a\\1\\b\\2\\a\\3", "a", "\\b\\2\\a\\3"},
        {"\\a\\1\\b\\2", "b", "\\a\\1"},
        {"\\a\\1\\b\\2", "c", "\\a\\1\\b\\2"},
        {"\\A\\1", "a", "\\A\\1"},
        {"a\\1\\b\\2", "a", "\\b\\2"},
    };
    // Removal edits the buffer in place, so each case starts from a fresh copy. The first case
    // holds "a" twice and must keep the later pair; the last has no leading backslash, yet what
    // remains starts with one.
    for (const auto &c : cases) {
        Info info(c.info);
        Info_RemoveKey(info.buf, c.key);
        EXPECT_STREQ(info.buf, c.expected) << c.info << " - " << c.key;
    }
}

TEST(InfoStrings, RemoveKeyRefusesABackslashKey) {
    ReportCapture capture;
    Info info("\\a\\1");
    // The key "a\1" equals the text after the first backslash, so a plain text comparison could
    // match across a key and its value. It is refused with a printed message and no exception.
    Info_RemoveKey(info.buf, "a\\1");
    EXPECT_EQ(capture.Take(), "Can't use a key with a \\\n");
    EXPECT_STREQ(info.buf, "\\a\\1");
}

TEST(InfoStrings, SetValueForKey) {
    const struct {
        const char *info, *key, *value, *expected;
    } cases[] = {
        {"", "name", "bob", "\\name\\bob"},
        {"\\name\\bob\\rate\\1", "name", "al", "\\rate\\1\\name\\al"},  // replaced pairs move to the end
        {"\\name\\bob\\rate\\1", "rate", "", "\\name\\bob"},            // the empty value removes
        {"\\Name\\bob", "name", "al", "\\Name\\bob\\name\\al"},
    };
    for (const auto &c : cases) {
        ReportCapture capture;
        Info info(c.info);
        // Setting removes the old pair and then adds the new one at the end, which is why the
        // expected text changes order. Removing by an empty value also counts as success.
        EXPECT_TRUE(Info_SetValueForKey(info.buf, c.key, c.value));
        EXPECT_STREQ(info.buf, c.expected) << c.info << " + " << c.key << "=" << c.value;
        // A successful call must print nothing, even when the key was not there before.
        EXPECT_EQ(capture.Take(), "");
    }
    Info info("\\a\\1\\b\\2");
    // A null value acts like the empty one: the pair goes and the call returns true.
    EXPECT_TRUE(Info_SetValueForKey(info.buf, "a", nullptr));
    EXPECT_STREQ(info.buf, "\\b\\2");
}

TEST(InfoStrings, SetValueForKeyRefusesForbiddenCharacters) {
    const struct {
        const char *key, *value, *message;
    } cases[] = {
        {"na\\me", "x", "Can't use keys or values with a \\\n"},
        {"name", "x\\y", "Can't use keys or values with a \\\n"},
        {"name", "a;quit", "Can't use keys or values with a semicolon\n"},
        {"na;me", "x", "Can't use keys or values with a semicolon\n"},
        {"name", "say \"hi", "Can't use keys or values with a \"\n"},
    };
    for (const auto &c : cases) {
        ReportCapture capture;
        // The buffer already holds the key "name", which most of the cases try to set. The refusal
        // therefore has to come before the old pair is removed, or "\name\bob" would be lost.
        Info info("\\name\\bob");
        EXPECT_FALSE(Info_SetValueForKey(info.buf, c.key, c.value));
        EXPECT_EQ(capture.Take(), c.message) << c.key << "=" << c.value;
        EXPECT_STREQ(info.buf, "\\name\\bob");
    }
}

// The new pair must leave the whole string below 1024 characters; a pair that does not fit keeps
// the old pair instead of losing it.
TEST(InfoStrings, APairThatDoesNotFitKeepsTheOldOne) {
    std::string filler = PairOfLength("f", 1000);  // "\f\vvv..." of 1000 characters
    const std::string old = filler + "\\k\\old";   // 1006 characters

    {
        // "\k\" + 20 characters bring the string to exactly 1023: it fits.
        ReportCapture capture;
        Info info(old);
        // The length is judged with the old pair gone: 1000 + 3 + 20 = 1023. Counting "\k\old" as
        // well would give 1029 and refuse a pair that fits.
        EXPECT_TRUE(Info_SetValueForKey(info.buf, "k", std::string(20, 'n').c_str()));
        EXPECT_EQ(strlen(info.buf), 1023u);
        EXPECT_EQ(capture.Take(), "");
    }
    {
        ReportCapture capture;
        Info info(old);
        // One more character makes 1024, the first total that is refused.
        EXPECT_FALSE(Info_SetValueForKey(info.buf, "k", std::string(21, 'n').c_str()));
        EXPECT_EQ(capture.Take(), "Info string length exceeded\n");
        // The whole text is compared, so the filler and the old pair must both be unchanged after
        // the refusal.
        EXPECT_EQ(std::string(info.buf), old);
        EXPECT_STREQ(Info_ValueForKey(info.buf, "k"), "old");
    }
}

TEST(InfoStrings, ReadPairWalksEveryPair) {
    const char *info = "\\a\\1\\bb\\22\\c\\";
    const char *cursor = info;
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    const struct {
        const char *key, *value;
    } expected[] = {{"a", "1"}, {"bb", "22"}, {"c", ""}, {"", ""}};
    // Each call moves the cursor past one pair and overwrites key and value. The fourth read finds
    // the text used up and gives an empty key, which tells a loop to stop; an empty value alone
    // does not, as "c" shows.
    for (const auto &e : expected) {
        Info_ReadPair(&cursor, key, value);
        EXPECT_STREQ(key, e.key);
        EXPECT_STREQ(value, e.value);
    }
    const char *noLeading = "x\\y";
    Info_ReadPair(&noLeading, key, value);
    EXPECT_STREQ(key, "x");
    EXPECT_STREQ(value, "y");
}

}  // namespace
