// OxilMiniconsole: a strip of the newest console lines that slides in from the right edge of the
// screen when text is printed, stays while text keeps coming and slides out five seconds after
// the last text. Lines are drawn bottom-up, the newest at the bottom.
#pragma once

#include "uilib/ui_widget.h"

extern Event EV_Minicon_GoIn;  // "_minicon_goin": starts the slide-out

class OxilMiniconsole : public UIWidget {
    CLASS_PROTOTYPE(OxilMiniconsole);

public:
    enum State : int { SLIDING_IN = 0, SLIDING_OUT = 1, SHOWN = 2, HIDDEN = 3 };
    static constexpr int MAX_LINE_CHARS = 128;  // a longer line ends and the next text starts a new one
    static constexpr float SHOWN_SECONDS = 5;   // without text, then the slide-out

    OxilMiniconsole();
    ~OxilMiniconsole() override = default;

    // Places the strip just off the right edge of the screen at the given size and colours.
    void Setup(float width, float height, const UIColorRGBA &foreground, const UIColorRGBA &background,
               float alphaValue);
    void AddText(const char *text);
    void SetWanted(bool value);
    void SetState(int value);

    void DrawContent() override;

    void OnGoIn(Event *ev);
    void OnSizeChanged(Event *ev = nullptr);

    int State() const { return state; }
    int MaxLines() const { return maxLines; }
    const Container<str> &Lines() const { return lines; }

private:
    void ApplyVisibility();
    void ApplyMotion();

    Container<str> lines;  // oldest first
    int maxLines = 1;
    bool wanted = true;
    int state = HIDDEN;
    int stateTime;     // UI time up to which the motion has been applied
    int speed = 500;   // pixels per second
    int motionCarry = 0;  // the unmoved fraction of a pixel, in pixel-milliseconds
};
