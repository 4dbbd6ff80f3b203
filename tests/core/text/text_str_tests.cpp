// [str] The exported string class: sharing and copy on write, allocation sizes, substrings,
// assignment from its own text, appends, comparisons and the numeric test.
#include "core/text/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Reads the buffer record of a str (declared a friend of str).
struct StrInspector {
    static const StrBuffer *Buffer(const str &s) { return s.m_data; }
    // The size counts characters including the terminator, so it has to stay above the length.
    static int Allocated(const str &s) { return s.m_data->allocated; }
    // refs counts the owners beyond the first: 0 means that one str holds the buffer alone.
    static int Refs(const str &s) { return s.m_data->refs; }
};

namespace {

TEST(Str, CopiesShareUntilOneWrites) {
    str a("hello");
    str b(a);
    EXPECT_EQ(StrInspector::Buffer(a), StrInspector::Buffer(b));
    EXPECT_EQ(StrInspector::Refs(a), 1);
    // The write gives b a buffer of its own and takes its share off the old one, so the count for
    // a falls back to 0.
    b += " world";
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "hello world");
    EXPECT_NE(StrInspector::Buffer(a), StrInspector::Buffer(b));
    EXPECT_EQ(StrInspector::Refs(a), 0);

    // Every writing member makes the text private first.
    const struct {
        const char *name;
        void (*write)(str &);
        const char *written;
    } writers[] = {
        {"index", [](str &s) { s[0] = 'X'; }, "Xb\\C"},
        {"CapLength", [](str &s) { s.CapLength(1); }, "a"},
        {"BackSlashesToSlashes", [](str &s) { s.BackSlashesToSlashes(); }, "ab/C"},
        {"tolower", [](str &s) { s.tolower(); }, "ab\\c"},
        {"toupper", [](str &s) { s.toupper(); }, "AB\\C"},
        {"append", [](str &s) { s.append("!"); }, "ab\\C!"},
        {"assign tail", [](str &s) { s = s.c_str() + 1; }, "b\\C"},
        {"assign text", [](str &s) { s = "new"; }, "new"},
    };
    // Each copy shares the buffer of original when the writer runs. A writer that skipped the
    // private copy would change original as well, which the second check catches.
    for (const auto &w : writers) {
        str original("ab\\C");
        str copy = original;
        w.write(copy);
        EXPECT_STREQ(copy.c_str(), w.written) << w.name;
        EXPECT_STREQ(original.c_str(), "ab\\C") << w.name;
    }
}

TEST(Str, AssignmentReleasesAndSelfAssignmentIsSafe) {
    str a("abc");
    {
        str b("xyz");
        // b lets go of "xyz" and joins the buffer of a. The end of the block then destroys b, and
        // the count must return to 0 without freeing the text a still uses.
        b = a;
        EXPECT_EQ(StrInspector::Buffer(a), StrInspector::Buffer(b));
        EXPECT_EQ(StrInspector::Refs(a), 1);
    }
    EXPECT_EQ(StrInspector::Refs(a), 0);
    str &alias = a;
    // The count is 0 here, so releasing the old buffer before taking the new one would free the
    // text being assigned.
    a = alias;
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_EQ(StrInspector::Refs(a), 0);
    a = a.c_str();  // its own text changes nothing
    EXPECT_STREQ(a.c_str(), "abc");
    a = static_cast<const char *>(nullptr);
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_EQ(a.length(), 0);
}

TEST(Str, AssigningATailOfItsOwnText) {
    str a("abcdef");
    // The source lies inside the buffer being replaced, so it must not be freed or overwritten
    // before it is read. The length has to be worked out again as well.
    a = a.c_str() + 2;  // its third character
    EXPECT_STREQ(a.c_str(), "cdef");
    EXPECT_EQ(a.length(), 4);

    str shared("abcdef");
    str other = shared;
    // Here the buffer also belongs to other, so moving the tail to the front in place would spoil
    // the text of other.
    shared = shared.c_str() + 3;
    EXPECT_STREQ(shared.c_str(), "def");
    EXPECT_STREQ(other.c_str(), "abcdef");
}

