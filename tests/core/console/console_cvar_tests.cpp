// Console variables: creation and adoption, the flag rules of sets, change tracking, the variable
// commands, cvar_restart and the masking of secrets.
#include "support/console_test_helpers.h"

#include "core/console/cvar_reserve.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace console_test;

namespace {

using CvarTest = ConsoleTest;

TEST_F(CvarTest, GetCreatesOnceAndOrsFlags) {
    ConsoleVar *v = Cvar_Get("fov", "90", CVF_SAVED);
    EXPECT_STREQ(v->string, "90");
    EXPECT_STREQ(v->resetString, "90");
    EXPECT_EQ(v->value, 90.0f);
    EXPECT_EQ(v->integer, 90);
    EXPECT_EQ(v->modified, 1);
    // Creation counts as the first change, so the count is 1 before anyone has set the variable,
    // and the tests below expect 2 after one set.
    EXPECT_EQ(v->modificationCount, 1);
    // The name is matched without case and the same record comes back. The new flag is added to
    // the old ones, but the default "100" does not touch the value, so code may ask for a variable
    // as often as it likes.
    EXPECT_EQ(Cvar_Get("FOV", "100", CVF_USERINFO), v);
    EXPECT_EQ(v->flags, CVF_SAVED | CVF_USERINFO);
    EXPECT_STREQ(v->string, "90");
    EXPECT_EQ(Cvar_Lookup("Fov"), v);
    EXPECT_EQ(Cvar_Lookup("nothing"), nullptr);
    // Reading by name a variable that does not exist gives 0 or an empty text, and does not create
    // it.
    EXPECT_EQ(Cvar_FloatValue("nothing"), 0.0f);
    EXPECT_STREQ(Cvar_StringValue("nothing"), "");
}

TEST_F(CvarTest, GetRefusesNullAndRenamesInvalidNames) {
    try {
        Cvar_Get(nullptr, "x", 0);
        FAIL();
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "Cvar_Get: NULL parameter");
    }
    // A bad name is not fatal as a null one is: the caller still receives a usable record, only
    // under a replacement name.
    ConsoleVar *v = Cvar_Get("a;b", "1", 0);
    EXPECT_EQ(TakePrinted(), "invalid cvar name string: a;b\n");
    EXPECT_STREQ(v->name, "BADNAME");
    struct Case {
        const char *name;
        bool valid;
    };
    // A name is written unquoted into the configuration file ("seta <name> ..."): one that would
    // not read back as one word (a blank, a comment start) is invalid too.
    const Case cases[] = {{"ok_name", true}, {"a\\b", false}, {"a\"b", false}, {"a;b", false}, {nullptr, false},
                          {"my var", false}, {"a\tb", false}, {"a//b", false}, {"a/*b", false}, {"", false},
                          {"a/b", true},     {"a*b", true},    {"a\xe9" "b", false}};
    for (const Case &c : cases) EXPECT_EQ(Cvar_IsValidName(c.name), c.valid) << (c.name ? c.name : "null");
    // Code (a module's creation) asking for such a name gets the stand-in, as for any invalid name.
    v = Cvar_Get("my var", "1", CVF_SAVED);
    EXPECT_EQ(TakePrinted(), "invalid cvar name string: my var\n");
    EXPECT_STREQ(v->name, "BADNAME");
    EXPECT_EQ(Cvar_Lookup("my var"), nullptr);
}

TEST_F(CvarTest, AUserMadeVariableKeepsItsValueWhenCodeAdoptsIt) {
    // A set of an unknown name creates the variable and marks it as made by the user, which is
    // what cvar_restart later goes by when it removes variables.
    Run("set sensitivity 7\n");
    ConsoleVar *v = Cvar_Lookup("sensitivity");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & CVF_USER_MADE);
    cvarChangedFlags = 0;
    // Adoption keeps the user's 7, takes the code's 5 as the default and clears the user-made
    // mark, so a restart resets the variable from then on and does not remove it. The saved flag
    // it gains is also reported in the changed flags.
    EXPECT_EQ(Cvar_Get("sensitivity", "5", CVF_SAVED), v);
    EXPECT_STREQ(v->string, "7");
    EXPECT_STREQ(v->resetString, "5");
    EXPECT_FALSE(v->flags & CVF_USER_MADE);
    EXPECT_TRUE(v->flags & CVF_SAVED);
    EXPECT_EQ(cvarChangedFlags, CVF_SAVED);
}

