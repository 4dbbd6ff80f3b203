// UINotepadEdit: typed characters handed to the notepad's status line first, going to a
// line by number and the wrapping search.
#include "uilib/ui_notepad_edit.h"

#include "uilib/ui_notepad.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cctype>
#include <string>

CLASS_DECLARATION(UIMultiLineEdit, UINotepadEdit, nullptr){
    {&EV_Mouse_LeftDown, &UINotepadEdit::OnNotepadMouseDown},
    {nullptr, nullptr},
};

namespace {
std::string Lowered(const std::string &text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

UINotepadEdit::UINotepadEdit(UINotepad *owner) : notepad(owner) {}

bool UINotepadEdit::GotoLine(int n) {
    if (n < 1 || n > NumLines()) return false;
    anchor = {n - 1, 0};
    caret = {n - 1, static_cast<int>(LineAt(n - 1).size())};
    EnsureVisible(caret);
    return true;
}

bool UINotepadEdit::Find(const char *text, int step) {
    std::string needle = Lowered(text ? text : "");
    if (needle.empty()) return false;
    TextPosition start = std::min(anchor, caret);
    start.line = std::clamp(start.line, 0, NumLines() - 1);
    start.column = std::max(start.column, 0);
    auto select = [&](int line, size_t column) {
        anchor = {line, static_cast<int>(column)};
        caret = {line, static_cast<int>(column + needle.size())};
        EnsureVisible(caret);
        return true;
    };
    // From just after the start to the end of the text.
    for (int l = start.line; l < NumLines(); l++) {
        std::string line = Lowered(LineAt(l));
        size_t from = 0;
        if (l == start.line) {
            if (static_cast<size_t>(start.column) >= line.size()) continue;
            long long next = static_cast<long long>(start.column) + step;
            if (next < 0) next = 0;
            if (next > static_cast<long long>(line.size())) continue;
            from = static_cast<size_t>(next);
        }
        size_t at = line.find(needle, from);
        if (at != std::string::npos) return select(l, at);
    }
    // Then once more from the top, up to and including the start's line.
    for (int l = 0; l <= start.line && l < NumLines(); l++) {
        size_t at = Lowered(LineAt(l)).find(needle);
        if (at != std::string::npos) return select(l, at);
    }
    return false;
}

void UINotepadEdit::HandleChar(int character) {
    // Pasted text is text: its control characters and line ends never run shortcuts or prompts.
    if (UINotepad *pad = notepad.Get(); !pasting && pad && pad->HandleStatusChar(character)) return;
    UIMultiLineEdit::HandleChar(character);
}

void UINotepadEdit::Paste() {
    pasting = true;
    UIMultiLineEdit::Paste();
    pasting = false;
}

void UINotepadEdit::OnNotepadMouseDown(Event *ev) {
    // A click into the text ends a prompt, but leaves a timed message up until it expires.
    if (UINotepad *pad = notepad.Get(); pad && pad->statusMode != NOTEPAD_STATUS_MESSAGE)
        pad->statusMode = NOTEPAD_STATUS_NONE;
    UIMultiLineEdit::OnLeftMouseDown(ev);
}
