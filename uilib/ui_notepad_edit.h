// UINotepadEdit: the text area of the notepad window. A multi-line edit whose typed characters
// go to the notepad's status line first (shortcuts and prompts), with line selection by number
// and a case-insensitive search that wraps once.
#pragma once

#include "uilib/ui_multiline_edit.h"

class UINotepad;

class UINotepadEdit : public UIMultiLineEdit {
    CLASS_PROTOTYPE(UINotepadEdit);

public:
    UINotepadEdit() = default;
    explicit UINotepadEdit(UINotepad *owner);

    // Selects line n (1-based) whole; false when there is no such line.
    bool GotoLine(int n);
    // Selects the next match of text after the start of the selection (step characters on),
    // wrapping once to the top; false when the text occurs nowhere.
    bool Find(const char *text, int step);

    void HandleChar(int character) override;
    void Paste() override;
    void OnNotepadMouseDown(Event *ev);

    WatchRef<UINotepad> notepad;  // the owning window (an ancestor, never owned)
    bool pasting = false;
};