TEST_F(CvarTest, NewDefaultReplacesTheDefaultOnly) {
    ConsoleVar *v = Cvar_Get("name", "player", 0);
    // Value and default have to differ here, or the test could not tell which of them the new
    // default replaced.
    Cvar_SetForced("name", "bob");
    Cvar_Get("name", "newbie", CVF_NEW_DEFAULT);
    EXPECT_STREQ(v->resetString, "newbie");
    EXPECT_STREQ(v->string, "bob");
    Cvar_Get("name", "", CVF_NEW_DEFAULT);
    EXPECT_STREQ(v->resetString, "newbie") << "an empty default replaces nothing";
}

TEST_F(CvarTest, DifferingDefaultsWarnAtDeveloperTwo) {
    // The warning is printed at developer level 2, so the variable has to exist before the second
    // request. The output so far is thrown away to leave the warning alone.
    Cvar_Get("developer", "2", 0);
    Cvar_Get("dup", "1", 0);
    TakePrinted();
    Cvar_Get("dup", "2", 0);
    EXPECT_EQ(TakePrinted(), "Warning: cvar \"dup\" given initial values: \"1\" and \"2\"\n");
}

TEST_F(CvarTest, ALatchedChangeWaitsUntilCodeAsksAgain) {
    ConsoleVar *v = Cvar_Get("r_mode", "3", CVF_LATCHED);
    // Setting the value already in use leaves nothing waiting: no message, and the count stays at
    // 1.
    Run("r_mode 3\n");
    EXPECT_EQ(TakePrinted(), "");
    EXPECT_EQ(v->modificationCount, 1);
    // The 4 is stored beside the current value, and string and integer both stay at 3. The count
    // still goes up to 2, so it tells that a change was asked for and not that it has taken
    // effect.
    Run("r_mode 4\n");
    EXPECT_EQ(TakePrinted(), "r_mode will be changed upon restarting.\n");
    EXPECT_STREQ(v->string, "3");
    EXPECT_EQ(v->integer, 3);
    EXPECT_EQ(v->modificationCount, 2);
    Run("r_mode 4\n");
    EXPECT_EQ(TakePrinted(), "") << "the same waiting value again";
    Run("r_mode\n");
    EXPECT_EQ(TakePrinted(), "\"r_mode\" is:\"3\" default:\"3\"\nlatched: \"4\"\n");
    // Asking for the variable again is what applies the waiting value. Text and number change
    // together and the waiting text is gone, so code that needs a latched value has to ask again
    // at its restart.
    Cvar_Get("r_mode", "3", CVF_LATCHED);
    EXPECT_STREQ(v->string, "4");
    EXPECT_EQ(v->latchedString, nullptr);
    EXPECT_EQ(v->integer, 4);
}

TEST_F(CvarTest, SoundLatchedBehavesAsLatched) {
    ConsoleVar *v = Cvar_Get("s_khz", "22", CVF_SOUND_LATCHED);
    Run("s_khz 44\n");
    EXPECT_EQ(TakePrinted(), "s_khz will be changed upon restarting.\n");
    EXPECT_STREQ(v->string, "22");
    EXPECT_STREQ(v->latchedString, "44");
}

