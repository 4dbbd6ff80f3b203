// Fuzzes input on a screen holding every control: a label, a button, a check box, a text field, a
// value selector, a console window, a dialog and a notepad. The bytes choose mouse moves and
// buttons, keys (with Shift and Ctrl held or not), characters, clipboard texts and clock steps.
#include "uilib/ui_button.h"
#include "uilib/ui_checkbox.h"
#include "uilib/ui_console.h"
#include "uilib/ui_field.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_label.h"
#include "uilib/ui_list.h"
#include "uilib/ui_notepad.h"
#include "uilib/ui_window_manager.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Indexed with a % 16, so the table must keep 16 entries or that modulus must change with it.
const int KEYS[] = {9, 13, 27, 127, 132, 133, 134, 135, 139, 140, 141, 142, 143, 144, 183, 184};
// Picked with % 6 both as clipboard text and as console text. The entries cover empty text, line
// breaks, control bytes, quotes and printf conversions.
const char *const CLIPS[] = {"", "word", "two\nlines\r\n", "\x01\x13\x17 ctrl", "\"quoted;\" text", "%s%n%d"};

// Hands the object a one-argument command as an Event; a null arg sends it with no argument. The
// Event is not touched again after ProcessEvent.
void Send(Listener *object, const char *name, const char *arg) {
    Event *ev = new Event(name);
    if (arg) ev->AppendString(arg);
    object->ProcessEvent(ev);
}

}  // namespace

// Builds the screen afresh for each input, plays the bytes as three-byte steps, then tears it all
// down. The harness outlives the call, so held keys and mouse state must be put back before
// returning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uilib_test::Harness &h = uilib_test::Harness::Get();
    if (UilibFuzz_Start()) {
        h.WriteFile("notes/fuzz.txt", "first line\nsecond Line\n\nfourth");
    }
    auto *root = new UIWidget;
    root->SetupFrame(nullptr, 0, 0, 640, 480, -1, "verdana-12");
    auto *label = new UILabel;
    label->SetupFrame(root, 0, 0, 100, 20, -1, "verdana-12");
    label->SetTitle("label");
    auto *button = new UIButton;
    button->SetupFrame(root, 0, 24, 100, 20, -1, "verdana-12");
    Send(button, "stuffcommand", "echo pressed");
    auto *check = new UICheckBox;
    check->SetupFrame(root, 0, 48, 100, 20, -1, "verdana-12");
    Send(check, "linkcvar", "fuzz_check");
    Send(check, "checked_command", "echo on");
    auto *field = new UIField;
    field->SetupFrame(root, 0, 72, 100, 20, -1, "verdana-12");
    Send(field, "linkcvar", "fuzz_field");
    Send(field, "stuffcommand", "say");
    auto *list = new UIList;
    list->SetupFrame(root, 0, 96, 100, 20, -1, "verdana-12");
    Send(list, "linkcvar", "fuzz_list");
    for (const char *v : {"1", "2", "3"}) Send(list, "additem", v);

    auto *console = new UIFloatingConsole;
    console->Create(nullptr, {110, 0, 260, 200}, "Console", UIColorBlue, UIColorWhite);
    console->Console()->AddText("console line\nanother one that is a little longer than the rest\n");
    auto *dialog = new UIDialogWindow;
    dialog->Create(nullptr, {380, 0, 250, 150}, "Dialog", UIColorBlue, UIColorWhite);
    // The input can close either window, which would leave the plain pointers dangling. From here
    // on the windows are reached only through these references, which are tested or may yield
    // null.
    WatchRef<UIWidget> watchConsole(console), watchDialog(dialog);
    UI_OpenNotepad("notes/fuzz.txt");

    // Each step needs three bytes and a shorter tail is ignored: 7 bytes give two steps.
    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        switch (op % 8) {
        case 0:
        // a and b are scaled to the 640 by 480 screen, so 255 gives 637 and 478. The low three
        // bits of op choose the step, the next three are the mouse buttons, and either of the top
        // two selects the long frame: op 73 is case 1 with buttons 1 and a step of 300.
        case 1: h.SetMouse(a * 640 / 256, b * 480 / 256, op >> 3 & 7); h.Frame(op >> 6 ? 300 : 16); break;
        case 2: h.Key(KEYS[a % 16]); break;
        case 3: {
            // A zero in a makes the text empty, and a zero in b leaves one character.
            char text[3] = {static_cast<char>(a), static_cast<char>(b), 0};
            h.Type(text);
            break;
        }
        case 4:
            // The key stays held over the following steps until another step of this kind lets it
            // go, so it combines with later keys and clicks.
            if (a & 1) h.keysDown.insert(137); else h.keysDown.erase(137);  // Ctrl
            if (a & 2) h.keysDown.insert(138); else h.keysDown.erase(138);  // Shift
            break;
        case 5: h.clipboard = CLIPS[a % 6]; break;
        case 6: h.Frame(a * 20); break;
        case 7: if (watchConsole && (a & 1)) static_cast<UIFloatingConsole *>(watchConsole.Get())->Console()->AddText(CLIPS[b % 6]); break;
        }
    }
    // The harness is shared by all inputs; a key left down here would change how the next one
    // plays.
    h.keysDown.clear();
    h.SetMouse(0, 0, 0);
    h.Frame();
    // The modal widget may be one of those about to be deleted, so the manager lets go of it
    // first.
    uiWindowManager.SetModalWidget(nullptr);
    delete root;
    // Get yields null if the input already closed the window, and deleting null does nothing.
    delete watchConsole.Get();
    delete watchDialog.Get();
    // the notepad and anything the input opened go with the rest of the screen
    while (uiWindowManager.NumChildren() > 0) delete uiWindowManager.ChildAt(uiWindowManager.NumChildren());
    // One more frame with the screen gone, so that a reference left to a deleted widget gets used
    // here and not in the next input.
    h.Frame();
    return 0;
}
