// Keys and bindings: the state of every key, its three bindings (normal, used while ALT is held,
// used while CTRL is held), the road of a key event to the console, the UI or a binding, key
// names, the bind commands and the lines the configuration writer stores.
//
// A binding that starts with '+' is a button command: it is queued with the key number and the
// event time, and its '-' twin is queued when the key goes up, so that a button knows which keys
// hold it and for how long.
#include "client/cl_local.h"

#include "client/client_testing.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Key numbers index keys, altKeys and ctrlKeys, so a number from outside must pass ValidKey first.
// Each binding is a zone copy owned by its slot. It is null until something is bound, and
// unbinding stores an empty text rather than null.
struct KeyState {
    bool down;
    int repeats;  // presses without a release
    char *binding;
};

struct LayerState {
    bool mark;  // pressed while the layer's modifier was held
    char *binding;
};

KeyState keys[MAX_KEYS];
LayerState altKeys[MAX_KEYS];
LayerState ctrlKeys[MAX_KEYS];
bool bypass[MAX_KEYS];  // reaches its binding while the UI catches keys and while offline
// Keys held at the moment, with auto-repeat counted once. CL_BuildMoveCommand reads it through
// CL_KeysDownCount to set button bit 7.
int keysDown;
bool altHeld;
bool ctrlHeld;
// The cls.realTime of an earlier Escape, which means something only while escapeSeen is true.
int lastEscapeTime;
bool escapeSeen;

constexpr int DOUBLE_ESCAPE_MSEC = 1000;
constexpr int UNBOUND_MESSAGE_KEY = 200;  // keys from here up say that they are unbound

bool ValidKey(int key) { return key >= 0 && key < MAX_KEYS; }

int CvarInt(const char *name) {
    ConsoleVar *var = Cvar_Lookup(name);
    return var ? var->integer : 0;
}

// Null and empty both count as unbound, because a slot starts as null and holds an empty text once
// it is unbound.
bool HasText(const char *text) { return text && text[0]; }

bool Offline() { return cls.state <= CA_OFFLINE; }

// The text goes through a seam that CL_ResetKeys points at Cbuf_AddText, so that reset has to come
// before the first key event.
void Queue(const char *text) { clientLinksSeam.QueueKeyText(text); }

// A press of a binding: "+cmd key time\n" for a button, the text and a newline otherwise.
void QueuePress(const char *binding, int key, int time) {
    std::string text = binding;
    if (binding[0] == '+') {
        // Two ints of at most 11 characters, two spaces and the terminator need 25 bytes.
        char numbers[32];
        std::snprintf(numbers, sizeof(numbers), " %i %i", key, time);
        text += numbers;
    }
    text += '\n';
    Queue(text.c_str());
}

// The release twin of a button binding.
void QueueRelease(const char *binding, int key, int time) {
    // Only button bindings have a release; a plain command ran in full on the press.
    if (!binding || binding[0] != '+')
        return;
    char numbers[32];
    std::snprintf(numbers, sizeof(numbers), " %i %i\n", key, time);
    std::string text = "-";
    // The '+' is skipped and '-' takes its place: "+forward" on key 119 released at 5040 becomes
    // "-forward 119 5040". ButtonUp matches the key number with the one ButtonDown stored and
    // takes the held time from the two event times.
    text += binding + 1;
    text += numbers;
    Queue(text.c_str());
}

void PrintUnbound(int key) {
    if (key >= UNBOUND_MESSAGE_KEY)
        Com_Print("%s is unbound, use controls menu to set.\n", CL_KeyNameForNumber(key));
}

// Puts a new copy of text in the slot and frees the old one. The old binding is freed before text
// is copied, so text must not point into it. A null text unbinds, as an empty one does.
void SetBinding(char **slot, int key, const char *text) {
    if (!ValidKey(key))
        return;
    if (!text)
        text = "";
    // The length is checked before the old binding is freed, so a refused text leaves the key
    // bound as it was.
    if (std::strlen(text) > static_cast<size_t>(MAX_BINDING_TEXT)) {
        Com_Print("binding for %s is longer than %i characters and is refused\n", CL_KeyNameForNumber(key),
                  MAX_BINDING_TEXT);
        return;
    }
    if (*slot)
        Z_Free(*slot);
    *slot = Com_DupString(text);
    // Bindings are stored with the configuration, so a change raises the same flag as a saved
    // variable.
    cvarChangedFlags |= CVF_SAVED;
}

