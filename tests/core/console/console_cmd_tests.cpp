// Command buffer and console commands: line cutting, waits, the tokenizer, the lookup order, the
// alias limit, registration and completion, and the script commands.
#include "core/console/console_testing.h"
#include "support/console_test_helpers.h"

#include <string>
#include <vector>

using namespace console_test;

namespace {

// The handlers in these tests are captureless lambdas, so they cannot write to a local of the test
// and record the stage they stand for here. The vector lives as long as the process, which is why
// SetUp empties it.
std::vector<std::string> &Stages() {
    static std::vector<std::string> stages;
    return stages;
}

// Copies the tokens of the latest split into strings of their own, so that one comparison checks
// both their number and their texts.
std::vector<std::string> CurrentArgs() {
    std::vector<std::string> args;
    for (int i = 0; i < Cmd_ArgCount(); i++) args.push_back(Cmd_ArgAt(i));
    return args;
}

class CmdTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        Stages().clear();
    }
};

TEST_F(CmdTest, ASemicolonInsideQuotesDoesNotEndTheLine) {
    // The quotes keep the semicolon in the text and are then removed by the tokenizer. echo writes
    // a blank after each argument, hence "a;b" followed by a blank. Without quotes the same text
    // is two lines, and "b" is looked up as a command.
    Run("echo \"a;b\"\n");
    EXPECT_EQ(TakePrinted(), "a;b \n");
    Run("echo a;b\n");
    EXPECT_EQ(TakePrinted(), "a \nUnknown command \"b\"\n");
}

TEST_F(CmdTest, LinesEndAtNewlineCarriageReturnOrTheBufferEnd) {
    // Three line ends in one text: a lone carriage return, a newline, and for the last line
    // nothing but the end of the buffer.
    Run("echo one\recho two\necho three");
    EXPECT_EQ(TakePrinted(), "one \ntwo \nthree \n");
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
}

// Line ends and quotes anywhere in long lines: before, across and after every sixteenth byte, and
// in the last bytes of the buffer.
TEST_F(CmdTest, LinesAreCutAtTheFirstUnquotedSemicolonOrLineEndWhereverTheyFall) {
    struct Case {
        const char *text;
        const char *printed;
    };
    // The quote state has to survive block borders. In the second case the opening quote is byte
    // 15, the last of the first sixteen, and the semicolon it protects is byte 18. In the sixth
    // case the quote opens after the first semicolon and never closes, so only the newline ends
    // that line and "f;g" stays one argument.
    const Case cases[] = {
        {"echo \"0123456789abcdef;still quoted\" tail;echo second\n",
         "0123456789abcdef;still quoted tail \nsecond \n"},
        {"echo aaaaaaaaaa\"bb;bbbbbbbbbbbb\"cc;echo after\n", "aaaaaaaaaa bb;bbbbbbbbbbbb cc \nafter \n"},
        // Three quotes before the first ';' leave it quoted, four before the second do not.
        {"echo 0123456789a\"b\"c\"d;e\"f;echo g\n", "0123456789a b c d;e f \ng \n"},
        {"echo 0123456789abcdefghij\recho k", "0123456789abcdefghij \nk \n"},
        {"echo 0123456789\necho 0123456789abcdefghijklmnopqrstu;echo z", "0123456789 \n0123456789abcdefghijklmnopqrstu \nz \n"},
        {"echo abc;echo de\"f;g", "abc \nde f;g \n"},
        {"echo \"0123456789abcdefghijklmnopqrstuvwxyz;never closed", "0123456789abcdefghijklmnopqrstuvwxyz;never closed \n"},
        {";;echo 0123456789abcdef0123456789abcdef;;;echo y;", "0123456789abcdef0123456789abcdef \ny \n"},
    };
    for (const Case &c : cases) {
        Run(c.text);
        EXPECT_EQ(TakePrinted(), c.printed) << c.text;
        // Leading, doubled and trailing semicolons make empty lines, which must be consumed too
        // rather than left in the buffer.
        EXPECT_EQ(Cbuf_HeldBytes(), 0) << c.text;
    }
}

