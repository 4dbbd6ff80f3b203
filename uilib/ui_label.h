// UILabel: one text centred in its frame: its own text, its title, or the value of a linked
// console variable, optionally shown through value-to-text pairs ("linkstring").
#pragma once

#include "uilib/ui_widget.h"

struct UILinkString {
    str value;
    str text;
};

extern Event EV_Label_LinkString;

class UILabel : public UIWidget {
    CLASS_PROTOTYPE(UILabel);

public:
    UILabel();
    ~UILabel() override;

    void SetText(const char *text) { labelText = text; }
    const str &Text() const { return labelText; }
    // 1-based index of the first pair whose value equals the text without regard to case; 0 when none.
    int FindLinkString(const char *value) const;
    // The text DrawContent would show now.
    str ShownText() const;
    void DrawContent() override;

    void OnLinkString(Event *ev);
    void OnMouseEntered(Event *ev);
    void OnMouseExited(Event *ev);

    str labelText;
    Container<UILinkString *> linkStrings;
};
