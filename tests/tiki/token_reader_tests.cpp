// The token reader: words, quoted strings, escapes, comments, line ends, push-back, defines,
// includes and the word length limit.
#include "tiki/tiki_token_reader.h"

#include "tiki_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tiki_test {
namespace {

// Feeds short texts to one token reader and compares the words, line numbers and messages that
// come out. Text reaches the reader through Attach from memory, or through LoadFile from the test
// game directory, which the include tests need as well. The flag passed to the read calls says
// whether they may cross a line end. Where a test expects a report, it looks for it in Take()
// straight after the reads that cause it.
class TokenReaderTest : public TikiTest {
protected:
    void Attach(const std::string &text) {
        // Kept in a member so that the buffer outlives this call, as the reader is used long after
        // it.
        source = text;
        reader.SetBuffer(source.data(), int(source.size()), "test.txt");
    }
    // Every word read across lines until the end of the text.
    std::vector<std::string> AllWords() {
        // Asking HasToken first ends the loop quietly; reading on at the end of the text would
        // print a message.
        std::vector<std::string> words;
        while (reader.HasToken(true)) words.push_back(reader.ReadToken(true));
        return words;
    }
    // Declared before the reader, so it is destroyed after it.
    std::string source;
    TikiTokenReader reader;
};

using Words = std::vector<std::string>;

TEST_F(TokenReaderTest, SplitsWordsCommentsAndQuotedStrings) {
    // Some rules the rows pin down: // ends a word even without a space, a quote opens a string
    // only at the start of a word, and an unknown escape such as \q just loses its backslash.
    struct Case {
        const char *text;
        Words words;
    } cases[] = {
        {"one two\n  three\t\tfour", {"one", "two", "three", "four"}},
        {"word//remark\nnext", {"word", "next"}},
        {"a ; rest of line\nb # also\nc", {"a", "b", "c"}},
        {"x /* block\nstill */ after on this line\ny", {"x", "y"}},
        {"p\"q r\" \"quoted words\" s", {"p\"q", "r\"", "quoted words", "s"}},
        {"\"say \\\"hi\\\"\" a\\\\b c\\qd e\\nf", {"say \"hi\"", "a\\b", "cqd", "e\nf"}},
        {"semi;colon", {"semi"}},
    };
    for (const Case &c : cases) {
        // The same reader serves every row, so attaching must also drop what the previous text
        // left behind.
        Attach(c.text);
        EXPECT_EQ(AllWords(), c.words) << c.text;
    }
}

TEST_F(TokenReaderTest, SameLineReadsStopAtTheLineEnd) {
    Attach("first second\nthird");
    EXPECT_STREQ(reader.ReadToken(false), "first");
    EXPECT_TRUE(reader.HasToken(false));
    EXPECT_STREQ(reader.ReadToken(false), "second");
    // Looking for a word on this line must not move past the line end, so the line number stays 1.
    EXPECT_FALSE(reader.HasToken(false));
    EXPECT_EQ(reader.LineNumber(), 1);
    // The line is left to the next crossing read.
    EXPECT_TRUE(reader.HasToken(true));
    EXPECT_STREQ(reader.ReadToken(true), "third");
    EXPECT_EQ(reader.LineNumber(), 2);
    EXPECT_FALSE(reader.HasToken(true));
}

TEST_F(TokenReaderTest, ReadingPastTheLineOrTextReportsIt) {
    Attach("alpha\nbeta");
    reader.ReadToken(false);
    // A same-line read with nothing left on the line reports it but still returns the next line's
    // word; only at the end of the text does a read give an empty one.
    EXPECT_STREQ(reader.ReadToken(false), "beta");
    EXPECT_NE(Take().find("Line 1 is incomplete in file test.txt\n"), std::string::npos);
    EXPECT_STREQ(reader.ReadToken(true), "");
    EXPECT_NE(Take().find("End of token file reached prematurely reading test.txt\n"), std::string::npos);
}

TEST_F(TokenReaderTest, PushBackReturnsTheSameWordAgain) {
    Attach("a b");
    EXPECT_STREQ(reader.ReadToken(true), "a");
    // The word comes back just once: after it is read again, the next read moves on to b.
    reader.PushBack();
    EXPECT_TRUE(reader.HasToken(false));
    EXPECT_STREQ(reader.ReadToken(true), "a");
    EXPECT_STREQ(reader.ReadToken(true), "b");
}

TEST_F(TokenReaderTest, NumbersConvertAsC) {
    Attach("12 -3 2.5 x");
    EXPECT_EQ(reader.ReadInt(true), 12);
    EXPECT_EQ(reader.ReadInt(true), -3);
    EXPECT_FLOAT_EQ(reader.ReadFloat(true), 2.5f);
    // A word that is no number converts to 0 without failing.
    EXPECT_EQ(reader.ReadInt(true), 0);
}

TEST_F(TokenReaderTest, DefinesAreSubstitutedOncePerWord) {
    // Names ignore case, so the second $define is dropped and 32 stays. A double $ gives a single
    // one, an unknown name keeps its $ signs, and the closing $ may be missing at the end of a
    // word.
    Attach("$define SIZE 32\n$define size 99\nbox$SIZE$px a$$b x$UNDEF$y $SIZE$ tail$SIZE");
    EXPECT_EQ(AllWords(), (Words{"box32px", "a$b", "x$UNDEF$y", "32", "tail32"}));
    EXPECT_STREQ(reader.LookupDefine("Size"), "32");  // the first value stays
    EXPECT_EQ(reader.DefineCount(), 1);
}

TEST_F(TokenReaderTest, TheFortyNinthDefineIsRefused) {
    std::string text;
    // Makes N0 to N48. The limit is 48, so N48 is refused, and reading still goes on to the last
    // word.
    for (int i = 0; i < 49; ++i) text += "$define N" + std::to_string(i) + " v\n";
    text += "end";
    Attach(text);
    EXPECT_EQ(AllWords(), Words{"end"});
    EXPECT_EQ(reader.DefineCount(), 48);
    EXPECT_EQ(reader.LookupDefine("N48"), nullptr);
    EXPECT_NE(Take().find("Too many $define in file test.txt\n"), std::string::npos);
}

TEST_F(TokenReaderTest, LongWordsAndStringsAreCutAt255) {
    std::string longWord(300, 'w');
    std::string longString(300, 's');
    // The 300 letters of the word come back as 255 and then 45, so cutting a word splits it in
    // two.
    Attach(longWord + " \"" + longString + "\"");
    std::string first = reader.ReadToken(true);
    EXPECT_EQ(first, std::string(255, 'w'));
    EXPECT_EQ(std::string(reader.ReadToken(true)), std::string(45, 'w'));  // the rest is the next word
    EXPECT_EQ(std::string(reader.ReadToken(true)), std::string(255, 's'));
    std::string printed = Take();
    EXPECT_NE(printed.find("Token too large on line 1 in file test.txt\n"), std::string::npos);
    EXPECT_NE(printed.find("String too large on line 1 in file test.txt\n"), std::string::npos);
}

TEST_F(TokenReaderTest, SubstitutionLongerThanAWordIsCut) {
    std::string value(200, 'v');
    Attach("$define LONG " + value + "\n" + std::string(100, 'a') + "$LONG$");
    std::string word = reader.ReadToken(true);
    EXPECT_EQ(word.size(), 255u);
    // The 100 letters before the name leave room for 155 of the 200 in its value, 255 in all.
    EXPECT_EQ(word, std::string(100, 'a') + std::string(155, 'v'));
}

TEST_F(TokenReaderTest, UnterminatedStringsEndWithWhatWasRead) {
    // The first string is ended by the line end, the second by the end of the text; both return
    // what was read, each with its own message.
    Attach("\"open line\nnext \"never closed");
    EXPECT_STREQ(reader.ReadToken(true), "open line");
    EXPECT_NE(Take().find("Line 1 is incomplete while reading string in file test.txt\n"), std::string::npos);
    EXPECT_STREQ(reader.ReadToken(true), "next");
    EXPECT_STREQ(reader.ReadToken(true), "never closed");
    EXPECT_NE(Take().find("End of token file reached prematurely while reading string on\nline 2 in file test.txt\n"),
              std::string::npos);
}

TEST_F(TokenReaderTest, ReadQuotedWantsAQuote) {
    Attach("bare \"quoted\"");
    EXPECT_STREQ(reader.ReadQuoted(true), "");
    EXPECT_NE(Take().find("Expecting string on line 1 in file test.txt\n"), std::string::npos);
    // The refused read left bare in place, so a plain read has to pass it before the string can be
    // reached.
    reader.ReadToken(true);
    EXPECT_STREQ(reader.ReadQuoted(true), "quoted");
}

TEST_F(TokenReaderTest, RewindClearsDefinesAndStartsAgain) {
    Attach("$define A 1\nx$A$ y");
    EXPECT_STREQ(reader.ReadToken(true), "x1");
    reader.Rewind();
    // The count is 0 until the $define line is read a second time, which is why x$A$ gives x1
    // again below.
    EXPECT_EQ(reader.DefineCount(), 0);
    EXPECT_EQ(reader.LineNumber(), 1);
    EXPECT_STREQ(reader.ReadToken(true), "x1");
    // Skips the y left on the last line, which brings the reader to the end of the text.
    EXPECT_TRUE(reader.SkipToEOL());
    EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TokenReaderTest, IncludesShareDefinesBothWays) {
    // The child uses a name its parent defined, and the parent afterwards uses one the child
    // defined.
    WriteGameFile("inc/child.txt", std::string("c1 $PARENT$\n$define CHILD fromchild\nc2\n"));
    Attach("$define PARENT p\n$include inc/child.txt\nafter $CHILD$");
    EXPECT_EQ(AllWords(), (Words{"c1", "p", "c2", "after", "fromchild"}));
}

TEST_F(TokenReaderTest, MissingFilesAreReported) {
    EXPECT_EQ(reader.LoadFile("nothing/here.txt", false), 0);
    EXPECT_NE(Take().find("Tiki:LoadFile Couldn't load nothing/here.txt\n"), std::string::npos);
    // The second argument silences the message; the return value is 0 either way.
    EXPECT_EQ(reader.LoadFile("nothing/here.txt", true), 0);
    EXPECT_EQ(Take().find("Couldn't load"), std::string::npos);
    // A missing include is passed over, and reading goes on with the line after it.
    Attach("$include nothing/here.txt\nword");
    EXPECT_EQ(AllWords(), Words{"word"});
}

TEST_F(TokenReaderTest, LoadedFilesAreOwnedCopies) {
    WriteGameFile("sound/params.txt", std::string("alias \"value one\" 3\n"));
    ASSERT_EQ(reader.LoadFile("sound/params.txt", false), 1);
    EXPECT_EQ(AllWords(), (Words{"alias", "value one", "3"}));
    EXPECT_STREQ(reader.FileName(), "sound/params.txt");
    // Closing drops the loaded text, so the reader stands at its end.
    reader.Close();
    EXPECT_TRUE(reader.AtEnd());
}

// A file that includes itself stops after sixteen nested readers instead of recursing forever.
TEST_F(TokenReaderTest, IncludeChainsStopAtSixteen) {
    // Each level gives one w before it includes itself again, so counting the w words counts the
    // readers that ran.
    WriteGameFile("loop.txt", std::string("w\n$include loop.txt\n"));
    ASSERT_EQ(reader.LoadFile("loop.txt", false), 1);
    Words words = AllWords();
    // The file itself and sixteen nested copies; the refused directive ends the text.
    EXPECT_EQ(std::count(words.begin(), words.end(), "w"), 17);
    EXPECT_NE(Take().find("Too many nested $include in file loop.txt"), std::string::npos);
}

}  // namespace
}  // namespace tiki_test
