// Keys and bindings: what each key event queues on the command buffer and hands to the UI, the
// key names, the bind commands and the lines written to the configuration file.
#include "client/client_testing.h"
#include "client_fixture.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "tests/support/mem_files.h"

#include <cstring>
#include <string>
#include <vector>

namespace client_test {
namespace {

// The recorders behind the client's seams are free functions, so what they collect lives at file
// scope. Key events go in through CL_HandleKey; text meant for the command buffer ends in queued
// and calls to the UI end in uiCalls, one string each, so a comparison covers content, number and
// order of calls. SetUp empties both, and Queued() and Ui() empty them again on reading.
std::string queued;
std::string uiCalls;
// The answers the fake UI gives when the client asks; a test sets them before it sends the key.
bool menuActive = false;
bool bindPending = false;

// Adds no separator of its own, so a newline in an expected text was put there by the client.
void Record(const char *text) { queued += text; }
// Each UI call becomes one line with its arguments, which lets a test expect several calls as one
// text.
void UiEscape(const char *menu) { uiCalls += std::string("escape ") + menu + "\n"; }
void UiKey(int key, int time) { uiCalls += "key " + std::to_string(key) + " " + std::to_string(time) + "\n"; }
void UiChar(int c) { uiCalls += "char " + std::to_string(c) + "\n"; }
void UiButtons(int bits) { uiCalls += "buttons " + std::to_string(bits) + "\n"; }
bool UiPending() { return bindPending; }
void UiConsole() { uiCalls += "console\n"; }
bool UiMenu() { return menuActive; }

// Bindings are made by real console commands, while the text a key queues is recorded and not run.
// That is why +forward or screenshot can be bound here without being commands the test has to
// provide.
class KeysTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The resets come before the seams are filled, so the recorders are the last thing written
        // to them.
        CL_ResetKeys();
        CL_ResetInput();
        // Exec("bind ...") depends on these commands being registered.
        CL_RegisterBindCommands();
        clientLinksSeam.QueueKeyText = Record;
        queued.clear();
        uiCalls.clear();
        menuActive = bindPending = false;
        uiClientSeam.HandleEscape = UiEscape;
        uiClientSeam.DeliverKey = UiKey;
        uiClientSeam.DeliverChar = UiChar;
        uiClientSeam.DeliverMouseButtons = UiButtons;
        uiClientSeam.KeyBindPending = UiPending;
        uiClientSeam.ToggleConsole = UiConsole;
        uiClientSeam.MenuActive = UiMenu;
    }
    void TearDown() override {
        // cls and clc are globals that outlast the test, so the connection state and the demo flag
        // are put back before the base fixture takes its own parts down.
        cls.state = CA_OFFLINE;
        clc.demoPlaying = false;
        CL_ResetKeys();
        CL_ResetInput();
        ClientTest::TearDown();
    }
    // Runs console lines through the command buffer, so ';' separates commands.
    void Exec(const std::string &text) {
        // The added newline ends the last command; without it the text would stay open to whatever
        // is added next.
        Cbuf_AddText((text + "\n").c_str());
        Cbuf_Run(0);
    }
    // Everything queued and handed to the UI since the last call.
    std::string Queued() {
        std::string out = queued;
        queued.clear();
        return out;
    }
    std::string Ui() {
        std::string out = uiCalls;
        uiCalls.clear();
        return out;
    }
};

// A negative key is no key: the event loop takes its negation as catcher bits to switch on, so
// {-CATCH_UI, true, 0} opens a menu between two key events.
struct KeyEvent {
    int key;
    bool down;
    int time;
};

// Both results are compared exactly, so an empty queued or ui states that nothing went that way.
struct KeyCase {
    const char *what;
    ConnectionState state;
    int catchers;
    bool bindButtonWaits;
    const char *setup;  // console lines run first
    std::vector<KeyEvent> events;
    const char *queued;
    const char *ui;
};

