// The tokenizer: character classes, comments, quotes, escapes, limits, line counting and the
// eight error texts, on buffers of exactly their length (nothing may be read past the end).
#include "uilib_test_fixture.h"

#include "uilib/ui_script.h"

#include <memory>

namespace uilib_test {
namespace {

// Feeds short texts to the tokenizer and compares the tokens, line numbers and error texts that
// come back. Attach puts each text in a heap block without a terminator and hands it to script.
// Tokens then drains it line by line, while ErrorOf runs one reading function and returns the
// message it throws. Both helpers work on the shared script and buffer, so each call replaces the
// text attached before it. The last test loads files written through the harness instead.
class ScriptTest : public UiTest {
protected:
    // The tokens the readers' loop would see: lines joined by '/', tokens by '|'.
    std::string Tokens(const std::string &text) {
        Attach(text);
        std::string out;
        // The outer loop may cross line ends and the inner one may not, so each outer pass is one
        // line: "a b\n\n  c" gives "a|b/c", with the blank line leaving no trace.
        while (script.HasMoreTokens(true)) {
            if (!out.empty()) out += "/";
            out += script.NextToken(true);
            while (script.HasMoreTokens(false)) out += std::string("|") + script.NextToken(false);
        }
        return out;
    }
    void Attach(const std::string &text) {
        // An empty text still gets a one-byte block, but the length passed on stays 0, so that
        // byte is not part of the text.
        buffer.reset(new char[text.size() ? text.size() : 1]);
        memcpy(buffer.get(), text.data(), text.size());
        script.ParseBuffer(buffer.get(), static_cast<int>(text.size()), "t.urc");
    }
    // The text of the error fn raises in report mode (empty when none).
    std::string ErrorOf(const std::string &text, const std::function<void()> &fn) {
        Attach(text);
        // Report mode is switched off again on both ways out, because script is reused and a later
        // check expects a drop error instead of a ScriptError.
        script.SetReportErrors(true);
        try {
            fn();
        } catch (const ScriptError &e) {
            script.SetReportErrors(false);
            return e.message;
        }
        script.SetReportErrors(false);
        return "";
    }
    Script script;
    std::unique_ptr<char[]> buffer;
};

TEST_F(ScriptTest, TokensOfTheReadersLoop) {
    struct Case {
        const char *text;
        const char *tokens;
    };
    // A '/' in the expected text is either a line break added by Tokens or a slash inside a token:
    // "a/b" is one token, while "a//b\nc" gives a and c on two lines. The literals with \x80 are
    // split because the hex escape would otherwise take in the b.
    const Case cases[] = {
        {"", ""},
        {"a,b c", "a|b|c"},
        {"a;b", "a"},
        {"a/b", "a/b"},
        {"a//b\nc", "a/c"},
        {"\"x y\" z", "x y|z"},
        {"a\"b", "a\"b"},
        {"a\x80" "b", "a|b"},
        {"\"a\x80" "b\"", "a\x80" "b"},
        {"a\\nb \\\"q \\\\ \\'s \\x", "a\nb|\"q|\\|'s|x"},
        {"\"a\\\"b\" \"\"", "a\"b|"},
        {"a b\n\n  c ; comment\n// whole line\nd", "a|b/c/d"},
        {"\"; not // a comment\"", "; not // a comment"},
        {"x\\", "x\\"},
        {"\x01\x02 a", "a"},
        {"a/b/c//d", "a/b/c"},
        {"a\\,b,c", "a,b|c"},
        {"models/x.tik;c", "models/x.tik"},
    };
    for (const Case &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(ScriptTest, LineCounting) {
    Attach("a ; c\nb");
    EXPECT_STREQ(script.NextToken(true), "a");
    EXPECT_FALSE(script.HasMoreTokens(false));
    EXPECT_EQ(script.CurrentLine(), 1);
    EXPECT_TRUE(script.HasMoreTokens(true));
    EXPECT_EQ(script.CurrentLine(), 2);
    EXPECT_STREQ(script.NextToken(true), "b");
    EXPECT_FALSE(script.HasMoreTokens(true));
    EXPECT_EQ(script.CurrentLine(), 2);
    script.Rewind();
    EXPECT_EQ(script.CurrentLine(), 1);
    EXPECT_STREQ(script.NextToken(true), "a");
    EXPECT_TRUE(script.SkipRestOfLine() == false);
    script.ReleaseBuffer();
    EXPECT_EQ(script.CurrentLine(), 0);
    EXPECT_FALSE(script.HasMoreTokens(true));
}

TEST_F(ScriptTest, TheEightErrors) {
    // 255 characters still pass and 256 fail. An escape counts as the one character it yields: 200
    // + 1 + 52 + 1 = 254 passes, while 200 + 1 + 55 and 255 + 1 both make 256.
    std::string longToken(255, 'x');
    EXPECT_EQ(Tokens(longToken), longToken);
    // The limit holds for a token of plain runs broken by slashes and escapes as well.
    EXPECT_EQ(Tokens(std::string(200, 'x') + "/" + std::string(52, 'y') + "\\n"),
              std::string(200, 'x') + "/" + std::string(52, 'y') + "\n");
    struct Case {
        std::string text;
        std::function<void(Script &)> read;
        const char *message;
    };
    auto first = [](Script &s) { s.NextToken(true); };
    auto second = [](Script &s) {
        s.NextToken(true);
        s.NextToken(false);
    };
    auto quoted = [](Script &s) { s.NextQuotedString(true); };
    const Case cases[] = {
        {std::string(256, 'x'), first, "Token too large on line 1 in file t.urc\n"},
        {std::string(200, 'x') + "/" + std::string(55, 'y'), first, "Token too large on line 1 in file t.urc\n"},
        {std::string(255, 'x') + "\\n", first, "Token too large on line 1 in file t.urc\n"},
        {"\"" + std::string(256, 'y') + "\"", first, "String too large on line 1 in file t.urc\n"},
        {"", first, "End of token file reached prematurely reading t.urc\n"},
        {"a\nb", second, "Line 1 is incomplete in file t.urc\n"},
        {"a ; comment\nb", second, "Line 1 is incomplete in file t.urc\n"},
        {"abc", quoted, "Expecting string on line 1 in file t.urc\n"},
        {"\n\"ab\ncd\"", quoted, "Line 2 is incomplete while reading string in file t.urc\n"},
        {"x\n\"", [](Script &s) { s.NextToken(true), s.NextToken(true); },
         "End of token file reached prematurely while reading string on\nline 2 in file t.urc\n"},
        {"\"abc\\", first, "End of token file reached prematurely while reading string on\nline 1 in file t.urc\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(ErrorOf(c.text, [&] { c.read(script); }), c.message) << c.text;
    // Without report mode the same texts are drop errors through the import table.
    Attach("a\nb");
    script.NextToken(true);
    EXPECT_EQ(DropErrorOf([&] { script.NextToken(false); }),
              "Com_RaiseError 1 \"Line 1 is incomplete in file t.urc\\n\"");
}

TEST_F(ScriptTest, LoadFileOwnsACopyAndReportsMissingFiles) {
    h().WriteFile("ui/a.urc", "one two");
    Script *loaded = new Script;
    loaded->LoadFile("ui/a.urc");
    EXPECT_STREQ(loaded->SourceName(), "ui/a.urc");
    EXPECT_STREQ(loaded->NextToken(true), "one");
    delete loaded;  // frees its copy (LeakSanitizer)
    Script missing;
    missing.SetReportErrors(true);
    try {
        missing.LoadFile("ui/none.urc");
        // Without this line a load that throws nothing would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ScriptError &e) {
        EXPECT_EQ(e.message, "Script::LoadFile : Couldn't load ui/none.urc\n");
    }
    missing.SetReportErrors(false);
    bool dropped = false;
    try {
        missing.LoadFile("ui/none.urc");
    } catch (const AbortFrame &e) {
        dropped = e.severity() == SEVERITY_DROP;
    }
    Com_ResetErrorState();
    EXPECT_TRUE(dropped);
}

}  // namespace
}  // namespace uilib_test