TEST_F(CmdTest, CommentOnlyAndBlankLinesDoNothing) {
    Run("// just a note\n   \n\t\n/* block */\n");
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(CmdTest, WaitWithMillisecondsHoldsTheRestUntilThatMuchBufferTimePassed) {
    Cbuf_AddText("wait 100\necho x\n");
    // This pass runs the wait itself and starts the hold. The next one brings 60 of the 100
    // milliseconds, so nothing may print yet; the last adds 40, and reaching exactly 100 is enough
    // to release the echo.
    Cbuf_Run(0);
    Cbuf_Run(60);
    EXPECT_EQ(TakePrinted(), "");
    Cbuf_Run(40);
    EXPECT_EQ(TakePrinted(), "x \n");
}

TEST_F(CmdTest, PlainWaitDelaysTheRestByOnePass) {
    Cbuf_AddText("echo a;wait;echo b\n");
    Cbuf_Run(0);
    EXPECT_EQ(TakePrinted(), "a \n");
    // A plain wait counts passes and not time: a second pass of 0 milliseconds is enough to
    // release the rest.
    Cbuf_Run(0);
    EXPECT_EQ(TakePrinted(), "b \n");
}

TEST_F(CmdTest, TheTokenizerSplitsArguments) {
    struct Case {
        const char *line;
        std::vector<std::string> args;
    };
    // A quote ends the word before it even without a blank, so a"b"c gives three arguments. An
    // empty pair of quotes is one empty argument, while blanks alone give none. The byte 0xc8
    // separates words like a blank; its literal is split in two because "cd" would otherwise be
    // read as more hex digits.
    const Case cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"say \"unterminated rest", {"say", "unterminated rest"}},
        {"ab\xc8" "cd", {"ab", "cd"}},
        {"x // note", {"x"}},
        {"x//note", {"x"}},
        {"x /* c */ y", {"x", "y"}},
        {"x /* never closed", {"x"}},
        {"a\"b\"c", {"a", "b", "c"}},
        {"\"\"", {""}},
        {"  \t ", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        Cmd_SplitArgs(c.line);
        EXPECT_EQ(CurrentArgs(), c.args) << c.line;
    }
    // A null line leaves no arguments behind from the last case. An index outside the count,
    // negative ones included, gives an empty string and not null, so a handler may compare a
    // missing argument without a check.
    Cmd_SplitArgs(nullptr);
    EXPECT_EQ(Cmd_ArgCount(), 0);
    EXPECT_STREQ(Cmd_ArgAt(-1), "");
    EXPECT_STREQ(Cmd_ArgAt(5), "");
}

TEST_F(CmdTest, ALineKeepsItsFirst256Arguments) {
    std::string line;
    // 300 one-letter arguments are 44 more than the limit of 256; the surplus is dropped without
    // an error.
    for (int i = 0; i < 300; i++) line += "a ";
    Cmd_SplitArgs(line.c_str());
    EXPECT_EQ(Cmd_ArgCount(), MAX_STRING_TOKENS);
}

TEST_F(CmdTest, OverlongArgumentsAreCutToTheArgumentBuffer) {
    // All arguments share one buffer, so a long one takes room from those behind it: of the 3000
    // characters 1275 are kept, and "tail" gets no entry at all, not even an empty one.
    std::string line = "cmd " + std::string(3000, 'x') + " tail";
    Cmd_SplitArgs(line.c_str());
    ASSERT_GE(Cmd_ArgCount(), 2);
    EXPECT_EQ(std::string(Cmd_ArgAt(0)), "cmd");
    // The buffer holds 1280 bytes: "cmd" and its terminator, then the cut argument.
    EXPECT_EQ(std::strlen(Cmd_ArgAt(1)), 1280u - 4u - 1u);
    EXPECT_EQ(Cmd_ArgCount(), 2) << "nothing more fits behind a full buffer";
}

