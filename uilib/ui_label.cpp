// UILabel: the shown text (own text, title or linked variable through its value-to-text
// pairs), centred in the frame, and its highlight while the mouse is over it.
#include "uilib/ui_label.h"

#include "core/console/cvar.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_window_manager.h"

// clang-format off
Event EV_Label_LinkString("linkstring", -1, "is", "value string", "Creates a link from the specified value to a string.Use this if you want the label to display a string different from the value of the cvar");
// clang-format on

CLASS_DECLARATION(UIWidget, UILabel, nullptr){
    {&EV_Label_LinkString, &UILabel::OnLinkString},
    {&EV_Mouse_Entered, &UILabel::OnMouseEntered},
    {&EV_Mouse_Exited, &UILabel::OnMouseExited},
    {nullptr, nullptr},
};

UILabel::UILabel() { focusable = false; }

UILabel::~UILabel() {
    // The label owns its pairs, which OnLinkString allocates. ObjectAt counts from 1, so the loop
    // ends at 1, and ClearObjectList then drops the dead pointers.
    for (int i = linkStrings.NumObjects(); i >= 1; i--) delete linkStrings.ObjectAt(i);
    linkStrings.ClearObjectList();
}

int UILabel::FindLinkString(const char *value) const {
    for (int i = 1; i <= linkStrings.NumObjects(); i++)
        if (!str::icmp(linkStrings.ObjectAt(i)->value, value)) return i;
    return 0;
}

str UILabel::ShownText() const {
    if (linkCvarName.length()) {
        str text = UI_CvarString(linkCvarName, "");
        if (linkStrings.NumObjects() > 0) {
            if (ConsoleVar *cv = UI_FindCvar(linkCvarName)) {
                // Picks the key by the same rule as UI_CvarString, pending latched text before the
                // value, so pair and raw text agree. With value "0", latched "1" and pairs 0/Off
                // and 1/On, the label shows "On". When no pair matches, the raw text stays.
                const char *key = cv->latchedString && cv->latchedString[0] ? cv->latchedString : cv->string;
                if (int n = FindLinkString(key ? key : "")) text = linkStrings.ObjectAt(n)->text;
            }
        }
        return text;
    }
    return labelText.length() ? labelText : title;
}

void UILabel::DrawContent() {
    str text = ShownText();
    if (!text.length() || !font) return;
    // Works on a copy: scaling foregroundColor itself would fade the label further with each draw.
    UIColorRGBA c = foregroundColor;
    c.a *= drawAlpha;
    font->SetColor(c);
    font->PrintAligned(LocalBounds(), 0, 1, text);
}

void UILabel::OnLinkString(Event *ev) {
    UILinkString *pair = new UILinkString;
    pair->value = ev->GetString(1);
    pair->text = ev->GetString(2);
    // Appended without a check for duplicates; FindLinkString stops at the first match, so a later
    // pair for the same value is never shown.
    linkStrings.Append(pair);
}

void UILabel::OnMouseEntered(Event *) { highlighted = true; }
void UILabel::OnMouseExited(Event *) { highlighted = false; }