TEST(Str, AllocationsRoundUpToMultiplesOfTwenty) {
    const struct {
        int length, allocated;
    } cases[] = {{0, 1}, {1, 20}, {19, 20}, {20, 40}, {39, 40}, {40, 60}};
    // The length plus one for the terminator is rounded up: 19 needs 20 and gets 20, while 20
    // needs 21 and gets 40. Empty text is the exception, with room for its terminator only.
    for (const auto &c : cases) {
        str s(std::string(c.length, 'x').c_str());
        EXPECT_EQ(StrInspector::Allocated(s), c.allocated) << c.length;
    }
    str grown;
    for (int i = 0; i < 1000; i++) {
        grown += 'a';
        ASSERT_EQ(StrInspector::Allocated(grown) % 20, 0);
        // Strictly greater, since the terminator needs a place of its own after the last
        // character.
        ASSERT_GT(StrInspector::Allocated(grown), grown.length());
    }
    EXPECT_EQ(grown.length(), 1000);
}

TEST(Str, SubstringConstructor) {
    const str source("abcdef");
    const struct {
        int start, end;
        const char *expected;
    } cases[] = {
        {2, 4, "cd"},
        {2, 99, "cdef"},   // end lowered to the length
        {4, 2, ""},        // a start after the end
        {9, 12, ""},
        {0, 0, ""},
        {-2, 2, "ab"},     // a negative start counts from 0
        {-5, -1, ""},
    };
    for (const auto &c : cases) {
        // The end is exclusive: 2 to 4 takes the characters at 2 and 3. A range that is empty
        // after its limits are adjusted gives "", not an error.
        str sub(source, c.start, c.end);
        EXPECT_STREQ(sub.c_str(), c.expected) << c.start << ".." << c.end;
        EXPECT_EQ(sub.length(), static_cast<int>(strlen(c.expected)));
    }
}

TEST(Str, ConstructorsAndNumberAppends) {
    EXPECT_STREQ(str().c_str(), "");
    EXPECT_STREQ(str(static_cast<const char *>(nullptr)).c_str(), "");
    EXPECT_STREQ(str('q').c_str(), "q");
    EXPECT_STREQ(str(-42).c_str(), "-42");
    EXPECT_STREQ(str(4294967295u).c_str(), "4294967295");
    // The constructor writes a float with three decimals, while the append below writes six.
    EXPECT_STREQ(str(1.5f).c_str(), "1.500");

    str s("v");
    // The pieces are "-7", "8", "1.500000", "true", "false" and "c". A bool is added as a word,
    // not as 1 or 0, and a null pointer adds nothing.
    s += -7;
    s += 8u;
    s += 1.5f;
    s += true;
    s += false;
    s += 'c';
    s += static_cast<const char *>(nullptr);
    s.append(str("!"));
    EXPECT_STREQ(s.c_str(), "v-781.500000truefalsec!");
}

TEST(Str, AppendingItsOwnText) {
    str s("abc");
    s.append(s);
    EXPECT_STREQ(s.c_str(), "abcabc");
    s += s.c_str() + 3;  // grows while the source is its own array
    EXPECT_STREQ(s.c_str(), "abcabcabc");
    // 19 characters and the terminator fill an allocation of 20 exactly. Doubling needs 39, so the
    // buffer must grow while it is also the source.
    str big(std::string(19, 'z').c_str());
    big += big;
    EXPECT_EQ(std::string(big.c_str()), std::string(38, 'z'));
}

TEST(Str, IndexOutsideTheText) {
    str s("abc");
    // A write outside the text must land neither in the text nor in its terminator, so text and
    // length stay as they were.
    s[99] = 'x';
    s[-1] = 'y';
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.length(), 3);
    const str &c = s;
    EXPECT_EQ(c[1], 'b');
    // Index 3 is the terminator itself; the const form gives the same '\0' for positions beyond
    // the text and before it.
    EXPECT_EQ(c[3], '\0');
    EXPECT_EQ(c[99], '\0');
    EXPECT_EQ(c[-1], '\0');
}

TEST(Str, CapLength) {
    const struct {
        int n;
        const char *expected;
    } cases[] = {{2, "ab"}, {6, "abcdef"}, {10, "abcdef"}, {0, ""}, {-1, ""}};
    for (const auto &c : cases) {
        str s("abcdef");
        // The cap only shortens: a limit at or above the length changes nothing, and a negative
        // one acts as 0.
        s.CapLength(c.n);
        EXPECT_STREQ(s.c_str(), c.expected) << c.n;
        EXPECT_EQ(s.length(), static_cast<int>(strlen(c.expected)));
    }
}