TEST_F(CmdTest, JoinedArgumentsAreBoundedTo1023Characters) {
    // The joined text is rebuilt from the tokens with single blanks, so the double blank before
    // "c" is lost.
    Cmd_SplitArgs("say a b  c");
    EXPECT_STREQ(Cmd_JoinedArgs(), "a b c");
    std::string line = "say";
    // 200 words of six letters with a blank between them would be 1399 characters, well over the
    // limit.
    for (int i = 0; i < 200; i++) line += " abcdef";
    Cmd_SplitArgs(line.c_str());
    EXPECT_EQ(std::strlen(Cmd_JoinedArgs()), 1023u);
}

TEST_F(CmdTest, TheLookupOrderIsCommandAliasCvarClientGameGameModuleServer) {
    // A module's handler returns true to claim the line, which ends the lookup, and false to pass
    // it on. Each handler logs its visit before it answers, so the log shows the stages that
    // declined as well as the one that accepted.
    clientSeam.CGameConsoleCommand = [] {
        Stages().push_back("cgame");
        return std::string(Cmd_ArgAt(0)) == "cgcmd";
    };
    serverSeam.GameConsoleCommand = [] {
        Stages().push_back("game");
        return std::string(Cmd_ArgAt(0)) == "gamecmd";
    };
    clientSeam.PassCommandToServer = [] { Stages().push_back(std::string("server:") + Cmd_ArgAt(0)); };
    // Each name is defined at two neighbouring stages, "both" as command and alias and "onlyalias"
    // as alias and variable, so a swapped order would show in the log or in the printed text.
    Cmd_AddCommand("both", [] { Stages().push_back("command"); });
    Cmd_SetAlias("both", "echo alias\n");
    Cmd_SetAlias("onlyalias", "echo alias\n");
    Cvar_Get("onlyalias", "v", 0);
    Cvar_Get("avar", "v", 0);

    struct Case {
        const char *line;
        bool clientRunning, serverRunning;
        std::vector<std::string> stages;
        const char *printed;
    };
    // A module that is not running is skipped and not asked: with both flags off "cgcmd" goes
    // straight to the server, and with only the server running "gamecmd" never visits the client
    // game. A line nobody claims, such as "nothing", passes both modules and then reaches the
    // server.
    const Case cases[] = {
        {"both", true, true, {"command"}, ""},
        {"ONLYALIAS", true, true, {}, "alias \n"},
        {"avar", true, true, {}, "\"avar\" is:\"v\" default:\"v\"\n"},
        {"cgcmd", true, true, {"cgame"}, ""},
        {"cgcmd", false, false, {"server:cgcmd"}, ""},
        {"gamecmd", true, true, {"cgame", "game"}, ""},
        {"gamecmd", false, true, {"game"}, ""},
        {"nothing", true, true, {"cgame", "game", "server:nothing"}, ""},
    };
    for (const Case &c : cases) {
        Cvar_SetForced("cl_running", c.clientRunning ? "1" : "0");
        Cvar_SetForced("sv_running", c.serverRunning ? "1" : "0");
        Stages().clear();
        // Emptied after the two forced sets and before the run, so that what they may print or log
        // is not taken for the output of this line.
        TakePrinted();
        Run(std::string(c.line) + "\n");
        EXPECT_EQ(Stages(), c.stages) << c.line;
        EXPECT_EQ(TakePrinted(), c.printed) << c.line;
    }
}

TEST_F(CmdTest, ACommandWithoutHandlerPassesTheLineOn) {
    // A null handler registers the name but does not claim the line: the lookup goes on behind the
    // command. With no alias the line ends up unknown; once an alias of the same name exists, it
    // is reached.
    Cmd_AddCommand("passme", nullptr);
    Cmd_AddCommand("passme", nullptr);
    EXPECT_EQ(TakePrinted(), "") << "re-registering without handler is silent";
    Run("passme\n");
    EXPECT_EQ(TakePrinted(), "Unknown command \"passme\"\n");
    Cmd_SetAlias("passme", "echo via alias\n");
    Run("passme\n");
    EXPECT_EQ(TakePrinted(), "via alias \n");
}