// Each row sets up bindings, plays its events and compares both outputs. In the first row f is key
// 102, so a press at 5000 gives "+forward 102 5000" and the release at 5100 gives "-forward 102
// 5100". The key and time let the receiver tell two keys on one button apart.
TEST_F(KeysTest, KeyEventsQueueTheirBindingsAndReachTheUiByTheRules) {
    // With ALT held only the alt layer is pressed, but the release goes to both layers, so
    // "-attackright" appears without a press before it. With ALT pressed after f, the release
    // touches the normal layer alone. The numbers in the results are key numbers: F1 is 145, so
    // K_F1 + 1 is 146 and F12 is 156. In the mouse rows, bit 1 is MOUSE1 and bit 2 the button
    // after it, so holding both reads 3.
    const KeyCase cases[] = {
        {"a button binding carries the key and the time", CA_IN_GAME, 0, false, "bind f +forward",
         {{'f', true, 5000}, {'f', false, 5100}}, "+forward 102 5000\n-forward 102 5100\n", ""},
        {"another binding is queued with a newline, its release queues nothing", CA_IN_GAME, 0, false, "bind g say hi",
         {{'g', true, 10}, {'g', false, 20}}, "say hi\n", ""},
        {"key repeats queue the press again", CA_IN_GAME, 0, false, "bind f +forward",
         {{'f', true, 1}, {'f', true, 2}, {'f', false, 3}}, "+forward 102 1\n+forward 102 2\n-forward 102 3\n", ""},
        {"with ALT held the alt binding presses and both layers are released", CA_IN_GAME, 0, false,
         "set cl_altbindings 1; bind f +attackright; altbind f +attackleft",
         {{K_ALT, true, 1}, {'f', true, 7}, {'f', false, 9}, {K_ALT, false, 10}},
         "+attackleft 102 7\n-attackleft 102 9\n-attackright 102 9\n", ""},
        {"with cl_altbindings 0 ALT is an ordinary key", CA_IN_GAME, 0, false,
         "set cl_altbindings 0; bind f +attackright; altbind f +attackleft",
         {{K_ALT, true, 1}, {'f', true, 7}, {'f', false, 9}}, "+attackright 102 7\n-attackright 102 9\n", ""},
        {"with CTRL held the ctrl binding presses", CA_IN_GAME, 0, false,
         "set cl_ctrlbindings 1; bind f +attackright; ctrlbind f +use",
         {{K_CTRL, true, 1}, {'f', true, 7}, {'f', false, 9}}, "+use 102 7\n-use 102 9\n-attackright 102 9\n", ""},
        {"a key pressed before ALT uses its normal binding", CA_IN_GAME, 0, false,
         "set cl_altbindings 1; bind f +attackright; altbind f +attackleft",
         {{'f', true, 7}, {K_ALT, true, 8}, {'f', false, 9}}, "+attackright 102 7\n-attackright 102 9\n", ""},
        {"the UI takes presses while it catches keys", CA_IN_GAME, CATCH_UI, false, "bind a +forward",
         {{'a', true, 40}, {'a', false, 41}}, "-forward 97 41\n", "key 97 40\n"},
        {"F1 to F12 run their bindings while the UI catches keys", CA_IN_GAME, CATCH_UI, false,
         "bind F1 screenshot; bind F12 +use", {{K_F1, true, 1}, {K_F12, true, 2}, {K_F12, false, 3}},
         "screenshot\n+use 156 2\n-use 156 3\n", ""},
        {"offline only F1 to F12 run", CA_OFFLINE, 0, false, "bind F5 toggleconsole; bind a +forward",
         {{K_F1 + 4, true, 1}, {'a', true, 2}}, "toggleconsole\n", ""},
        {"a waiting bind button takes the key", CA_IN_GAME, 0, true, "bind F2 screenshot",
         {{K_F1 + 1, true, 3}}, "", "key 146 3\n"},
        {"a button held before a menu opened is released", CA_IN_GAME, 0, false, "bind f +forward",
         {{'f', true, 1}, {-CATCH_UI, true, 0}, {'f', false, 2}}, "+forward 102 1\n-forward 102 2\n", ""},
        {"message mode swallows keys; ENTER ends it", CA_IN_GAME, CATCH_MESSAGE, false, "bind a +forward",
         {{'a', true, 1}, {K_ENTER, true, 2}, {'a', true, 3}}, "+forward 97 3\n", ""},
        {"the console keys toggle the console and nothing else", CA_IN_GAME, 0, false, "bind ` +forward",
         {{'`', true, 1}, {'`', false, 2}, {'~', true, 3}}, "", "console\nconsole\n"},
        {"unbound keys from 200 up say so, lower ones do not", CA_IN_GAME, 0, false, "",
         {{K_AUX1, true, 1}, {'q', true, 2}}, "", ""},
        {"a mouse button in UI mouse mode goes to the UI as each press and release", CA_IN_GAME, 0, false,
         "bind MOUSE1 +attackright; +togglemouse", {{K_MOUSE1, true, 1}, {K_MOUSE1, false, 2}}, "",
         "buttons 1\nbuttons 0\n"},
        {"the buttons held are given with each change", CA_IN_GAME, 0, false, "+togglemouse",
         {{K_MOUSE1 + 1, true, 1}, {K_MOUSE1, true, 2}, {K_MOUSE1 + 1, false, 3}, {K_MOUSE1, false, 4}}, "",
         "buttons 2\nbuttons 3\nbuttons 1\nbuttons 0\n"},
        {"a mouse button outside UI mouse mode runs its binding", CA_IN_GAME, 0, false, "bind MOUSE1 +attackright",
         {{K_MOUSE1, true, 1}, {K_MOUSE1, false, 2}}, "+attackright 178 1\n-attackright 178 2\n", ""},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Some rows end with a key still held, such as ALT in the cl_altbindings 0 row, and some
        // turn the UI mouse mode on. Neither may reach the next row.
        CL_ResetKeys();
        CL_ResetInput();
        // Set again after the resets, so the recorder is in place whatever they do to the seam.
        clientLinksSeam.QueueKeyText = Record;
        // This empties the normal layer; the alt and ctrl layers have their own commands.
        // Variables also carry over, so a row that depends on cl_altbindings or cl_ctrlbindings
        // sets it itself.
        Exec("unbindall");
        Exec(c.setup);
        // Anything recorded during the setup is dropped, so the comparison below sees the events
        // alone.
        Queued();
        cls.state = c.state;
        // Events change the catchers, by a menu opening or by ENTER ending the message mode, so
        // each row starts from its own value.
        cls.keyCatchers = c.catchers;
        bindPending = c.bindButtonWaits;
        for (const KeyEvent &e : c.events) {
            // Or-ing keeps the catchers already active. A button pressed before this point must
            // still get its release afterwards, or the player would keep moving behind the menu.
            if (e.key < 0)
                cls.keyCatchers |= -e.key;  // a menu opens
            else
                CL_HandleKey(e.key, e.down, e.time);
        }
        EXPECT_EQ(Queued(), c.queued);
        EXPECT_EQ(Ui(), c.ui);
        bindPending = false;
    }
    // One line for the whole table: AUX1 is key 217 and reports that it is unbound, while q, at
    // 113, stays silent. It also shows that no other row printed a thing.
    EXPECT_EQ(Printed(), "AUX1 is unbound, use controls menu to set.\n");
}