TEST(Str, Comparisons) {
    const struct {
        const char *a, *b;
        int icmp, cmp;
    } cases[] = {
        {"abc", "ABD", -1, 1},
        {"ABC", "abc", 0, -1},
        {"b", "A", 1, 1},
        {"[", "a", 1, -1},      // folding to upper case puts '[' after 'A'
        {"\x80", "a", -1, -1},  // bytes compare as signed values
        {"", "", 0, 0},
        {"ab", "abc", -1, -1},
    };
    for (const auto &c : cases) {
        // Results are exactly -1, 0 or 1. "abc" against "ABD" shows both orders: folded, C comes
        // before D and gives -1; raw, 'a' is 97 and 'A' is 65, which gives 1.
        EXPECT_EQ(str::icmp(c.a, c.b), c.icmp) << c.a << " vs " << c.b;
        EXPECT_EQ(str::cmp(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
        // The member forms must agree with the static one, for a plain pointer as well as for a
        // str.
        EXPECT_EQ(str(c.a).icmp(c.b), c.icmp);
        EXPECT_EQ(str(c.a).icmp(str(c.b)), c.icmp);
    }
    EXPECT_EQ(str::icmpn("abcX", "ABCy", 3), 0);
    // The limit of 4 takes in the last pair, X against y, which folds to X before Y. With 3 they
    // are not looked at.
    EXPECT_EQ(str::icmpn("abcX", "ABCy", 4), -1);
    EXPECT_EQ(str::cmpn("abcX", "abcY", 3), 0);
    EXPECT_EQ(str::cmpn("abcX", "abcY", 4), -1);
    EXPECT_EQ(str("Hello").icmpn("HELP", 3), 0);
    EXPECT_EQ(str("Hello").icmpn(str("HELP"), 4), -1);
    EXPECT_EQ(str("Hello").cmpn("Help", 3), 0);
    EXPECT_EQ(str("Hello").cmpn(str("Help"), 4), -1);

    EXPECT_TRUE(str("abc") == "abc");
    EXPECT_FALSE(str("abc") == "ABC");
    // A null pointer equals no text, not even the empty one, although a str built from null is
    // empty.
    EXPECT_FALSE(str("") == static_cast<const char *>(nullptr));
}

TEST(Str, CaseConversionAndSlashes) {
    char text[] = "MiXeD 1";
    // The static forms change the caller's array in place and return that same pointer, so they
    // need writable text.
    EXPECT_EQ(str::tolower(text), text);
    EXPECT_STREQ(text, "mixed 1");
    EXPECT_STREQ(str::toupper(text), "MIXED 1");
    str s("a\\b\\c");
    s.BackSlashesToSlashes();
    EXPECT_STREQ(s.c_str(), "a/b/c");
}

TEST(Str, IsNumeric) {
    const struct {
        const char *text;
        bool numeric;
    } cases[] = {
        {"-1.5", true}, {"42", true}, {"", true}, {"1.2.3", false},
        {"+1", false}, {"12a", false}, {"--1", false}, {".5", true},
    };
    for (const auto &c : cases) {
        // The accepted form is an optional leading minus, digits and at most one dot. Empty text
        // passes as well, so a true result doesn't promise that there is a digit.
        EXPECT_EQ(str::isNumeric(c.text), c.numeric) << c.text;
        EXPECT_EQ(str(c.text).isNumeric(), c.numeric) << c.text;
    }
}

TEST(Str, Concatenation) {
    str a("ab");
    // Each form builds a new str, so the operand a stays "ab" even when it stands on both sides.
    EXPECT_STREQ((a + "cd").c_str(), "abcd");
    EXPECT_STREQ(("cd" + a).c_str(), "cdab");
    EXPECT_STREQ((a + a).c_str(), "abab");
    EXPECT_STREQ(a.c_str(), "ab");
}

TEST(Str, SnprintfStaysInsideItsBuffer) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    // The size 4 includes the terminator: three characters are kept, and the '#' at index 4 shows
    // that nothing was written past the limit.
    str::snprintf(buffer, 4, "%s", "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');

    std::string huge(100000, 'h');
    char small[16];
    // The full output is far longer than the target, and it must be cut to 15 characters and a
    // terminator.
    str::snprintf(small, sizeof small, "%s", huge.c_str());
    EXPECT_EQ(std::string(small), std::string(15, 'h'));
    char self[16] = "xy";
    // The target is also read as both arguments. Writing straight into it would destroy the source
    // of the second %s, so the result has to be formed elsewhere first.
    str::snprintf(self, sizeof self, "%s%s", self, self);
    EXPECT_STREQ(self, "xyxy");
}

}  // namespace