TEST_F(CmdTest, RegistrationIsCaseSensitiveButLookupIsNot) {
    static int hits = 0;
    // The counter is static because the handlers cannot capture, so it has to be set back by hand
    // when the test is repeated in one process.
    hits = 0;
    Cmd_AddCommand("hit", [] { hits++; });
    // Adding 100 makes the wrong handler visible: had the second registration replaced the first,
    // the two runs below would give 200 and not 2.
    Cmd_AddCommand("hit", [] { hits += 100; });
    EXPECT_EQ(TakePrinted(), "Cmd_AddCommand: hit already defined\n");
    Run("HIT\nHiT\n");
    EXPECT_EQ(hits, 2);
    Cmd_DropCommand("HIT");
    Run("hit\n");
    EXPECT_EQ(hits, 3) << "drop takes the exact name only";
    Cmd_DropCommand("hit");
    Run("hit\n");
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(TakePrinted(), "Unknown command \"hit\"\n");
}

TEST_F(CmdTest, DroppingOneSpellingKeepsAnotherSpellingReachable) {
    static std::string which;
    Cmd_AddCommand("Mixed", [] { which = "Mixed"; });
    Cmd_AddCommand("mixed", [] { which = "mixed"; });
    // "MIXED" equals neither spelling, so only the place in the list decides which handler runs.
    Run("MIXED\n");
    EXPECT_EQ(which, "mixed") << "the first of the list, newest first";
    Cmd_DropCommand("mixed");
    Run("MIXED\n");
    EXPECT_EQ(which, "Mixed");
}

TEST_F(CmdTest, ASelfRecursiveAliasExpandsFifteenTimesInOnePass) {
    static int expansions = 0;
    expansions = 0;
    Cmd_AddCommand("count", [] { expansions++; });
    // The quotes keep the semicolons from ending the alias command's own line, so all three
    // commands become the body. Each expansion takes one "loop" and queues two, so the queue grows
    // until the limit stops it; without a limit the pass would not end.
    Run("alias loop \"count;loop;loop\"\n");
    Run("loop\n");
    EXPECT_EQ(expansions, 15);
    std::string printed = TakePrinted();
    size_t messages = 0;
    for (size_t at = printed.find("ALIAS_LOOP_COUNT\n"); at != std::string::npos;
         at = printed.find("ALIAS_LOOP_COUNT\n", at + 1))
        messages++;
    // Each of the 15 expansions queued two calls and took one: 16 calls are left, all refused.
    EXPECT_EQ(messages, 16u);
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
}

TEST_F(CmdTest, AVariableThatRunsItselfStopsWithinOnePass) {
    // Running x puts the same text back into the buffer each time, so the buffer neither grows nor
    // empties and only the count can end the pass. The refused text is dropped and not kept for
    // the next pass, as the empty buffer shows.
    Run("set x \"vstr x\"\nvstr x\n");
    EXPECT_EQ(TakePrinted(), "VSTR_LOOP_COUNT\n");
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
    Run("vstr x\n");
    EXPECT_EQ(TakePrinted(), "VSTR_LOOP_COUNT\n") << "the count starts over with each pass";
}

TEST_F(CmdTest, WithoutAClientUnknownCommandsAreReportedAndReleasesDropped) {
    // "-attack" prints nothing, since a release with no one to receive it is dropped. The other
    // two are reported by their first word alone, without the argument "now".
    Run("-attack\n+attack\nfrobnicate now\n");
    EXPECT_EQ(TakePrinted(), "Unknown command \"+attack\"\nUnknown command \"frobnicate\"\n");
}