TEST_F(CvarTest, ProtectedVariablesRefuseUserSetsButNotForcedOnes) {
    Cvar_Get("ro", "1", CVF_READONLY);
    Cvar_Get("boot", "1", CVF_STARTUP_ONLY);
    Cvar_Get("god", "0", CVF_CHEAT);
    struct Case {
        const char *line;
        const char *printed;
        const char *name;
        const char *after;
    };
    // The plain form "ro 2" and "set ro 2" obey the same rules. The fourth case shows that the
    // value is compared before the protection is checked. The order of the cases matters: the last
    // one leaves "god" at 1 for the lines after the loop.
    const Case cases[] = {
        {"ro 2\n", "ro is read only.\n", "ro", "1"},
        {"set ro 2\n", "ro is read only.\n", "ro", "1"},
        {"boot 2\n", "boot is write protected.\n", "boot", "1"},
        {"set boot 1\n", "", "boot", "1"},  // the value it holds: nothing is refused
        {"god 1\n", "", "god", "1"},  // cheats starts at 1
    };
    for (const Case &c : cases) {
        Run(c.line);
        EXPECT_EQ(TakePrinted(), c.printed) << c.line;
        EXPECT_STREQ(Cvar_StringValue(c.name), c.after) << c.line;
    }
    // "cheats" is itself read only, so it takes a forced set to turn it off. "god" is 1 at this
    // point, which makes "god 0" a real change and not an equal value that would pass without a
    // message.
    Cvar_SetForced("cheats", "0");
    Run("god 0\n");
    EXPECT_EQ(TakePrinted(), "god is cheat protected.\n");
    EXPECT_STREQ(Cvar_StringValue("god"), "1");
    Cvar_SetForced("ro", "5");
    EXPECT_STREQ(Cvar_StringValue("ro"), "5");
}

TEST_F(CvarTest, ChangedFlagsGatherEverySetIncludingRefusedOnes) {
    Cvar_Get("saved_ro", "1", CVF_SAVED | CVF_READONLY);
    Cvar_Get("info", "1", CVF_SERVERINFO);
    cvarChangedFlags = 0;
    Run("saved_ro 2\n");
    // All the flags of the variable are added, not just the saved one, and this happens before the
    // set is refused. The changed flags may therefore be raised although no value changed.
    EXPECT_EQ(cvarChangedFlags, CVF_SAVED | CVF_READONLY);
    cvarChangedFlags = 0;
    Run("info 1\n");
    EXPECT_EQ(cvarChangedFlags, CVF_SERVERINFO) << "a set that changes nothing still counts";
}

TEST_F(CvarTest, SettingTheSameValueTwiceCountsOneChange) {
    ConsoleVar *v = Cvar_Get("x", "0", 0);
    // Cleared by hand, since creation sets it. The count goes from 1 to 2 with the first set, and
    // the equal second one adds nothing.
    v->modified = 0;
    Run("set x 5\nset x 5\n");
    EXPECT_EQ(v->modificationCount, 2);
    EXPECT_EQ(v->modified, 1);
}

TEST_F(CvarTest, SetJoinsItsArgumentsUpTo254) {
    Run("set motd hello  big world\n");
    EXPECT_STREQ(Cvar_StringValue("motd"), "hello big world");
    std::string line = "set long";
    // 100 words are far more than fit. The cut falls between arguments, never inside one: 50 whole
    // words and the 49 blanks between them make 249 characters.
    for (int i = 0; i < 100; i++) line += " abcd";  // each word counts 5
    Run(line + "\n");
    // 50 words make 250, the 51st would reach 255.
    EXPECT_EQ(std::strlen(Cvar_StringValue("long")), 50u * 5u - 1u);
    EXPECT_EQ(TakePrinted(), "WARNING: the value for long is longer than 252 characters: cut to 249\n");
    Run("set\nset onlyname\n");
    EXPECT_EQ(TakePrinted(), "usage: set <variable> <value>\nusage: set <variable> <value>\n");

    // At the edge: each argument counts its length and one blank, and the argument that brings
    // the count to 254 is the first one left out.
    // Whatever is cut or emptied says so, naming the limit.
    const std::string cut = "WARNING: the value for edge is longer than 252 characters: ";
    // Two arguments of 126 and 125 count 127 + 126 = 253 and fit; 126 and 126 count 254, so the
    // second is left out. A first argument of 253 reaches 254 by itself and leaves the variable
    // empty, which is worded differently depending on whether it stood alone. In that case the
    // short argument behind it is not taken in its place.
    struct Case {
        std::vector<int> lengths;
        std::string expected;
        std::string printed;
    } cases[] = {
        {{126, 125}, std::string(126, 'w') + " " + std::string(125, 'w'), ""},  // 253: both
        {{126, 126}, std::string(126, 'w'), cut + "cut to 126\n"},             // 254: the second stops
        {{252}, std::string(252, 'w'), ""},                                      // one argument, 253
        {{253}, "", cut + "set to \"\"\n"},                                     // one argument, 254
        {{253, 1}, "", cut + "cut to 0\n"},
    };
    for (const Case &c : cases) {
        std::string command = "set edge";
        for (int n : c.lengths) command += " " + std::string(n, 'w');
        // All the cases set the same variable, so a value left over from the case before would
        // show up as a wrong length.
        Run(command + "\n");
        EXPECT_EQ(std::string(Cvar_StringValue("edge")), c.expected) << c.lengths.size() << " " << c.lengths[0];
        EXPECT_EQ(TakePrinted(), c.printed) << c.lengths.size() << " " << c.lengths[0];
    }
}