void Escape(int time) {
    // A second Escape within a second goes to the UI whatever the state. The time is not renewed
    // here: after presses at 5000 and 5600, one at 6100 is 1100 msec from the first and starts a
    // new pair.
    if (escapeSeen && Msec_Since(time, lastEscapeTime) < DOUBLE_ESCAPE_MSEC) {
        uiClientSeam.HandleEscape("demomain");
        return;
    }
    escapeSeen = true;
    lastEscapeTime = time;
    if (uiClientSeam.MenuActive()) {
        uiClientSeam.HandleEscape("demomain");
        return;
    }
    if (cls.state == CA_IN_GAME && (cl.snap.ps.stats[14] & 1)) {
        Queue("skipcinematic\n");
        return;
    }
    // In the states between offline and in game, a single Escape with no menu open does nothing
    // but start the one second wait for the second.
    if (cls.state <= CA_OFFLINE || cls.state == CA_IN_GAME)
        uiClientSeam.HandleEscape("demomain");
}

void Press(int key, int time) {
    // The UI comes first. The bypass keys pass it by, except while it waits for a key to bind:
    // then it must receive whatever key is pressed.
    if (((cls.keyCatchers & CATCH_UI) && !bypass[key]) || uiClientSeam.KeyBindPending()) {
        uiClientSeam.DeliverKey(key, time);
        return;
    }
    if (cls.keyCatchers & CATCH_MESSAGE) {
        if (key == K_ENTER || key == K_ESCAPE || key == K_KP_ENTER)
            cls.keyCatchers &= ~CATCH_MESSAGE;
        return;
    }
    if (Offline() && !bypass[key])
        return;
    const char *binding = keys[key].binding;
    // A layer counts only if the key was marked and has a text there; otherwise the normal binding
    // runs. With both marks set, ALT wins over CTRL.
    if (HasText(altKeys[key].binding) && altKeys[key].mark)
        binding = altKeys[key].binding;
    else if (HasText(ctrlKeys[key].binding) && ctrlKeys[key].mark)
        binding = ctrlKeys[key].binding;
    if (!HasText(binding)) {
        PrintUnbound(key);
        return;
    }
    QueuePress(binding, key, time);
}

// Goes by the marks, not by altHeld or ctrlHeld, because the modifier may be let go before the
// key: ALT down, key down, ALT up, key up must still release the ALT binding. The normal release
// is queued as well; ButtonUp ignores a key that does not hold its button.
void Release(int key, int time) {
    if (altKeys[key].mark) {
        altKeys[key].mark = false;
        QueueRelease(altKeys[key].binding, key, time);
    }
    if (ctrlKeys[key].mark) {
        ctrlKeys[key].mark = false;
        QueueRelease(ctrlKeys[key].binding, key, time);
    }
    QueueRelease(keys[key].binding, key, time);
}

// [SECTION] commands

using Binder = void (*)(int key, const char *text);

// Serves all three layers: with a key alone it prints the binding found by lookup, with more words
// it hands them to bind.
void BindCommand(const char *usage, Binder bind, const char *(*lookup)(int)) {
    int argc = Cmd_ArgCount();
    if (argc < 2) {
        Com_Print("%s", usage);
        return;
    }
    const char *name = Cmd_ArgAt(1);
    int key = CL_KeyNumberForName(name);
    if (key == -1) {
        Com_Print("\"%s\" isn't a valid key\n", name);
        return;
    }
    if (argc == 2) {
        const char *text = lookup(key);
        if (HasText(text))
            Com_Print("\"%s\" = \"%s\"\n", name, text);
        else
            Com_Print("\"%s\" is not bound\n", name);
        return;
    }
    // The words are joined by single spaces, so a command typed with or without quotes around it
    // gives the same binding.
    std::string text;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            text += ' ';
        text += Cmd_ArgAt(i);
    }
    bind(key, text.c_str());
}