TEST_F(CmdTest, CompletionListsCommandsThenAliasesWithACaseSensitivePrefix) {
    // The second argument is the index among the matches, and null marks the end, so a caller
    // counts up from 0 until null comes back. An empty prefix matches nothing rather than
    // everything.
    EXPECT_STREQ(Cmd_CompleteName("ex", 0), "exec");
    EXPECT_EQ(Cmd_CompleteName("ex", 1), nullptr);
    EXPECT_EQ(Cmd_CompleteName("EX", 0), nullptr);
    EXPECT_EQ(Cmd_CompleteName("", 0), nullptr);
    Cmd_SetAlias("exalias", "x");
    Cmd_AddCommand("exnew", [] {});
    // The new command stands at the front of the commands. The alias comes last although it was
    // defined before "exnew", because all commands are listed ahead of the aliases.
    EXPECT_STREQ(Cmd_CompleteName("ex", 0), "exnew");
    EXPECT_STREQ(Cmd_CompleteName("ex", 1), "exec");
    EXPECT_STREQ(Cmd_CompleteName("ex", 2), "exalias");
    Run("exec\n");  // a found command moves to the front
    EXPECT_STREQ(Cmd_CompleteName("ex", 0), "exec");
}

TEST_F(CmdTest, CmdlistFiltersByPatternWithoutCase) {
    Cmd_AddCommand("connect", [] {});
    TakePrinted();
    Run("cmdlist c*\n");
    std::string star = TakePrinted();
    // The pattern needs to match only the start of a name and ignores case, so "C" must give the
    // same list as "c*".
    Run("cmdlist C\n");
    EXPECT_EQ(TakePrinted(), star);
    // Newest first, and the running cmdlist has moved to the front.
    EXPECT_EQ(star, "cmdlist\nconnect\ncvar_restart\ncvarlist\n4 commands\n");
    // The full list pins the registration order of the built-in commands as well as their number.
    // Adding, removing or reordering a built-in command means changing this text and the count of
    // 18.
    Run("cmdlist\n");
    EXPECT_EQ(TakePrinted(), "cmdlist\nconnect\nscale\nsubtract\nadd\ncvar_restart\ncvarlist\nreset\nseta\nsetu\n"
                             "sets\nset\ntoggle\nalias\nwait\necho\nvstr\nexec\n18 commands\n");
}

TEST_F(CmdTest, WildcardMatching) {
    struct Case {
        const char *pattern, *name;
        bool caseSensitive, match;
    };
    // A pattern that is used up counts as a match, so "cl" behaves like "cl*". A question mark
    // needs a character to stand for, which is why "cl_running?" fails, while a star may stand for
    // nothing and so matches the empty name.
    const Case cases[] = {
        {"cl", "cl_running", true, true},   {"cl*", "cl_running", true, true}, {"*run", "cl_running", true, true},
        {"c?_r", "cl_running", true, true}, {"CL", "cl_running", true, false}, {"CL", "cl_running", false, true},
        {"*xyz", "cl_running", true, false}, {"cl_running?", "cl_running", true, false},
        {"*", "", true, true},              {"s*a*e", "subtract_scale", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Com_WildcardMatch(c.pattern, c.name, c.caseSensitive), c.match) << c.pattern << " " << c.name;
    }
    EXPECT_EQ(Com_FindSubstring("abcABC", "BC", true), static_cast<const char *>("abcABC") + 4);
    const char *text = "abcABC";
    // Without case the "bc" at offset 1 already matches, ahead of the exact "BC" at offset 4.
    EXPECT_EQ(Com_FindSubstring(text, "BC", false), text + 1);
    EXPECT_EQ(Com_FindSubstring(text, "zz", false), nullptr);
}