// The press of ESCAPE never runs its binding: the client decides between skipping a cinematic,
// calling the UI and doing nothing. ESCAPE is bound to +forward here to show that no "+forward" is
// queued for the press.
TEST_F(KeysTest, EscapeSkipsCinematicsOpensTheMenuAndDoesNothingWhileConnecting) {
    struct Case {
        const char *what;
        ConnectionState state;
        int stat14;
        bool menu;
        const char *queued;
        const char *ui;
    };
    // A nonzero stats[14] turns the press into skipcinematic, but a menu that is up comes first
    // and gets the key. In the two connecting states neither output gets anything.
    const Case cases[] = {
        {"in the game", CA_IN_GAME, 0, false, "", "escape demomain\n"},
        {"in a cinematic", CA_IN_GAME, 1, false, "skipcinematic\n", ""},
        {"in a cinematic with a menu up", CA_IN_GAME, 1, true, "", "escape demomain\n"},
        {"offline", CA_OFFLINE, 0, false, "", "escape demomain\n"},
        {"connecting", CA_SENDING_CONNECT, 0, false, "", ""},
        {"loading", CA_LOADING_WORLD, 0, false, "", ""},
    };
    Exec("bind ESCAPE +forward");
    int now = 10000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Steps of 5000 ms keep each press more than a second after the one before, so each row
        // tests a first press.
        now += 5000;
        cls.realTime = now;
        cls.state = c.state;
        cls.keyCatchers = 0;
        cl.snap.ps.stats[14] = c.stat14;
        menuActive = c.menu;
        CL_HandleKey(K_ESCAPE, 1, 7);
        EXPECT_EQ(Queued(), c.queued);
        EXPECT_EQ(Ui(), c.ui);
        // The release runs the binding's twin like any other key.
        CL_HandleKey(K_ESCAPE, 0, 8);
        EXPECT_EQ(Queued(), "-forward 27 8\n");
    }

    // A second Escape within a second always reaches the UI, even when connecting; the time of
    // the first stays, so a third 1.5 s after the first is a first press again.
    cls.state = CA_IN_GAME;
    cl.snap.ps.stats[14] = 1;
    menuActive = false;
    // The last press of the table was at 40000, so this one counts as a first press and skips the
    // cinematic.
    cls.realTime = 50000;
    CL_HandleKey(K_ESCAPE, 1, 0);
    cls.state = CA_SENDING_CONNECT;
    // 999 ms after the first press, so still a second one: it reaches the UI although this state
    // ignores a first press.
    cls.realTime = 50999;
    CL_HandleKey(K_ESCAPE, 1, 0);
    cls.state = CA_IN_GAME;
    // 1500 ms after the first press but just 501 ms after the second. If the second had restarted
    // the interval, this press would go to the UI and not skip the cinematic.
    cls.realTime = 51500;
    CL_HandleKey(K_ESCAPE, 1, 0);
    EXPECT_EQ(Queued(), "skipcinematic\nskipcinematic\n");
    EXPECT_EQ(Ui(), "escape demomain\n");
}