void UnbindCommand(const char *usage, Binder bind) {
    if (Cmd_ArgCount() != 2) {
        Com_Print("%s", usage);
        return;
    }
    int key = CL_KeyNumberForName(Cmd_ArgAt(1));
    if (key == -1) {
        Com_Print("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    bind(key, "");
}

const char *AltBinding(int key) { return ValidKey(key) ? altKeys[key].binding : nullptr; }
const char *CtrlBinding(int key) { return ValidKey(key) ? ctrlKeys[key].binding : nullptr; }

void Bind_f() { BindCommand("bind <key> [command] : attach a command to a key\n", CL_BindKey, CL_KeyBinding); }
void AltBind_f() {
    BindCommand("altbind <key> [command] : attach a command to a key\n", CL_AltBindKey, AltBinding);
}
void CtrlBind_f() {
    BindCommand("ctrlbind <key> [command] : attach a command to a key\n", CL_CtrlBindKey, CtrlBinding);
}
void Unbind_f() { UnbindCommand("unbind <key> : remove commands from a key\n", CL_BindKey); }
void UnaltBind_f() { UnbindCommand("unaltbind <key> : remove commands from a key\n", CL_AltBindKey); }
void UnctrlBind_f() { UnbindCommand("unctrlbind <key> : remove commands from a key\n", CL_CtrlBindKey); }

// Clears the normal bindings only; the ALT and CTRL layers keep theirs.
void Unbindall_f() {
    for (int key = 0; key < MAX_KEYS; ++key)
        if (keys[key].binding)
            CL_BindKey(key, "");
}

void PrintList(const char *(*lookup)(int)) {
    for (int key = 0; key < MAX_KEYS; ++key) {
        const char *text = lookup(key);
        if (HasText(text))
            Com_Print("%s \"%s\"\n", CL_KeyNameForNumber(key), text);
    }
}

void Bindlist_f() { PrintList(CL_KeyBinding); }
void AltBindlist_f() { PrintList(AltBinding); }
void CtrlBindlist_f() { PrintList(CtrlBinding); }

void SaveLine(int fileHandle, const char *command, int key, const char *text) {
    if (!HasText(text))
        return;
    // A double quote or a line break would end the quoted text early and run the rest as
    // commands at the next start.
    if (!Com_IsSafeConfigValue(text)) {
        Com_Print("WARNING: the %s of %s holds a double quote or a line break and is not saved\n", command,
                  CL_KeyNameForNumber(key));
        return;
    }
    Com_WriteConfigLine(fileHandle, "%s %s \"%s\"\n", command, CL_KeyNameForNumber(key), text);
}

}  // namespace

// [SECTION] names

int CL_KeyNumberForName(const char *name) {
    if (!name || !name[0])
        return -1;
    if (!name[1])
        return static_cast<unsigned char>(name[0]);
    // The form CL_KeyNameForNumber writes for keys without a name: "0x3b" gives 3 * 16 + 11 = 59.
    if (name[0] == '0' && name[1] == 'x' && std::strlen(name) == 4) {
        auto digit = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        int high = digit(name[2]);
        int low = digit(name[3]);
        return (high < 0 ? 0 : high * 16) + (low < 0 ? 0 : low);
    }
    for (int i = 0; i < keyNameCount; ++i)
        if (K_strcasecmp(name, keyNames[i].name) == 0)
            return keyNames[i].key;
    return -1;
}

// The result may lie in a static buffer that the next call overwrites, so use or copy it before
// asking for another name.
const char *CL_KeyNameForNumber(int key) {
    static char text[8];
    if (key == -1)
        return "<KEY NOT FOUND>";
    if (!ValidKey(key))
        return "<OUT OF RANGE>";
    // Space, the double quote and the semicolon are left out, since they would not survive as a
    // bare word in a command line. They get a table name or a hex form instead.
    if (key == '!' || (key >= '#' && key <= ':') || (key >= '<' && key <= '~')) {
        text[0] = static_cast<char>(key);
        text[1] = 0;
        return text;
    }
    for (int i = 0; i < keyNameCount; ++i)
        if (keyNames[i].key == key)
            return keyNames[i].name;
    std::snprintf(text, sizeof(text), "0x%02x", key);
    return text;
}

// [SECTION] bindings

void CL_BindKey(int key, const char *text) {
    if (ValidKey(key))
        SetBinding(&keys[key].binding, key, text);
}

void CL_AltBindKey(int key, const char *text) {
    if (ValidKey(key))
        SetBinding(&altKeys[key].binding, key, text);
}

void CL_CtrlBindKey(int key, const char *text) {
    if (ValidKey(key))
        SetBinding(&ctrlKeys[key].binding, key, text);
}

const char *CL_KeyBinding(int key) {
    if (key == -1)
        return "";
    if (!ValidKey(key))
        return nullptr;
    return keys[key].binding;
}

// Compares the whole text of the normal bindings, ignoring case, and gives the lowest key number
// that matches.
const char *CL_KeyNameForCommand(const char *command) {
    for (int key = 0; key < MAX_KEYS; ++key)
        if (keys[key].binding && K_strcasecmp(keys[key].binding, command) == 0)
            return CL_KeyNameForNumber(key);
    return "Unknown Command";
}

// Gives the two lowest keys with this normal binding, and -1 for each one missing. The loop stops
// at two, which keeps found within bounds.
void CL_KeysForCommand(const char *command, int *first, int *second) {
    int found[2] = {-1, -1};
    int count = 0;
    for (int key = 0; key < MAX_KEYS && count < 2; ++key)
        if (keys[key].binding && K_strcasecmp(keys[key].binding, command) == 0)
            found[count++] = key;
    if (first)
        *first = found[0];
    if (second)
        *second = found[1];
}

int CL_KeyIsDown(int key) { return ValidKey(key) && keys[key].down; }

int CL_KeysDownCount() { return keysDown; }

void CL_SaveBindings(int fileHandle) {
    // Written first, so that when the file is run, a normal binding already present does not
    // outlive a key that has no line below.
    Com_WriteConfigLine(fileHandle, "unbindall\n");
    for (int key = 0; key < MAX_KEYS; ++key) {
        SaveLine(fileHandle, "bind", key, keys[key].binding);
        SaveLine(fileHandle, "altbind", key, altKeys[key].binding);
        SaveLine(fileHandle, "ctrlbind", key, ctrlKeys[key].binding);
    }
}

void CL_RegisterBindCommands() {
    Cmd_AddCommand("bind", Bind_f);
    Cmd_AddCommand("altbind", AltBind_f);
    Cmd_AddCommand("ctrlbind", CtrlBind_f);
    Cmd_AddCommand("unbind", Unbind_f);
    Cmd_AddCommand("unaltbind", UnaltBind_f);
    Cmd_AddCommand("unctrlbind", UnctrlBind_f);
    Cmd_AddCommand("unbindall", Unbindall_f);
    Cmd_AddCommand("bindlist", Bindlist_f);
    Cmd_AddCommand("altbindlist", AltBindlist_f);
    Cmd_AddCommand("ctrlbindlist", CtrlBindlist_f);
    for (int key = 0; key < MAX_KEYS; ++key)
        bypass[key] = key >= K_F1 && key <= K_F12;
}

// Frees every binding and forgets all held keys and modifiers. The bypass table is left alone, as
// CL_RegisterBindCommands fills it.
void CL_ResetKeys() {
    for (int key = 0; key < MAX_KEYS; ++key) {
        for (char **slot : {&keys[key].binding, &altKeys[key].binding, &ctrlKeys[key].binding})
            if (*slot) {
                Z_Free(*slot);
                *slot = nullptr;
            }
        keys[key].down = false;
        keys[key].repeats = 0;
        altKeys[key].mark = false;
        ctrlKeys[key].mark = false;
    }
    keysDown = 0;
    altHeld = false;
    ctrlHeld = false;
    escapeSeen = false;
    lastEscapeTime = 0;
    clientLinksSeam.QueueKeyText = Cbuf_AddText;
}

// [SECTION] key events

void CL_HandleKey(int key, int down, int time) {
    if (!ValidKey(key))
        return;
    bool pressed = down != 0;

    // 1. The key's own state.
    keys[key].down = pressed;
    if (pressed) {
        // Auto-repeat sends further presses without a release; only the first one raises the
        // count.
        if (++keys[key].repeats == 1)
            keysDown++;
    } else {
        keys[key].repeats = 0;
        // CL_ReleaseAllKeys sets the count to 0 before it sends its releases, so it must not drop
        // below that.
        if (keysDown > 0)
            keysDown--;
    }

    // 2. Modifiers and the console keys.
    if (key == K_ALT && CvarInt("cl_altbindings"))
        altHeld = pressed;
    if (key == K_CTRL && CvarInt("cl_ctrlbindings"))
        ctrlHeld = pressed;
    // These keys never reach a binding, but their state above is kept, so they still count as
    // down.
    if (key == K_BACKQUOTE || key == K_TILDE) {
        if (pressed)
            uiClientSeam.ToggleConsole();
        return;
    }

    // 3. The layer marks.
    if (pressed) {
        // The mark stays after the modifier is let go, until Release uses it. ALT does not mark
        // itself.
        if (altHeld && key != K_ALT)
            altKeys[key].mark = true;
        if (ctrlHeld && key != K_CTRL)
            ctrlKeys[key].mark = true;
    }

    // 4. Mouse buttons.
    if (key >= K_MOUSE1 && key <= K_MOUSE5) {
        // K_MOUSE1 is bit 0, so the third button gives 1 << 2 = 4.
        int bit = 1 << (key - K_MOUSE1);
        if (pressed)
            cl.mouseButtons |= bit;
        else
            cl.mouseButtons &= ~bit;
        // In UI mouse mode presses and releases both end here, and a button held by a binding
        // would never be let go. That is why cl_input.cpp releases the mouse buttons before it
        // turns the mode on.
        if (CL_UIMouseEnabled()) {
            uiClientSeam.DeliverMouseButtons(cl.mouseButtons);
            return;
        }
    }

    if (!pressed) {
        // 8. Releases go out whatever catches keys, so that a button held before a menu opened
        // is let go.
        Release(key, time);
        return;
    }

    // 5. A key during demo playback ends it like Escape.
    if (clc.demoPlaying && (key < 128 || key == K_MOUSE1) && cls.keyCatchers == 0) {
        Cvar_SetForced("nextdemo", "");
        // Only the local number changes; the key's state was already recorded under its own
        // number, where its release will find it.
        key = K_ESCAPE;
    }

    // 6. Escape.
    if (key == K_ESCAPE) {
        // Escape measures the gap between two presses on the client's clock, not by event times.
        Escape(cls.realTime);
        return;
    }

    // 7. Any other press.
    Press(key, time);
}

// The console keys' characters are dropped, so that toggling the console does not also type into
// the UI.
void CL_HandleChar(int character) {
    if (character == K_BACKQUOTE || character == K_TILDE)
        return;
    if ((cls.keyCatchers & CATCH_UI) && !(cls.keyCatchers & CATCH_CONSOLE))
        uiClientSeam.DeliverChar(character);
}

// Lets go of all held keys through CL_HandleKey, so that their buttons get "-" commands. The time
// 0 makes ButtonUp count half a frame for a button held by one key.
void CL_ReleaseAllKeys() {
    keysDown = 0;
    for (int key = 0; key < MAX_KEYS; ++key)
        if (keys[key].down)
            CL_HandleKey(key, 0, 0);
    // Clears what the releases left behind, such as the mark of a mouse button whose release ended
    // at the UI.
    for (int key = 0; key < MAX_KEYS; ++key) {
        keys[key].down = false;
        keys[key].repeats = 0;
        altKeys[key].mark = false;
        ctrlKeys[key].mark = false;
    }
}

// Queues the press of the normal binding only, ignoring layers and key catchers. It records no key
// state, so no release follows from here.
void CL_RunKeyBinding(int key, int time) {
    if (!ValidKey(key) || Offline())
        return;
    const char *binding = keys[key].binding;
    if (!HasText(binding)) {
        PrintUnbound(key);
        return;
    }
    QueuePress(binding, key, time);
}