TEST_F(CmdTest, ExecReadsTheFileAddsCfgAndInsertsItInFront) {
    MemFiles::Get().files["autoexec.cfg"] = "echo from file\n";
    MemFiles::Get().files["other.txt"] = "echo txt\n";
    // "echo after" is already waiting in the buffer when exec runs. The file's text has to be put
    // in front of it, not behind it, so that a script acts at the place where it was called.
    Run("exec autoexec;echo after\n");
    EXPECT_EQ(TakePrinted(), "execing autoexec\nfrom file \nafter \n");
    Run("exec other.txt\n");
    EXPECT_EQ(TakePrinted(), "execing other.txt\ntxt \n");
    Run("exec missing\n");
    EXPECT_EQ(TakePrinted(), "couldn't exec missing\n");
    // Exactly one argument is accepted: none and two both give the usage line.
    Run("exec\nexec a b\n");
    EXPECT_EQ(TakePrinted(), "exec <filename> : execute a script file\nexec <filename> : execute a script file\n");
}

TEST_F(CmdTest, AScriptThatExecutesItselfStopsWithinOnePass) {
    // No final newline: the inserted text is the same line again, every time.
    MemFiles::Get().files["autoexec.cfg"] = "exec autoexec.cfg";
    // This script prints before it runs itself, and each of its lines ends in a newline, so unlike
    // the first one it leaves text in the buffer at every level.
    MemFiles::Get().files["nested.cfg"] = "echo nested\nexec nested\n";
    Run("exec autoexec.cfg\necho after\n");
    std::string printed = TakePrinted();
    size_t execs = 0;
    for (size_t at = printed.find("execing autoexec.cfg\n"); at != std::string::npos;
         at = printed.find("execing autoexec.cfg\n", at + 1))
        execs++;
    // 256 runs are allowed in one pass; the next one is refused with the loop message.
    EXPECT_EQ(execs, 256u);
    EXPECT_NE(printed.find("EXEC_LOOP_COUNT: couldn't exec autoexec.cfg\n"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 7), "after \n") << "the rest of the buffer runs";
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
    // The count starts over with each pass, and a script nesting itself with a newline stops too.
    Run("exec nested\n");
    printed = TakePrinted();
    EXPECT_NE(printed.find("EXEC_LOOP_COUNT: couldn't exec nested\n"), std::string::npos);
    EXPECT_EQ(printed.rfind("execing nested\nnested \n", 0), 0u);
}

TEST_F(CmdTest, ExecRefusesANameThatWouldHaveToBeCut) {
    // The decoy file has the first 63 of the 64 letters as its name. A loader that silently cut
    // the name would find it and run the wrong script, so the refusal shows that the length is
    // checked before the file is opened.
    std::string longName(64, 'n');
    MemFiles::Get().files[longName.substr(0, 63) + ".cfg"] = "echo wrong file\n";
    Run("exec " + longName + "\n");
    EXPECT_EQ(TakePrinted(), "couldn't exec " + longName + "\n");
}

TEST_F(CmdTest, AScriptLargerThanTheBufferRunsWholeAndInOrder) {
    static std::vector<int> seen;
    seen.clear();
    Cmd_AddCommand("note", [] { seen.push_back(std::atoi(Cmd_ArgAt(1))); });
    std::string script;
    // The numbers grow from one to four digits, which makes 28890 bytes in all, more than three
    // times the buffer. The script can therefore only run by being fed in pieces.
    for (int i = 0; i < 3000; i++) script += "note " + std::to_string(i) + "\n";
    ASSERT_GT(script.size(), 8192u * 2);
    MemFiles::Get().files["big.cfg"] = script;
    // "note -1" waits in the buffer from the start, so every later piece of the file has to be
    // placed ahead of it.
    Run("exec big\nnote -1\n");
    ASSERT_EQ(seen.size(), 3001u);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(seen.back(), -1) << "text after exec runs after the whole file";
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
}

