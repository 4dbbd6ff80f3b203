// The mini console widget: its slide on the UI clock, the lines it keeps and its bottom-up drawing.
#include "gameui/oxil_miniconsole.h"

#include "core/text/msec_clock.h"
#include "uilib/ui_imports.h"

#include <cstring>
#include <string>

Event EV_Minicon_GoIn("_minicon_goin", -1, nullptr, nullptr, "Event to make the miniconsole disappear");

CLASS_DECLARATION(UIWidget, OxilMiniconsole, nullptr){
    {&EV_Minicon_GoIn, &OxilMiniconsole::OnGoIn},
    {&EV_Widget_SizeChanged, &OxilMiniconsole::OnSizeChanged},
    {nullptr, nullptr},
};

OxilMiniconsole::OxilMiniconsole() : stateTime(uiFrameState.time) {}

void OxilMiniconsole::Setup(float width, float height, const UIColorRGBA &foreground, const UIColorRGBA &background,
                            float alphaValue) {
    SetupFrame(nullptr, float(uiFrameState.screenWidth), 0, width, height, BORDER_NONE, "verdana-12");
    ApplyBackgroundColor(background, true);
    ApplyForegroundColor(foreground);
    ApplyAlpha(alphaValue);
    Link(this, EV_Widget_SizeChanged, EV_Widget_SizeChanged);
    OnSizeChanged();
    speed = int(width * 3);
    ApplyVisibility();
}

void OxilMiniconsole::OnSizeChanged(Event *) {
    // A font without height counts as one line a strip rather than a division by zero.
    int fontHeight = font ? font->Height() : 0;
    maxLines = fontHeight > 0 ? int(frame.height / float(fontHeight)) : 1;
}

void OxilMiniconsole::ApplyVisibility() { SetVisible(wanted && state != HIDDEN); }

void OxilMiniconsole::SetWanted(bool value) {
    wanted = value;
    ApplyVisibility();
}

void OxilMiniconsole::SetState(int value) {
    state = value;
    stateTime = uiFrameState.time;
    motionCarry = 0;
    ApplyVisibility();
    if (state == SHOWN) ScheduleEvent(EV_Minicon_GoIn, SHOWN_SECONDS, 0);
}

void OxilMiniconsole::OnGoIn(Event *) { SetState(SLIDING_OUT); }

void OxilMiniconsole::AddText(const char *text) {
    if (!lines.NumObjects()) lines.Append(str());
    // Each run up to a line end is appended at once, not character by character.
    std::string run;
    for (const char *c = text;;) {
        const char *end = std::strchr(c, '\n');
        size_t n = end ? static_cast<size_t>(end - c) : std::strlen(c);
        if (n) {
            run.assign(c, n);
            lines.ObjectAt(lines.NumObjects()) += run.c_str();
        }
        if (!end) break;
        lines.Append(str());
        c = end + 1;
    }
    if (lines.ObjectAt(lines.NumObjects()).length() > MAX_LINE_CHARS) AddText("\n");
    if (maxLines < 0) maxLines = 1;
    while (lines.NumObjects() > maxLines) lines.RemoveObjectAt(1);
    if (state == SHOWN) {
        UnscheduleEvents(EV_Minicon_GoIn);
        ScheduleEvent(EV_Minicon_GoIn, SHOWN_SECONDS, 0);
    } else if (state == SLIDING_OUT || state == HIDDEN) {
        SetState(SLIDING_IN);
    }
}

void OxilMiniconsole::ApplyMotion() {
    if (state != SLIDING_IN && state != SLIDING_OUT) return;
    const float screenWidth = float(uiFrameState.screenWidth);
    float x = frame.x;
    if (speed <= 0) {
        // No speed to move by: the strip snaps to where the slide would end.
        x = state == SLIDING_IN ? screenWidth - frame.width : screenWidth;
    } else {
        // Whole pixels only; the fraction of a pixel left over carries into the next frame. It is
        // kept exactly (in pixel-milliseconds) rather than as whole milliseconds of time: rounding
        // the time a pixel takes down would count part of every frame twice and speed the slide
        // up at short frames (2000 instead of 1500 pixels a second at 1 ms frames).
        int64_t travelled = int64_t(Msec_Diff(uiFrameState.time, stateTime)) * speed + motionCarry;
        int distance = int(travelled / 1000);
        motionCarry = int(travelled % 1000);
        stateTime = uiFrameState.time;
        x += state == SLIDING_IN ? -float(distance) : float(distance);
    }
    if (state == SLIDING_IN && x <= screenWidth - frame.width) {
        x = screenWidth - frame.width;
        SetState(SHOWN);
    } else if (state == SLIDING_OUT && x >= screenWidth) {
        x = screenWidth;
        SetState(HIDDEN);
    }
    MoveResize({x, frame.y, frame.width, frame.height});
}

void OxilMiniconsole::DrawContent() {
    ApplyMotion();
    if (!font) return;
    font->SetColor(foregroundColor);
    const int fontHeight = font->Height();
    float y = frame.height - float(fontHeight);
    for (int n = lines.NumObjects(); n >= 1 && y > -float(fontHeight); n--) {
        font->Print(0, y, lines.ObjectAt(n).c_str());
        y -= float(fontHeight);
        if (fontHeight <= 0) break;  // every line would land on the same row
    }
}