// Which key ends the playback depends on its number: F3 is 147 and leaves it alone, while a, at
// 97, ends it. The press that ends it empties nextdemo and calls the UI as ESCAPE does.
TEST_F(KeysTest, AKeyDuringDemoPlaybackEndsItLikeEscape) {
    // The inner quotes keep "demo two" one argument, so the variable holds both words.
    Exec("set nextdemo \"demo two\"");
    Exec("bind a +forward");
    cls.state = CA_IN_GAME;
    cls.keyCatchers = 0;
    cls.realTime = 9000;
    clc.demoPlaying = true;
    CL_HandleKey(K_F1 + 2, 1, 1);  // above 127 and not MOUSE1: an ordinary key
    EXPECT_STREQ(Cvar_Lookup("nextdemo")->string, "demo two");
    CL_HandleKey('a', 1, 1);
    EXPECT_STREQ(Cvar_Lookup("nextdemo")->string, "");
    // The key is used up by ending the playback; its own binding, +forward, does not run.
    EXPECT_EQ(Queued(), "");
    EXPECT_EQ(Ui(), "escape demomain\n");
}

// Five characters are sent and one arrives, so the single expected line also proves the four
// refusals.
TEST_F(KeysTest, CharactersReachTheUiOnlyWhileItCatchesKeysWithoutTheConsole) {
    cls.keyCatchers = CATCH_UI;
    CL_HandleChar('a');
    // The two characters of the console keys are held back even while the UI catches keys;
    // otherwise toggling the console would type them into a text field.
    CL_HandleChar('`');
    CL_HandleChar('~');
    // The UI bit is still set, so it is the console bit alone that stops the b.
    cls.keyCatchers = CATCH_UI | CATCH_CONSOLE;
    CL_HandleChar('b');
    cls.keyCatchers = 0;
    CL_HandleChar('c');
    EXPECT_EQ(Ui(), "char 97\n");
}

// Releases come in ascending key order, f (102) before g (103), and for g the alt binding is
// released before the normal one. ALT is held too but has no binding, so it adds no line.
TEST_F(KeysTest, ReleaseAllKeysLetsGoOfEveryHeldKeyWithTimeZero) {
    Exec("bind f +forward; bind g +back; set cl_altbindings 1; altbind g +use");
    cls.state = CA_IN_GAME;
    cls.keyCatchers = 0;
    CL_HandleKey(K_ALT, 1, 1);
    CL_HandleKey('f', 1, 2);
    // Pressed with ALT held, so this queues +use; the normal binding +back is not pressed but
    // still gets its release below.
    CL_HandleKey('g', 1, 3);
    EXPECT_EQ(CL_KeysDownCount(), 3);
    // Drops the presses, leaving just the releases to compare.
    Queued();
    CL_ReleaseAllKeys();
    // The time is 0 because no key event stands behind these releases.
    EXPECT_EQ(Queued(), "-forward 102 0\n-use 103 0\n-back 103 0\n");
    EXPECT_EQ(CL_KeysDownCount(), 0);
    EXPECT_FALSE(CL_KeyIsDown('f'));
    // The alt marks are gone: a new press of g uses the normal layer (ALT is up now).
    CL_HandleKey('g', 1, 4);
    EXPECT_EQ(Queued(), "+back 103 4\n");
}