TEST_F(CvarTest, SetsSetuSetaAddTheirFlags) {
    struct Case {
        const char *cmd;
        int flag;
    };
    const Case cases[] = {{"sets", CVF_SERVERINFO}, {"setu", CVF_USERINFO}, {"seta", CVF_SAVED}};
    for (const Case &c : cases) {
        std::string name = std::string("v_") + c.cmd;
        Run(std::string(c.cmd) + " " + name + " 1\n");
        ConsoleVar *v = Cvar_Lookup(name.c_str());
        ASSERT_NE(v, nullptr) << c.cmd;
        EXPECT_TRUE(v->flags & c.flag) << c.cmd;
        // The usage line names the command that was typed, not plain "set".
        Run(std::string(c.cmd) + " " + name + "\n");
        EXPECT_EQ(TakePrinted(), std::string("usage: ") + c.cmd + " <variable> <value>\n");
    }
}

TEST_F(CvarTest, ToggleResetAndArithmetic) {
    struct Case {
        const char *start;
        const char *line;
        const char *result;
    };
    // toggle takes 0.5 as off and gives 1, but takes 2 as on and gives 0. The arithmetic commands
    // write a whole result without decimals, so 1 + 1 is "2", and any other with six, so 1 + 0.5
    // is "1.500000".
    const Case cases[] = {
        {"0.5", "toggle n", "1"}, {"2", "toggle n", "0"},     {"0", "toggle n", "1"},
        {"1", "add n 0.5", "1.500000"}, {"1", "add n 1", "2"}, {"5", "subtract n 2", "3"},
        {"3", "scale n 1.5", "4.500000"}, {"3", "scale n 2", "6"},
    };
    Cvar_Get("n", "9", 0);
    for (const Case &c : cases) {
        // Every case starts from its own value, so none depends on the result of the one before.
        Cvar_SetForced("n", c.start);
        Run(std::string(c.line) + "\n");
        EXPECT_STREQ(Cvar_StringValue("n"), c.result) << c.start << " " << c.line;
    }
    // reset goes back to the default given at creation, 9, and not to the last starting value.
    Run("reset n\n");
    EXPECT_STREQ(Cvar_StringValue("n"), "9");
    TakePrinted();
    Run("toggle\nreset\nadd n\nsubtract n\nscale n\n");
    EXPECT_EQ(TakePrinted(), "usage: toggle <variable>\nusage: reset <variable>\nusage: add <variable> <amount>\n"
                             "usage: subtract <variable> <amount>\nusage: scale <variable> <amount>\n");
}

