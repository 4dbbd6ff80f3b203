// UIField: a one-line text entry bound to a console variable: typing writes the variable at
// once, the field shows the variable's value every frame, Enter runs the command with the text,
// a click puts the caret at the character clicked (at the end when right of the text).
#pragma once

#include "uilib/ui_widget.h"

constexpr int UI_FIELD_MAX_TEXT = 255;

class UIField : public UIWidget {
    CLASS_PROTOTYPE(UIField);

public:
    UIField();

    void DrawContent() override;
    bool HandleKey(int key, int time) override;
    void HandleChar(int character) override;
    void SyncLinkedCvar() override;

    const char *Text() const { return text; }
    int Cursor() const { return cursor; }
    // The first character the view shows with the current text and caret.
    int FirstShownCharacter() const;

    char text[UI_FIELD_MAX_TEXT + 1] = {};
    int cursor = 0;

private:
    void OnLeftMouseDown(Event *ev);
    void WriteCvar();
    int Length() const;
};