// CL_RunKeyBinding runs a press directly: it looks at the offline state but not at the catchers,
// and it queues no release. f gets the key and time form, g the plain command with a newline.
TEST_F(KeysTest, RunKeyBindingPressesTheNormalBindingOutsideTheOfflineState) {
    Exec("bind f +forward; bind g invnext");
    cls.state = CA_OFFLINE;
    CL_RunKeyBinding('f', 5);
    EXPECT_EQ(Queued(), "");
    cls.state = CA_IN_GAME;
    cls.keyCatchers = CATCH_UI;  // whatever catches keys
    CL_RunKeyBinding('f', 5);
    CL_RunKeyBinding('g', 6);
    // JOY1 is 185, so this is key 205, JOY21. It lies at or above 200, so being unbound is
    // reported.
    CL_RunKeyBinding(K_JOY1 + 20, 7);
    EXPECT_EQ(Queued(), "+forward 102 5\ninvnext\n");
    EXPECT_EQ(Printed(), "JOY21 is unbound, use controls menu to set.\n");
}

// Valid keys run from 0 to 255. Numbers on both sides of the range go through each entry point
// that takes a key, and afterwards there may be no output, no held key and no binding.
TEST_F(KeysTest, KeyNumbersOutsideTheTableAreIgnoredEverywhere) {
    cls.state = CA_IN_GAME;
    cls.keyCatchers = 0;
    // -1 is what the name lookup returns for an unknown name, so it can easily come in from a
    // caller; 256 is the first number past the end.
    for (int key : {-1, 256, 1000, -300}) {
        SCOPED_TRACE(key);
        CL_HandleKey(key, 1, 1);
        CL_HandleKey(key, 0, 2);
        CL_RunKeyBinding(key, 3);
        CL_BindKey(key, "quit");
        CL_AltBindKey(key, "quit");
        CL_CtrlBindKey(key, "quit");
        EXPECT_FALSE(CL_KeyIsDown(key));
    }
    // The two sides differ: 256 reads as unbound with a null pointer, -1 as an empty text. A
    // caller has to be ready for both.
    EXPECT_EQ(CL_KeyBinding(256), nullptr);
    EXPECT_STREQ(CL_KeyBinding(-1), "");
    EXPECT_EQ(CL_KeysDownCount(), 0);
    EXPECT_EQ(Queued(), "");
    EXPECT_EQ(Printed(), "");
    // Empty lists in all three layers show that no refused number landed on some valid key.
    Exec("bindlist; altbindlist; ctrlbindlist");
    EXPECT_EQ(Printed(), "");
}