// Sums beyond an int are written whole (as "%f"), never cut or converted through an int.
TEST_F(CvarTest, ArithmeticBeyondIntKeepsTheWholeValue) {
    // 3e9 is already past the largest 32-bit int, 2147483647. The third case gives -3e38, which is
    // still within the range of a float. Adding 0 makes the command write the value back, so a
    // faulty conversion shows without any arithmetic.
    const struct {
        const char *start;
        const char *line;
        float value;
    } cases[] = {
        {"3e9", "add n 0", 3e9f}, {"1e35", "add n 0", 1e35f}, {"-1e38", "scale n 3", -3e38f}, {"1e20", "toggle n", 0.0f},
    };
    Cvar_Get("n", "0", 0);
    for (const auto &c : cases) {
        Cvar_SetForced("n", c.start);
        Run(std::string(c.line) + "\n");
        // The number has been through decimal text and back, so it is compared with a float's
        // tolerance and not exactly.
        EXPECT_FLOAT_EQ(Cvar_FloatValue("n"), c.value) << c.start << " " << c.line << " gave " << Cvar_StringValue("n");
    }
    Cvar_SetNumber("n", 1e30f);
    EXPECT_FLOAT_EQ(Cvar_FloatValue("n"), 1e30f);
}

TEST_F(CvarTest, SetNumberWritesIntegersPlainly) {
    // Nothing has created "num" yet, so the call makes the variable as well as setting it.
    Cvar_SetNumber("num", 3.0f);
    EXPECT_STREQ(Cvar_StringValue("num"), "3");
    Cvar_SetNumber("num", 0.25f);
    EXPECT_STREQ(Cvar_StringValue("num"), "0.250000");
}

TEST_F(CvarTest, CvarlistShowsFlagColumnsAndTheTotal) {
    // Between them the two variables carry one flag for each of the seven columns, so every letter
    // is seen once present and once as a blank.
    Cvar_Get("cl_a", "1", CVF_SERVERINFO | CVF_SAVED | CVF_CHEAT);
    Cvar_Get("cl_b", "two", CVF_USERINFO | CVF_READONLY | CVF_STARTUP_ONLY | CVF_LATCHED);
    Cvar_Get("other", "3", 0);
    // The rows are limited to the pattern, newest first, but the total counts the whole table:
    // "cheats" from start-up, the two shown and "other" make 4.
    Run("cvarlist cl\n");
    EXPECT_EQ(TakePrinted(), " URI L  cl_b \"two\"\n"
                             "S   A C cl_a \"1\"\n"
                             "\n4 total cvars\n");
}

TEST_F(CvarTest, SecretsAreMaskedInListingsTracesAndQueries) {
    Cvar_Get("rconPassword", "", 0);
    // Level 2 makes every set print a trace line, which is one of the ways a secret could get out;
    // the query and the list in the same run are the others.
    Cvar_Get("developer", "2", 0);
    TakePrinted();
    Run("set rconPassword hunter2\nset sv_privatePassword letmein\nset password opensesame\n"
        "set net_socksPassword s0ckspass\nrconpassword\ncvarlist *password\n");
    std::string printed = TakePrinted();
    for (const char *secret : {"hunter2", "letmein", "opensesame", "s0ckspass"}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " in:\n" << printed;
    }
    EXPECT_NE(printed.find("Cvar_Set2: rconPassword ********\n"), std::string::npos);
    // The empty default is printed as it is, and only the text that holds something is masked.
    EXPECT_NE(printed.find("\"rconPassword\" is:\"********\" default:\"\"\n"), std::string::npos);
    EXPECT_STREQ(Cvar_StringValue("rconPassword"), "hunter2") << "only printing is masked";
    // Running the secret as a command would print it in the message about an unknown command, so
    // vstr refuses and names only the variable.
    Run("vstr rconPassword\n");
    EXPECT_EQ(TakePrinted(), "vstr: rconPassword is a password and is not run\n");
}

