// UIField: typing into the linked console variable, the Enter command, and the part of the
// text that fits the frame around the caret.
#include "uilib/ui_field.h"

#include "core/text/msec_clock.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

#include <cstring>

// Edits a zero-terminated text in a fixed buffer and keeps it in step with a linked console
// variable. Typed characters come in through HandleChar, while caret movement, Delete and Enter
// come in through HandleKey, and each change of the text is written to the variable at once.
// DrawContent reads the variable back before it measures and prints, so the variable has the last
// word. The caret is an index from 0 to the text length, and clicks and drawing both rely on
// FirstShownCharacter to agree on which part is visible.
CLASS_DECLARATION(UIWidget, UIField, nullptr){
    {&EV_Mouse_LeftDown, &UIField::OnLeftMouseDown},
    {nullptr, nullptr},
};

UIField::UIField() { focusable = true; }

int UIField::Length() const { return static_cast<int>(strlen(text)); }

// Must follow every edit of a linked field: the next draw copies the variable back over the text,
// so an edit not written here would vanish.
void UIField::WriteCvar() {
    if (linkCvarName.length()) uiImports.UI_SetCvar(linkCvarName, text);
}

void UIField::SyncLinkedCvar() {
    if (!linkCvarName.length()) return;
    const char *value = uiImports.UI_CvarLatchedString(linkCvarName, "");
    snprintf(text, sizeof text, "%s", value ? value : "");
    // The new value may be shorter than the old text, and the edits and width measurements need a
    // caret inside it.
    if (cursor > Length()) cursor = Length();
}

void UIField::HandleChar(int c) {
    int length = Length();
    if (c == 22 || c == 3) return;
    if (c == 8) {
        if (cursor > 0) {
            // The count includes the terminating zero: in "abcd" with the caret at 2, three bytes
            // move down and leave "acd".
            memmove(text + cursor - 1, text + cursor, length - cursor + 1);
            cursor--;
            WriteCvar();
        }
        return;
    }
    if (c == 1) {
        cursor = 0;
        return;
    }
    if (c == 5) {
        cursor = length;
        return;
    }
    if (c < 32 || c > 255) return;
    // At 255 characters the last byte of the buffer holds the terminator, so a further character
    // is dropped.
    if (length >= UI_FIELD_MAX_TEXT) return;
    memmove(text + cursor + 1, text + cursor, length - cursor + 1);
    text[cursor++] = static_cast<char>(c);
    WriteCvar();
}

bool UIField::HandleKey(int key, int) {
    bool ctrl = uiImports.UI_IsKeyDown(K_CTRL) != 0;
    bool shift = uiImports.UI_IsKeyDown(K_SHIFT) != 0;
    int length = Length();
    if (key == K_ENTER || key == K_KP_ENTER) {
        // Written before the command is queued, so the command finds the current text in the
        // variable too.
        WriteCvar();
        if (command.length()) {
            // The text is one quoted argument: a quote or a line end in it cannot end the
            // argument early or start a second command.
            str argument;
            for (const char *p = text; *p; p++)
                if (*p != '"' && *p != '\r' && *p != '\n') argument += *p;
            uiImports.Cbuf_AddText(command + " \"" + argument + "\"\n");
        }
        return true;
    }
    if (key == 'l' && ctrl) return true;
    if ((key == K_INS || key == K_KP_INS) && shift) return true;
    if (key == K_DEL) {
        if (cursor < length) {
            memmove(text + cursor, text + cursor + 1, length - cursor);
            WriteCvar();
        }
        return true;
    }
    if (key == K_RIGHTARROW) {
        if (cursor < length) cursor++;
        return true;
    }
    if (key == K_LEFTARROW) {
        if (cursor > 0) cursor--;
        return true;
    }
    if (key == K_HOME || (key == 'a' && ctrl)) {
        cursor = 0;
        return true;
    }
    if (key == K_END || (key == 'e' && ctrl)) {
        cursor = length;
        return true;
    }
    return key == K_INS;
}

int UIField::FirstShownCharacter() const {
    if (!font) return 0;
    int length = Length();
    float full = static_cast<float>(font->TextWidth(text));
    float before = static_cast<float>(font->TextWidth(text, cursor));
    float caretRoom = cursor == length ? static_cast<float>(font->TextWidth("|")) : 0;
    // With a frame 100 wide, an indent of 2 and a text 150 wide, 52 pixels do not fit. A caret 30
    // pixels in would be cut off by showing the tail, so the view starts at the caret; a caret 80
    // pixels in stays visible, so the loop finds the longest tail that fits.
    if (full + indentX <= frame.width) return 0;
    if (full + indentX - frame.width > before) return cursor;
    for (int s = 0; s < length; s++)
        if (font->TextWidth(text + s) + caretRoom + indentX <= frame.width) return s;
    return length;
}

// The caret goes to the character boundary nearest the click among the characters shown: a click
// right of the text puts it at the end, where typing adds to the text.
void UIField::OnLeftMouseDown(Event *ev) {
    if (!font) return;
    float x = MouseEventToLocal(ev).x - indentX;
    int length = Length();
    int s = FirstShownCharacter();
    float left = 0;
    for (int i = s; i < length; i++) {
        float width = static_cast<float>(font->TextWidth(text + i, 1));
        // The middle of a character decides: on one 8 wide, a click at 3 puts the caret before it
        // and a click at 5 goes on to the next.
        if (x < left + width / 2) {
            cursor = i;
            return;
        }
        left += width;
    }
    cursor = length;
}

void UIField::DrawContent() {
    SyncLinkedCvar();
    if (!font) return;
    int s = FirstShownCharacter();
    float caretX = indentX - 1 + static_cast<float>(font->TextWidth(text + s, cursor - s));
    if (caretX > frame.width) caretX = frame.width;
    float room = frame.height - font->Height();
    // With 6 pixels of room, an indent of 2 gives y 4, leaving 2 below the text; an indent of 4
    // would take more than half the room, so the text is centred at 3.
    float y = static_cast<float>(UI_FloatToInt(2 * indentY > room ? room / 2 : room - indentY));
    font->SetColor(foregroundColor);
    font->Print(indentX, y, text + s);
    if (HasFocus() && Msec_InCycle(uiFrameState.time, 500) >= 250) font->Print(caretX, y, "|");
}