TEST_F(KeysTest, KeyNamesConvertBothWays) {
    // The hexadecimal form needs exactly two digits, and a character that is no lowercase digit
    // counts as zero: "0x1B" is 1 * 16 + 0 = 16, "0xzz" is 0, and "0xa" is no key at all. Longer
    // names ignore case, but a single character stands for itself, so "a" and "A" are different
    // keys.
    const std::pair<const char *, int> toNumber[] = {
        {"0x1b", 27}, {"0x1B", 16}, {"0xzz", 0},  {"0xa", -1},       {"0x22", 34},   {"a", 'a'},
        {"A", 'A'},   {";", ';'},   {"SEMICOLON", 59}, {"semicolon", 59}, {"F1", 145}, {"mouse1", 178},
        {"KP_EQUALS", 177}, {"PAUSE", 131}, {"JOY32", 216}, {"AUX16", 232}, {"", -1}, {"nosuchkey", -1},
    };
    for (const auto &[name, key] : toNumber)
        EXPECT_EQ(CL_KeyNumberForName(name), key) << name;
    EXPECT_EQ(CL_KeyNumberForName(nullptr), -1);

    // Printable characters name themselves, with exceptions that matter in a configuration file:
    // ';' would end the command and '"' would end a quoted text, so they become SEMICOLON and
    // 0x22. Keys without a name get two hexadecimal digits. -1 has a text of its own, apart from
    // other numbers out of range.
    const std::pair<int, const char *> toName[] = {
        {-1, "<KEY NOT FOUND>"}, {256, "<OUT OF RANGE>"}, {-2, "<OUT OF RANGE>"}, {32, "SPACE"},
        {59, "SEMICOLON"}, {34, "0x22"}, {'!', "!"}, {'a', "a"}, {'~', "~"}, {27, "ESCAPE"},
        {1, "0x01"}, {183, "MWHEELDOWN"}, {200, "JOY16"}, {255, "0xff"},
    };
    for (const auto &[key, name] : toName)
        EXPECT_STREQ(CL_KeyNameForNumber(key), name) << key;

    // Every key's name reads back as the key.
    for (int key = 0; key < MAX_KEYS; ++key) {
        // Saving depends on this round trip: the file holds names, and reading it turns them back
        // into numbers. For example, 200 gives JOY16, which must give 200 again.
        std::string name = CL_KeyNameForNumber(key);
        EXPECT_EQ(CL_KeyNumberForName(name.c_str()), key) << name;
    }
}

TEST_F(KeysTest, BindCommandsPrintTheirTexts) {
    // The rows build on each other and must stay in this order: "bind f" is unbound at first and
    // shows a text after the row that binds it. Runs of spaces shrink to one because the text is
    // joined from split arguments. A query repeats the name as typed ("space"), while the lists
    // use the table's own (SPACE). After unbindall the alt layer is still there until its key is
    // unbound.
    const std::pair<const char *, const char *> cases[] = {
        {"bind", "bind <key> [command] : attach a command to a key\n"},
        {"altbind", "altbind <key> [command] : attach a command to a key\n"},
        {"ctrlbind", "ctrlbind <key> [command] : attach a command to a key\n"},
        {"unbind", "unbind <key> : remove commands from a key\n"},
        {"unbind f g", "unbind <key> : remove commands from a key\n"},
        {"unaltbind", "unaltbind <key> : remove commands from a key\n"},
        {"unctrlbind", "unctrlbind <key> : remove commands from a key\n"},
        {"bind nokey +forward", "\"nokey\" isn't a valid key\n"},
        {"unbind nokey", "\"nokey\" isn't a valid key\n"},
        {"bind f", "\"f\" is not bound\n"},
        {"bind f say   hello    there", ""},
        {"bind f", "\"f\" = \"say hello there\"\n"},
        {"altbind SPACE +moveup", ""},
        {"altbind space", "\"space\" = \"+moveup\"\n"},
        {"ctrlbind 0x22 +use", ""},
        {"bindlist", "f \"say hello there\"\n"},
        {"altbindlist", "SPACE \"+moveup\"\n"},
        {"ctrlbindlist", "0x22 \"+use\"\n"},
        {"unbindall", ""},
        {"bindlist", ""},
        {"altbindlist", "SPACE \"+moveup\"\n"},
        {"unaltbind SPACE", ""},
        {"altbindlist", ""},
    };
    for (const auto &[line, text] : cases) {
        Exec(line);
        // Reading the output also clears it, so each line is compared with its own text.
        EXPECT_EQ(Printed(), text) << line;
    }
}

TEST_F(KeysTest, BindingMarksTheConfigurationChangedAndRefusesOverlongTexts) {
    // Cleared first, so the saved bit seen below can come only from the binding.
    cvarChangedFlags = 0;
    CL_BindKey('x', "+forward");
    EXPECT_TRUE(cvarChangedFlags & CVF_SAVED);

    cvarChangedFlags = 0;
    // The limit itself is accepted; one character more is refused as a whole, not cut short, and
    // the earlier binding stays.
    std::string longest(MAX_BINDING_TEXT, 'a');
    CL_BindKey('y', longest.c_str());
    EXPECT_EQ(CL_KeyBinding('y'), longest);
    CL_BindKey('y', (longest + "b").c_str());
    EXPECT_EQ(CL_KeyBinding('y'), longest);
    EXPECT_EQ(Printed(), "binding for y is longer than 1023 characters and is refused\n");
    // Through the command, where the joined arguments make the text.
    Exec("bind z " + std::string(600, 'c') + " " + std::string(600, 'd'));
    // The joined text has 600 + 1 + 600 = 1201 characters. z had no binding before, so the refusal
    // leaves it unbound.
    EXPECT_EQ(CL_KeyBinding('z'), nullptr);
    EXPECT_EQ(Printed(), "binding for z is longer than 1023 characters and is refused\n");
}