TEST_F(CvarTest, CvarRestartDropsUserMadeVariablesAndResetsTheRest) {
    ConsoleVar *keep = Cvar_Get("kept", "1", CVF_KEEP_ON_RESTART);
    ConsoleVar *plain = Cvar_Get("plain", "1", 0);
    ConsoleVar *ro = Cvar_Get("rovar", "1", CVF_READONLY);
    // All three are moved off their default, so that the restart has something to undo in each of
    // them. The sets are forced because a read only variable would refuse an ordinary one.
    Cvar_SetForced("kept", "2");
    Cvar_SetForced("plain", "2");
    Cvar_SetForced("rovar", "2");
    Run("set mine 5\n");
    ConsoleVar *mine = Cvar_Lookup("mine");
    ASSERT_NE(mine, nullptr);
    Run("cvar_restart\n");
    // Two things keep a value through a restart: the keep flag and being read only. Every other
    // variable made by code goes back to its default.
    EXPECT_STREQ(keep->string, "2");
    EXPECT_STREQ(plain->string, "1");
    EXPECT_STREQ(ro->string, "2");
    EXPECT_EQ(Cvar_Lookup("mine"), nullptr);
    // A holder of the removed variable's pointer reads empty texts, not freed memory.
    EXPECT_STREQ(mine->string, "");
    EXPECT_STREQ(mine->name, "");
    EXPECT_STREQ(mine->resetString, "");
    TakePrinted();
    Run("mine\n");
    EXPECT_EQ(TakePrinted(), "Unknown command \"mine\"\n");
    Z_CheckHeap();
}

TEST_F(CvarTest, TheTableHoldsMaxCvarsEvenAfterARestart) {
    // Cvar_Startup made "cheats"; fill the rest with as many user-made variables as sets may make
    // and code variables, then drop the user-made ones.
    for (int i = 1; i < MAX_CVARS; i++) {
        std::string name = "u" + std::to_string(i);
        // Sets are turned away before the table is full, because its last records are held back
        // for code. Where the set gives nothing the variable is made as code would make it, and so
        // the loop fills the table completely.
        if (!Cvar_Set2(name.c_str(), "1", false)) Cvar_Get(name.c_str(), "1", 0);
    }
    // This removes the user-made variables, yet the next request is still fatal: a removed record
    // is not given out again. An old pointer to it thus never ends up at a different variable.
    Run("cvar_restart\n");
    try {
        Cvar_Get("onemore", "1", 0);
        FAIL();
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "MAX_CVARS");
    }
}

// A configuration that makes more variables than the table holds: past the records kept for the
// game's own code its new variables are refused, with one message naming the limit and the file
// of the line; the rest of the file runs, and code still gets its records.
TEST_F(CvarTest, ScriptsPastTheUserLimitAreRefusedAndNamedWhileCodeKeepsItsRoom) {
    // Made before the script runs, so the script's last line sets an existing variable, which
    // needs no new record and must work even at the limit.
    ConsoleVar *kept = Cvar_Get("kept", "0", 0);
    std::string many, inner;
    for (int i = 0; i < MAX_CVARS; i++) many += "seta many" + std::to_string(i) + " 1\n";
    many += "exec inner\nseta late 1\nset kept 1\n";
    inner = "seta fromInner 1\n";
    MemFiles::Get().files["many.cfg"] = many;  // far larger than the command buffer: fed in pieces
    MemFiles::Get().files["inner.cfg"] = inner;
    int before = 0;
    // Counts what already exists, to work out which variable is the first to be refused. If n
    // exist, "many0" up to "many" with the number limit - n - 1 still fit, and the next one does
    // not.
    for (ConsoleVar *v = Cvar_ListHead(); v; v = v->next) before++;
    TakePrinted();
    Run("exec many.cfg\n");
    const std::string printed = TakePrinted();
    const int userLimit = MAX_CVARS - CVAR_CODE_RESERVE;
    const std::string first = "many" + std::to_string(userLimit - before);
    EXPECT_NE(Cvar_Lookup(("many" + std::to_string(userLimit - before - 1)).c_str()), nullptr);
    EXPECT_EQ(Cvar_Lookup(first.c_str()), nullptr);
    EXPECT_EQ(Cvar_Lookup("fromInner"), nullptr);
    EXPECT_EQ(Cvar_Lookup("late"), nullptr);
    EXPECT_STREQ(kept->string, "1") << "the rest of the file ran";
    // The inner script is run from within the outer one, yet its message has to name the inner
    // file. That shows that the source is tracked for each file and that each gets its own
    // message.
    for (const std::string &source : {std::string("many.cfg"), std::string("inner.cfg")}) {
        const std::string variable = source == "many.cfg" ? first : "fromInner";
        const std::string message = "WARNING: " + source + ": no room for the new variable " + variable +
                                    ": the table holds 1024 console variables and keeps the last " +
                                    std::to_string(CVAR_CODE_RESERVE) + " for the game's own";
        EXPECT_NE(printed.find(message), std::string::npos) << source << "\n" << printed.substr(0, 2000);
    }
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 8) << "one message per file, not per line";
    // A line that comes from no file is reported as coming from the console.
    Run("set typed 1\n");
    EXPECT_NE(TakePrinted().find("WARNING: the console: no room for the new variable typed"), std::string::npos);

    // Code fills the table to the end; the full table is fatal once, and the error's own
    // shutdown asking for another variable gets one rather than a recursive error.
    for (int i = 0; i < CVAR_CODE_RESERVE; i++) Cvar_Get(("code" + std::to_string(i)).c_str(), "1", 0);
    // Scripts filled the table up to the reserve and the loop above used the reserve, so this is
    // the first request past the end.
    try {
        Cvar_Get("onemore", "1", 0);
        FAIL();
    } catch (const FatalError &e) {
        EXPECT_STREQ(e.what(), "MAX_CVARS");
    }
    // The second request after the fatal error has to return a working record with its default in
    // place, since the code that shuts down will read it.
    ConsoleVar *scratch = Cvar_Get("shutdown_var", "5", 0);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->integer, 5);
}

