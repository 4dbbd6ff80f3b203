// [Tokenizers] Text_ParseToken, Text_ParseTokenLine and the skipping helpers with their line
// counter.
#include "core/text/text_parse.h"
#include "core/text/text_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token a parser gives until the cursor becomes null (a safety stop ends runaway loops).
template <typename Parse>
std::vector<std::string> AllTokens(const char *text, Parse parse) {
    std::vector<std::string> tokens;
    const char *cursor = text;
    for (int guard = 0; cursor != nullptr && guard < 100; guard++) tokens.push_back(parse(&cursor));
    return tokens;
}

using Tokens = std::vector<std::string>;

TEST(Tokenizers, ParseAnySkipsCommentsAndTheRestOfABlockCommentLine) {
    const struct {
        const char *text;
        Tokens tokens;
    } cases[] = {
        {"a /* c */ b\nd", {"a", "d", ""}},       // the rest of the line after the comment goes
        {"a // x y\nb", {"a", "b", ""}},
        {"one  two\tthree", {"one", "two", "three", ""}},
        {"a\xff" "b", {"a", "b", ""}},            // bytes of 0x80 and above are blanks
        {"", {""}},
        {"   \n ", {""}},
        {"/* never closed", {""}},
        {"x//y", {"x//y", ""}},                   // a comment starts only between tokens
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllTokens(c.text, [](const char **p) { return std::string(Text_ParseAny(p)); }), c.tokens) << c.text;
}

TEST(Tokenizers, ParseTokenWithoutLineBreaksStopsOnTheNewline) {
    const char *text = "a /* c */ b\nd";
    const char *cursor = text;
    EXPECT_STREQ(Text_ParseToken(&cursor, false), "a");
    EXPECT_STREQ(Text_ParseToken(&cursor, false), "");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(*cursor, '\n');
    EXPECT_STREQ(Text_ParseToken(&cursor, false), "");  // still on the newline
    EXPECT_STREQ(Text_ParseToken(&cursor, true), "d");
}

TEST(Tokenizers, QuotedTokens) {
    const struct {
        const char *text;
        Tokens tokens;
    } cases[] = {
        {"\"two words\" next", {"two words", "next", ""}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\"", ""}},
        {"\"line\\nbreak\"", {"line\nbreak", ""}},
        {"\"back\\slash\"", {"back\\slash", ""}},
        {"\"\"", {"", ""}},
        {"\"open to the end", {"open to the end", ""}},  // cursor ends at the end of the text
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllTokens(c.text, [](const char **p) { return std::string(Text_ParseAny(p)); }), c.tokens) << c.text;

    const char *text = "\"open";
    const char *cursor = text;
    Text_ParseAny(&cursor);
    EXPECT_EQ(cursor, text + 5);
}

TEST(Tokenizers, TokenLengthLimits) {
    std::string quoted = "\"" + std::string(2000, 'q') + "\" after";
    std::string fits(TEXT_TOKEN_SIZE - 1, 'w');
    std::string tooLong(TEXT_TOKEN_SIZE, 'w');
    for (auto parse : {+[](const char **p) { return std::string(Text_ParseAny(p)); },
                       +[](const char **p) { return std::string(Text_ParseTokenLine(p, true)); }}) {
        EXPECT_EQ(AllTokens(quoted.c_str(), parse), (Tokens{std::string(1023, 'q'), "after", ""}));
        EXPECT_EQ(AllTokens((fits + " x").c_str(), parse), (Tokens{fits, "x", ""}));
        EXPECT_EQ(AllTokens((tooLong + " x").c_str(), parse), (Tokens{"", "x", ""}));  // the run is skipped
    }
}

TEST(Tokenizers, ParseTokenLineBracesAndEscapes) {
    const struct {
        const char *text;
        Tokens tokens;
    } cases[] = {
        {"word{", {"word", "{", ""}},
        {"a}b", {"a", "}", "b", ""}},
        {"{{}}", {"{", "{", "}", "}", ""}},
        {"a\\nb", {"a\nb", ""}},                    // "\n" inside a word is a newline
        {"\"a\\nb\"", {"a\\nb", ""}},               // quoted tokens have no escapes
        {"\"say \\\"x", {"say \\", "x", ""}},
        {"a /* c */ b\nd", {"a", "b", "d", ""}},    // a block comment ends at its end only
        {"a // c\nb", {"a", "b", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllTokens(c.text, [](const char **p) { return std::string(Text_ParseTokenLine(p, true)); }), c.tokens)
            << c.text;
}

TEST(Tokenizers, ParseTokenLineWithoutLineBreaks) {
    const char *text = "a\n  b";
    const char *cursor = text;
    EXPECT_STREQ(Text_ParseTokenLine(&cursor, false), "a");
    EXPECT_EQ(*cursor, '\n');
    EXPECT_STREQ(Text_ParseTokenLine(&cursor, false), "");
    EXPECT_EQ(cursor, text + 4);  // after the skipped blanks
    EXPECT_STREQ(Text_ParseTokenLine(&cursor, false), "b");
}

TEST(Tokenizers, LineCounting) {
    // A newline that ends a word is counted at once and again by the next call's blank skip.
    Text_ResetLineCount();
    const char *cursor = "a\nb\n";
    const int expected[] = {1, 3, 4};
    for (int lines : expected) {
        Text_ParseTokenLine(&cursor, true);
        EXPECT_EQ(Text_LineCount(), lines);
    }
    EXPECT_EQ(cursor, nullptr);

    Text_ResetLineCount();
    bool crossed = false;
    const char *text = "  \n\t\n x";
    EXPECT_EQ(Text_SkipWhitespace(text, &crossed), text + 6);
    EXPECT_TRUE(crossed);
    EXPECT_EQ(Text_LineCount(), 2);
    crossed = false;
    EXPECT_EQ(Text_SkipWhitespace("  \t", &crossed), nullptr);
    EXPECT_FALSE(crossed);
    const char *high = "\x80x";  // bytes of 0x80 and above are blanks here too
    EXPECT_EQ(Text_SkipWhitespace(high, nullptr), high + 1);
}

TEST(Tokenizers, SkipRestOfLine) {
    Text_ResetLineCount();
    const char *text = "abc def\nnext";
    const char *cursor = text;
    Text_SkipRestOfLine(&cursor);
    EXPECT_STREQ(cursor, "next");
    EXPECT_EQ(Text_LineCount(), 1);
    Text_SkipRestOfLine(&cursor);  // no newline left: stops on the terminator
    EXPECT_EQ(cursor, text + 12);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(Text_LineCount(), 1);
}

TEST(Tokenizers, SkipBracedSection) {
    const struct {
        const char *text;
        const char *next;  // the token after the section, or null when the text ended
    } cases[] = {
        {"{ a { b } c } d", "d"},
        {"{\n map x\n {\n }\n}\nafter", "after"},
        {"{ a { b }", nullptr},
    };
    for (const auto &c : cases) {
        const char *cursor = c.text;
        Text_SkipBracedSection(&cursor);
        if (c.next == nullptr) {
            EXPECT_EQ(cursor, nullptr) << c.text;
        } else {
            EXPECT_STREQ(Text_ParseTokenLine(&cursor, true), c.next) << c.text;
        }
    }
}

TEST(Tokenizers, NullCursorGivesEmptyTokens) {
    const char *cursor = nullptr;
    EXPECT_STREQ(Text_ParseAny(&cursor), "");
    EXPECT_STREQ(Text_ParseTokenLine(&cursor, true), "");
    Text_SkipRestOfLine(&cursor);
    EXPECT_EQ(cursor, nullptr);
}

}  // namespace