// A line longer than the buffer is refused as an overflowing insert; the lines after it still run,
// whether lines end in '\n' or in a lone '\r'.
TEST_F(CmdTest, ALineLongerThanTheBufferIsRefusedAndTheRestOfTheScriptRuns) {
    static std::vector<int> seen;
    Cmd_AddCommand("note", [] { seen.push_back(std::atoi(Cmd_ArgAt(1))); });
    for (const char *end : {"\n", "\r"}) {
        seen.clear();
        std::string script;
        for (int i = 0; i < 2000; i++) script += "note " + std::to_string(i) + end;
        // This single line of over 9000 bytes cannot fit even into an empty buffer. It stands
        // between 2000 good lines and 10 more, so the count of 2010 shows that it alone was lost,
        // and the one message that it was refused once.
        script += "note " + std::string(9000, '7') + end;
        for (int i = 2000; i < 2010; i++) script += "note " + std::to_string(i) + end;
        MemFiles::Get().files["long.cfg"] = script;
        TakePrinted();
        Run("exec long\n");
        EXPECT_EQ(TakePrinted(), "execing long\nCbuf_InsertText overflowed\n") << "ends " << int(end[0]);
        ASSERT_EQ(seen.size(), 2010u) << "ends " << int(end[0]);
        EXPECT_EQ(seen.back(), 2009);
    }
}

TEST_F(CmdTest, AWaitInsideALargeScriptHoldsItsRest) {
    static std::vector<int> seen;
    seen.clear();
    Cmd_AddCommand("note", [] { seen.push_back(std::atoi(Cmd_ArgAt(1))); });
    std::string script;
    // The wait follows number 1000, so 0 to 1000 run in the first pass, which is 1001 calls. The
    // hold has to cover both the text in the buffer and the part of the file not yet fed; one more
    // pass then runs the other 999.
    for (int i = 0; i < 2000; i++) script += "note " + std::to_string(i) + (i == 1000 ? "\nwait\n" : "\n");
    MemFiles::Get().files["big.cfg"] = script;
    Run("exec big\n");
    EXPECT_EQ(seen.size(), 1001u);
    Cbuf_Run(0);
    EXPECT_EQ(seen.size(), 2000u);
}

TEST_F(CmdTest, VstrRunsAVariableAndEchoJoinsItsArguments) {
    Cvar_Get("greet", "echo hi there", 0);
    Run("vstr greet\n");
    EXPECT_EQ(TakePrinted(), "hi there \n");
    // An unknown variable is passed over in silence; the one usage line comes from the bare vstr.
    Run("vstr nosuchvar\nvstr\n");
    EXPECT_EQ(TakePrinted(), "vstr <variablename> : execute a variable command\n");
    Run("echo\n");
    EXPECT_EQ(TakePrinted(), "\n");
}

TEST_F(CmdTest, AliasCommandListsDefinesAndReplaces) {
    cvarChangedFlags = 0;
    Run("alias greet echo hello world\n");
    // Defining an alias raises the same flag as a change to a saved variable does.
    EXPECT_TRUE(cvarChangedFlags & CVF_SAVED);
    // A name without text defines an empty alias; it does not print the alias of that name.
    Run("alias empty\n");
    Run("alias\n");
    // The stored text ends in a newline of its own, and the listing adds another, hence the blank
    // line after each entry.
    EXPECT_EQ(TakePrinted(), "Current alias commands:\nempty : \n\ngreet : echo hello world\n\n");
    Run("alias greet echo bye\ngreet\n");
    EXPECT_EQ(TakePrinted(), "bye \n");
    Run("alias " + std::string(32, 'a') + " x\n");
    EXPECT_EQ(TakePrinted(), "Alias name is too long\n");
    Cmd_SetAlias(std::string(40, 'b').c_str(), "x");
    EXPECT_EQ(TakePrinted(), "Alias name is too long\n");
}

// Defining matches names exactly; running matches without case and takes the first in list order.
TEST_F(CmdTest, AliasNamesDifferingInCaseAreDistinctAndTheNewestRuns) {
    Run("alias Foo echo one\nalias foo echo two\nFOO\n");
    EXPECT_EQ(TakePrinted(), "two \n");
    Run("alias Foo echo three\nfOo\n");
    EXPECT_EQ(TakePrinted(), "two \n") << "replacing Foo keeps its place behind foo";
    // Reading the text of an alias needs the exact spelling, unlike running it: "FOO" ran above,
    // yet it has no text here.
    EXPECT_STREQ(Cmd_AliasText("Foo"), "echo three\n");
    EXPECT_STREQ(Cmd_AliasText("foo"), "echo two\n");
    EXPECT_EQ(Cmd_AliasText("FOO"), nullptr);
    Run("alias\n");
    EXPECT_EQ(TakePrinted(), "Current alias commands:\nfoo : echo two\n\nFoo : echo three\n\n");
}