TEST_F(CvarTest, CompletionIgnoresCaseInListOrder) {
    Cvar_Get("r_one", "1", 0);
    Cvar_Get("R_two", "1", 0);
    // The newest variable comes first whatever the case of its name, and the name comes back in
    // its own spelling. Commands differ here: their completion minds the case.
    EXPECT_STREQ(Cvar_CompleteName("r_", 0), "R_two");
    EXPECT_STREQ(Cvar_CompleteName("R_", 1), "r_one");
    EXPECT_EQ(Cvar_CompleteName("r_", 2), nullptr);
    EXPECT_EQ(Cvar_CompleteName("", 0), nullptr);
}

TEST_F(CvarTest, InfoStringsGatherVariablesSharingAFlag) {
    Cvar_Get("sv_hostname", "box", CVF_SERVERINFO);
    Cvar_Get("name", "bob", CVF_USERINFO);
    Cvar_Get("g_gametype", "1", CVF_SERVERINFO);
    // The string follows the list, newest first, so "g_gametype" precedes "sv_hostname" although
    // it was made later. "name" lies between them in the list and is left out for lack of the
    // flag.
    EXPECT_STREQ(Cvar_BuildInfoString(CVF_SERVERINFO), "\\g_gametype\\1\\sv_hostname\\box");
    EXPECT_STREQ(Cvar_BuildInfoString(CVF_USERINFO), "\\name\\bob");
}

TEST_F(CvarTest, ResetCheatVarsPutsCheatVariablesBack) {
    Cvar_Get("god", "0", CVF_CHEAT);
    Cvar_Get("free", "0", 0);
    Cvar_SetForced("god", "1");
    // Changed in the same way but without the cheat flag, to show that the flag decides and not
    // the difference from the default.
    Cvar_SetForced("free", "1");
    Cvar_ResetCheatVars();
    EXPECT_STREQ(Cvar_StringValue("god"), "0");
    EXPECT_STREQ(Cvar_StringValue("free"), "1");
}

TEST_F(CvarTest, CheatsStartsReadOnlySystemInfo) {
    // The test does not create this variable; it is there from start-up, and the cheat tests above
    // rely on it starting at "1".
    ConsoleVar *c = Cvar_Lookup("cheats");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->string, "1");
    EXPECT_EQ(c->flags, CVF_READONLY | CVF_SYSTEMINFO);
}

}  // namespace