TEST_F(KeysTest, LookupsForTheUiFindTheLowestKeysOfACommand) {
    // The upper-case command on UPARROW checks that commands are compared without regard to case.
    Exec("bind w +forward; bind UPARROW +FORWARD; bind x +back");
    EXPECT_STREQ(CL_KeyNameForCommand("+forward"), "w");
    EXPECT_STREQ(CL_KeyNameForCommand("+attackleft"), "Unknown Command");
    // Two results are filled, lowest key first: w is 119 and comes before UPARROW.
    int first = 0, second = 0;
    CL_KeysForCommand("+Forward", &first, &second);
    EXPECT_EQ(first, 'w');
    EXPECT_EQ(second, K_UPARROW);
    CL_KeysForCommand("+back", &first, &second);
    EXPECT_EQ(first, 'x');
    // second still held K_UPARROW from the call before, so this shows that a missing key is
    // written as -1 and not left alone.
    EXPECT_EQ(second, -1);
    CL_KeysForCommand("+use", &first, &second);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
}

// The file is written, compared as text, run as a script and compared again through the three
// lists.
TEST_F(KeysTest, SavedBindingsReadBackIntoAllThreeLayers) {
    // Puts the files in memory behind the console's file seam; the last line of the test puts the
    // seam back.
    test_support::MemFiles::Install();
    // Keys are given by number and by name; the file uses the table's name for each, so 0x1b is
    // saved as ESCAPE.
    Exec("bind 0x1b togglemenu; bind SEMICOLON +forward; bind F1 \"say two words\"; bind MOUSE1 +attackright");
    Exec("altbind SPACE +moveup; ctrlbind 0x22 +use; altbind MOUSE1 +attackleft");
    // Bound directly, because on a console line the quotes would mark an argument and not become
    // part of the text.
    CL_BindKey('k', "say \"quoted\"");
    int f = consoleFilesSeam.OpenWrite("keys.cfg");
    CL_SaveBindings(f);
    consoleFilesSeam.Close(f);
    // The keys come in ascending order, 27, 32, 34, 59, 145, 178, and on MOUSE1 the normal layer
    // comes before the alt layer. The leading unbindall makes the file replace the normal bindings
    // already there.
    EXPECT_EQ(test_support::MemFiles::Get().files["keys.cfg"],
              "unbindall\n"
              "bind ESCAPE \"togglemenu\"\n"
              "altbind SPACE \"+moveup\"\n"
              "ctrlbind 0x22 \"+use\"\n"
              "bind SEMICOLON \"+forward\"\n"
              "bind F1 \"say two words\"\n"
              "bind MOUSE1 \"+attackright\"\n"
              "altbind MOUSE1 \"+attackleft\"\n");
    // A text with a quote cannot be written inside quotes, so k is left out of the file and
    // reported.
    EXPECT_NE(Printed().find("WARNING: the bind of k holds a double quote"), std::string::npos);

    Exec("bindlist; altbindlist; ctrlbindlist");
    std::string before = Printed();
    CL_ResetKeys();
    // A binding the file does not know, to show that its unbindall takes effect.
    Exec("bind x +back");
    Cbuf_AddText("exec keys.cfg\n");
    Cbuf_Run(0);
    // Drops what running the script printed, so the lists stand alone.
    Printed();
    Exec("bindlist; altbindlist; ctrlbindlist");
    std::string after = Printed();
    // The quoted binding was not saved; everything else came back, and x was unbound.
    std::string expected = before;
    // Cuts the one line of k out of the earlier list; the length is that of the whole line with
    // its newline.
    expected.erase(expected.find("k \"say"), std::strlen("k \"say \"quoted\"\"\n"));
    EXPECT_EQ(after, expected);
    ConsoleFilesSeam_Reset();
}

}  // namespace
}  // namespace client_test
