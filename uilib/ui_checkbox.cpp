// UICheckBox: its two states with their commands and pictures, toggling by click or space
// bar, and keeping the linked console variable in step.
#include "uilib/ui_checkbox.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// clang-format off
Event EV_CheckBox_CheckedCommand("checked_command", -1, "s", "command", "Command to execute when checkbox is checked");
Event EV_CheckBox_UncheckedCommand("unchecked_command", -1, "s", "command", nullptr);
Event EV_CheckBox_CheckedShader("checked_shader", -1, "s", "shader", "Set the shader of the small button when it is checked");
Event EV_CheckBox_UncheckedShader("unchecked_shader", -1, "s", "shader", "Set the shader of the small button when it is unchecked");
// clang-format on

CLASS_DECLARATION(UIWidget, UICheckBox, nullptr){
    {&EV_CheckBox_CheckedCommand, &UICheckBox::OnCheckedCommand},
    {&EV_CheckBox_UncheckedCommand, &UICheckBox::OnUncheckedCommand},
    {&EV_CheckBox_CheckedShader, &UICheckBox::OnCheckedShader},
    {&EV_CheckBox_UncheckedShader, &UICheckBox::OnUncheckedShader},
    {&EV_Mouse_LeftDown, &UICheckBox::OnLeftMouseDown},
    {&EV_Mouse_LeftUp, &UICheckBox::OnLeftMouseUp},
    {&EV_Mouse_Entered, &UICheckBox::OnMouseEntered},
    {&EV_Mouse_Exited, &UICheckBox::OnMouseExited},
    {nullptr, nullptr},
};

namespace {
// A state command always ends its line, so that it never runs into the text queued after it.
str WithLineEnd(const str &text) {
    // Empty text stays empty, so the length test in OnLeftMouseUp still skips a command that was
    // never given. The test also means that no second line end is added.
    if (text.length() && text[text.length() - 1] != '\n') return text + "\n";
    return text;
}
}  // namespace

UICheckBox::UICheckBox() {
    focusable = true;
    // DrawContent uses this gap on both sides of the box, before it and between box and title.
    indentX = 16;
}

// Sets the variable first, then queues the command with the new state: "foo" becomes "foo 1\n"
// when checked. Call it after checked has changed.
void UICheckBox::ApplyState() {
    if (linkCvarName.length()) UI_SetCvarInteger(linkCvarName, checked ? 1 : 0);
    if (command.length()) uiImports.Cbuf_AddText(command + (checked ? " 1\n" : " 0\n"));
}

void UICheckBox::HandleChar(int character) {
    if (character != ' ') return;
    checked = !checked;
    ApplyState();
}

// The variable wins over the widget: any non-zero value means checked. Without a linked variable
// the widget's own state stands.
void UICheckBox::SyncLinkedCvar() {
    if (linkCvarName.length()) checked = UI_CvarInteger(linkCvarName, 0) != 0;
}

void UICheckBox::DrawContent() {
    // Must come before the picture is chosen, so that a change made to the variable elsewhere
    // shows in this same frame.
    SyncLinkedCvar();
    if (!pressed) UI_DrawBevel(0, 0, frame.width, frame.height, false, borderShades, drawAlpha);
    UI_SetDrawColor(foregroundColor, drawAlpha);
    // Centres the box vertically: a frame 24 high with a box of 16 gives y = 4.
    float y = (frame.height - boxHeight) * 0.5f;
    UIShaderRef *picture = checked ? checkedShader : uncheckedShader;
    // Each state falls back by itself: without its picture, checked is a blue square and unchecked
    // a black one.
    if (picture)
        uiImports.RE_DrawPicStretched(indentX, y, boxWidth, boxHeight, 0, 0, 1, 1, picture->handle);
    else
        UI_FillRect(indentX, y, boxWidth, boxHeight, checked ? UIColorBlue : UIColorBlack, drawAlpha);
    // With the default indent and box width the title starts at 2 * 16 + 16 = 48.
    PrintTitle(2 * indentX + boxWidth, (frame.height - TextHeight()) * 0.5f - 1);
}

void UICheckBox::OnCheckedCommand(Event *ev) { checkedCommand = WithLineEnd(ev->GetString(1)); }
void UICheckBox::OnUncheckedCommand(Event *ev) { uncheckedCommand = WithLineEnd(ev->GetString(1)); }
void UICheckBox::OnCheckedShader(Event *ev) { checkedShader = uiWindowManager.FindOrLoadShader(ev->GetString(1)); }
void UICheckBox::OnUncheckedShader(Event *ev) {
    uncheckedShader = uiWindowManager.FindOrLoadShader(ev->GetString(1));
}

// Only changes the look, as DrawContent leaves out the bevel while pressed; the state flips on
// release.
void UICheckBox::OnLeftMouseDown(Event *) { pressed = true; }

void UICheckBox::OnLeftMouseUp(Event *) {
    // Flipped first, because the command below belongs to the state being entered, not the one
    // being left.
    checked = !checked;
    const str &text = checked ? checkedCommand : uncheckedCommand;
    if (text.length()) uiImports.Cbuf_AddText(text);
    pressed = false;
    // Comes last, so the state's own command is queued ahead of the widget's general one.
    ApplyState();
}

void UICheckBox::OnMouseEntered(Event *ev) {
    uiWindowManager.FocusEnteredWidget(this);
    // Bit 0 of the third argument brings back the pressed look that OnMouseExited took away.
    if (ev->GetInteger(3) & 1) pressed = true;
}

void UICheckBox::OnMouseExited(Event *) { pressed = false; }