TEST_F(CmdTest, AliasTextsAreBoundedTo1023Characters) {
    std::string line = "alias big";
    // 300 words joined by blanks would be 1499 characters. The alias command adds a newline to
    // what it stores and so has room for 1022 characters; the direct call below adds none and
    // keeps 1023.
    for (int i = 0; i < 300; i++) line += " word";
    Run(line + "\n");
    Run("alias\n");
    std::string printed = TakePrinted();
    size_t at = printed.find("big : ");
    ASSERT_NE(at, std::string::npos);
    size_t end = printed.find('\n', at);
    EXPECT_EQ(end - (at + 6), 1022u) << "1022 characters and the newline";
    Cmd_SetAlias("huge", std::string(5000, 'h').c_str());
    Run("alias\n");
    printed = TakePrinted();
    at = printed.find("huge : ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(printed.find('\n', at) - (at + 7), 1023u);
}

TEST_F(CmdTest, TheBufferNeverHoldsMoreThan8191Bytes) {
    std::string full(CMD_BUFFER_SIZE - 1, ' ');
    // A text that does not fit is refused whole. Nothing of it is kept, so no half command can
    // run.
    Cbuf_AddText(std::string(CMD_BUFFER_SIZE, ' ').c_str());
    EXPECT_EQ(TakePrinted(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
    Cbuf_AddText(full.c_str());
    EXPECT_EQ(Cbuf_HeldBytes(), CMD_BUFFER_SIZE - 1);
    Cbuf_AddText("x");
    EXPECT_EQ(TakePrinted(), "Cbuf_AddText: overflow\n");
    // Empties the full buffer before the insert limit is tried.
    Cbuf_Startup();
    // An insert of 8190 characters plus its newline would make 8192 with one byte held.
    Cbuf_AddText("x");
    Cbuf_InsertText(std::string(CMD_BUFFER_SIZE - 2, ' ').c_str());
    EXPECT_EQ(TakePrinted(), "Cbuf_InsertText overflowed\n");
    EXPECT_EQ(Cbuf_HeldBytes(), 1);
    // 8189 characters, the added newline and the one byte already held make 8191, the most the
    // buffer may hold.
    Cbuf_InsertText(std::string(CMD_BUFFER_SIZE - 3, ' ').c_str());
    EXPECT_EQ(Cbuf_HeldBytes(), CMD_BUFFER_SIZE - 1);
    // A line of the whole buffer still runs.
    Cbuf_Run(0);
    EXPECT_EQ(Cbuf_HeldBytes(), 0);
}

TEST_F(CmdTest, ExecuteTextRunsNowInsertsOrAppends) {
    Cbuf_AddText("echo second\n");
    // An insert gets its newline added, so "echo first" does not run into the waiting line.
    // Appended text has to bring its own, as the other two lines do. Text run at once leaves the
    // waiting lines untouched.
    Cbuf_ExecuteText(WHEN_INSERT, "echo first");
    Cbuf_ExecuteText(WHEN_APPEND, "echo third\n");
    Cbuf_ExecuteText(WHEN_NOW, "echo now");
    EXPECT_EQ(TakePrinted(), "now \n");
    Cbuf_Run(0);
    EXPECT_EQ(TakePrinted(), "first \nsecond \nthird \n");
    // An unknown time is a fatal error and not a silent append. FAIL is reached only if nothing
    // was thrown.
    try {
        Cbuf_ExecuteText(7, "x");
        FAIL();
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "Cbuf_ExecuteText: bad exec_when");
    }
}

}  // namespace
