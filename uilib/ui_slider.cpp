// UISlider: layout from the screen rectangle, drawing with the six pictures, arrow steps with their
// repetition while the mouse stays on the arrow, track jumps and drags, keys and the linked cvar.
#include "uilib/ui_slider.h"

#include "uilib/ui_glue.h"
#include "uilib/ui_list_base.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// clang-format off
Event EV_Slider_AutoInc("autoinc", -1, nullptr, nullptr, "Used to auto increment the slider");
Event EV_Slider_AutoDec("autodec", -1, nullptr, nullptr, "Used to auto decrement the slider");
Event EV_Slider_SetRange("setrange", -1, "ff", "min max", "Used to set the range of a slider");
Event EV_Slider_SliderType("slidertype", -1, "s", "sliderType(float|integer)", "Set the slider type to be floating point or integral");
Event EV_Slider_StepSize("stepsize", -1, "f", "stepsize", "Set the step size of the slider");
// The second name may be left out here and in the two Events below; ReadPictures then uses the
// first picture for both states.
Event EV_Slider_ThumbShader("thumbshader", -1, "sS", "shader depressed_shader", "Set the shader of the slider's thumb");
Event EV_Slider_LeftShader("leftshader", -1, "sS", "shader depressed_shader", "Set the shader of the slider's left arrow");
Event EV_Slider_RightShader("rightshader", -1, "sS", "shader depressed_shader", "Set the shader of the slider's right arrow");
// clang-format on

CLASS_DECLARATION(UIWidget, UISlider, nullptr){
    {&EV_Mouse_LeftDown, &UISlider::OnMouseDown},
    {&EV_Mouse_LeftDragged, &UISlider::OnMouseDragged},
    {&EV_Mouse_LeftUp, &UISlider::OnMouseUp},
    {&EV_Mouse_Exited, &UISlider::OnMouseExited},
    {&EV_Mouse_Entered, &UISlider::OnMouseEntered},
    {&EV_Slider_AutoInc, &UISlider::OnAutoInc},
    {&EV_Slider_AutoDec, &UISlider::OnAutoDec},
    {&EV_Slider_SetRange, &UISlider::EvSetRange},
    {&EV_Slider_SliderType, &UISlider::EvSliderType},
    {&EV_Slider_StepSize, &UISlider::EvStepSize},
    {&EV_Slider_ThumbShader, &UISlider::EvThumbShader},
    {&EV_Slider_LeftShader, &UISlider::EvLeftShader},
    {&EV_Slider_RightShader, &UISlider::EvRightShader},
    {nullptr, nullptr},
};

namespace {
// Left and top edges count as inside, right and bottom do not: with x 10 and width 16, 10 is in
// and 26 is out. An empty rectangle holds no point.
bool Inside(const UIFrameRect &r, float x, float y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}
}  // namespace

UISlider::UISlider() {
    leftShader = uiWindowManager.FindOrLoadShader("textures/menu/arrow_left");
    leftPressedShader = uiWindowManager.FindOrLoadShader("textures/menu/arrow_left_sel");
    rightShader = uiWindowManager.FindOrLoadShader("textures/menu/arrow_right");
    rightPressedShader = uiWindowManager.FindOrLoadShader("textures/menu/arrow_right_sel");
    thumbShader = uiWindowManager.FindOrLoadShader("textures/menu/slider_thumb");
    thumbPressedShader = uiWindowManager.FindOrLoadShader("textures/menu/slider_thumb_sel");
    SetFocusable(true);
}

// The arrow rectangles and track ends are in the coordinates of the mouse Events, while drawing
// starts from 0. The track ends are where the thumb's centre stands at either limit. With
// clipRect.x 100, both widths 200, arrows 16 and thumb 8, the track runs from 120 to 280.
void UISlider::OnFrameSetup() {
    float gx = clipRect.x, gy = clipRect.y, gw = clipRect.width;
    float a = static_cast<float>(arrowWidth);
    leftArrowRect = {gx, gy, a, frame.height};
    rightArrowRect = {gx + gw - a, gy, a, frame.height};
    trackStart = UI_FloatToInt(gx + a + thumbWidth / 2);
    trackEnd = UI_FloatToInt(gx + frame.width - a - thumbWidth / 2);
}

// A linked integer slider is written truncated and read back every frame: a step below 1 would
// never move it, so it steps by 1.
float UISlider::Step() const {
    // The sign is kept, so -0.5 becomes -1, and a step of 0 becomes 1. Without a cvar the
    // fractions add up in value itself, so the step stays as set.
    if (sliderType == SLIDER_INTEGER && linkCvarName.length() > 0 && std::fabs(stepSize) < 1)
        return stepSize < 0 ? -1.0f : 1.0f;
    return stepSize;
}

void UISlider::Increment() {
    value += Step();
    // A step past the end lands on it: 9.5 plus 1 in a range of 0 to 10 gives 10.
    value = std::min(std::max(value, minValue), maxValue);
    SyncLinkedCvar();
}

void UISlider::Decrement() {
    value -= Step();
    // Both ends are checked here too, because a negative step makes this method raise the value.
    value = std::min(std::max(value, minValue), maxValue);
    SyncLinkedCvar();
}

// Inverse of the thumb placement in DrawContent. With a track from 120 to 280 and a range of 0 to
// 10, x 160 gives 40 / 160 * 10 = 2.5.
float UISlider::ValueAtX(float x) const {
    if (x <= static_cast<float>(trackStart)) return minValue;
    if (x >= static_cast<float>(trackEnd)) return maxValue;
    // Reached only when trackEnd > trackStart: no division by a track of no length.
    return minValue + (x - static_cast<float>(trackStart)) / static_cast<float>(trackEnd - trackStart) * (maxValue - minValue);
}

// Call this after each change of value: DrawContent reads the cvar back, so a change that was not
// written would be lost at the next draw.
void UISlider::SyncLinkedCvar() {
    if (linkCvarName.length() > 0) {
        if (sliderType == SLIDER_INTEGER)
            UI_SetCvarInteger(linkCvarName.c_str(), UI_FloatToInt(value));
        else
            UI_SetCvarFloat(linkCvarName.c_str(), value);
    }
    if (command.length() > 0) {
        // Large enough for the longest finite float in "%.3f", which has 39 digits before the
        // point.
        char text[64];
        if (sliderType == SLIDER_INTEGER)
            std::snprintf(text, sizeof text, "%d", UI_FloatToInt(value));
        else
            std::snprintf(text, sizeof text, "%.3f", value);
        // A command "volume" on a float slider at 0.5 sends "volume 0.500"; the newline ends the
        // command.
        str line = command + " " + text + "\n";
        uiImports.Cbuf_AddText(line.c_str());
    }
}

void UISlider::ReadLinkedCvar() {
    // The cvar's value is taken as it is, even outside the range; DrawContent limits the thumb's
    // position and the next step brings the value back in.
    if (linkCvarName.length() > 0) value = UI_CvarFloat(linkCvarName.c_str(), 0);
}

// Keys make one step per call and leave the pressed flags alone, so they start no repetition.
bool UISlider::HandleKey(int key, int) {
    if (key == K_RIGHTARROW) {
        Increment();
        return true;
    }
    if (key == K_LEFTARROW) {
        Decrement();
        return true;
    }
    return false;
}

// [SECTION] drawing

// The pictures are drawn in the foreground colour at the draw alpha, as the check box draws its
// own: left to the colour the bevels set last they come out in a border shade (dark on a dark
// slider, and a faded slider's pictures would not fade).
void UISlider::DrawPicture(float x, float y, float w, float h, const UIShaderRef *picture) {
    // The picture must not be null; DrawArrow and DrawContent test it before calling.
    UI_SetDrawColor(foregroundColor, drawAlpha);
    uiImports.RE_DrawPicStretched(x, y, w, h, 0, 0, 1, 1, picture->handle);
}

void UISlider::DrawArrow(float x, UIShaderRef *normal, UIShaderRef *pressedPicture, bool pressed) {
    float a = static_cast<float>(arrowWidth);
    // The same picture for both states cannot show a press, so a bevel does it, with the picture
    // set in by 2 on each side.
    if (normal == pressedPicture) {
        UI_DrawBevel(x, 0, a, frame.height, pressed, borderShades, drawAlpha);
        if (normal) DrawPicture(x + 2, 2, a - 4, frame.height - 4, normal);
        return;
    }
    UIShaderRef *picture = pressed ? pressedPicture : normal;
    if (picture) DrawPicture(x, 0, a, frame.height, picture);
}

void UISlider::DrawContent() {
    // Layout waits until the first draw after a picture change, when the new widths are already
    // stored.
    if (!layoutValid) {
        layoutValid = true;
        OnFrameSetup();
    }
    ReadLinkedCvar();
    float range = maxValue - minValue;
    // A range with equal ends puts the thumb at the left.
    float f = range != 0 ? (value - minValue) / range : 0;
    // Written as a negated test so that a NaN also ends up at 0.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    float a = static_cast<float>(arrowWidth);
    // Left edge of the thumb, not its centre. With the track of 160, arrows of 16 and f 0.25 this
    // is 56; half a thumb of 8 puts the centre at 60, the point ValueAtX maps back to the same
    // fraction.
    float x = f * static_cast<float>(trackEnd - trackStart) + a;
    if (UIShaderRef *thumb = dragging ? thumbPressedShader : thumbShader) DrawPicture(x, 0, thumbWidth, frame.height, thumb);
    DrawArrow(0, leftShader, leftPressedShader, leftPressed);
    DrawArrow(frame.width - a, rightShader, rightPressedShader, rightPressed);
}

// [SECTION] mouse

void UISlider::Press(float x, float y) {
    if (Inside(leftArrowRect, x, y)) {
        Decrement();
        leftPressed = true;
        // A release leaves the scheduled Event waiting. Without this, a quick second press would
        // run two chains of repeats at once.
        UnscheduleEvents(EV_Slider_AutoDec);
        ScheduleEvent(EV_Slider_AutoDec, 0.2f, 0);
        return;
    }
    if (Inside(rightArrowRect, x, y)) {
        Increment();
        rightPressed = true;
        UnscheduleEvents(EV_Slider_AutoInc);
        ScheduleEvent(EV_Slider_AutoInc, 0.2f, 0);
        return;
    }
    // Saved before the jump, so that leaving the slider can undo the jump as well as the drag.
    valueAtPress = value;
    dragging = true;
    value = ValueAtX(x);
    SyncLinkedCvar();
}

void UISlider::OnMouseDown(Event *ev) { Press(ev->GetFloat(1), ev->GetFloat(2)); }

void UISlider::OnMouseDragged(Event *ev) {
    float x = ev->GetFloat(1), y = ev->GetFloat(2);
    // Once a drag has begun y no longer matters, and crossing an arrow does not press it.
    if (dragging) {
        value = ValueAtX(x);
        SyncLinkedCvar();
        return;
    }
    // The flags keep further moves over an arrow already pressed from stepping again; its repeats
    // come from the scheduled Event.
    if ((!leftPressed && Inside(leftArrowRect, x, y)) || (!rightPressed && Inside(rightArrowRect, x, y))) Press(x, y);
}

// Keeps the value reached; a repeat still waiting finds its flag cleared and ends there.
void UISlider::OnMouseUp(Event *) { leftPressed = rightPressed = dragging = false; }

void UISlider::OnMouseExited(Event *) {
    if (dragging) {
        // Leaving during a drag cancels it, and the old value goes out to the cvar and the command
        // again.
        value = valueAtPress;
        SyncLinkedCvar();
    }
    leftPressed = rightPressed = dragging = false;
}

void UISlider::OnMouseEntered(Event *ev) {
    uiWindowManager.FocusEnteredWidget(this);
    // With the lowest bit of the third argument set, entering acts as a press: on the track it
    // starts a new drag with a new valueAtPress.
    if (ev->GetInteger(3) & 1) Press(ev->GetFloat(1), ev->GetFloat(2));
}

void UISlider::OnAutoInc(Event *) {
    if (!rightPressed) return;
    // The Event carries no position, so the current mouse position is used. Each run schedules the
    // next at 0.1, half the first wait.
    if (Inside(rightArrowRect, static_cast<float>(uiFrameState.mouseX), static_cast<float>(uiFrameState.mouseY))) {
        Increment();
        ScheduleEvent(EV_Slider_AutoInc, 0.1f, 0);
    } else {
        // Clearing the flags ends the chain and lets OnMouseDragged press the arrow anew when the
        // mouse returns.
        leftPressed = rightPressed = dragging = false;
    }
}

void UISlider::OnAutoDec(Event *) {
    if (!leftPressed) return;
    if (Inside(leftArrowRect, static_cast<float>(uiFrameState.mouseX), static_cast<float>(uiFrameState.mouseY))) {
        Decrement();
        ScheduleEvent(EV_Slider_AutoDec, 0.1f, 0);
    } else {
        // Ends the repetition in the same way as OnAutoInc does.
        leftPressed = rightPressed = dragging = false;
    }
}

// [SECTION] Events

void UISlider::EvSetRange(Event *ev) { SetRange(ev->GetFloat(1), ev->GetFloat(2)); }

void UISlider::EvSliderType(Event *ev) {
    // Case does not matter, and an unknown word leaves the type as it was.
    str word = ev->GetString(1);
    if (!word.icmp("float"))
        sliderType = SLIDER_FLOAT;
    else if (!word.icmp("integer"))
        sliderType = SLIDER_INTEGER;
}

void UISlider::EvStepSize(Event *ev) { stepSize = ev->GetFloat(1); }

void UISlider::ReadPictures(Event *ev, UIShaderRef **normal, UIShaderRef **pressedPicture) {
    *normal = uiWindowManager.FindOrLoadShader(ev->GetString(1).c_str());
    *pressedPicture = ev->NumArgs() >= 2 ? uiWindowManager.FindOrLoadShader(ev->GetString(2).c_str()) : *normal;
    // The callers change the widths after this, which is in time because the layout is redone at
    // the next draw.
    layoutValid = false;
}

void UISlider::EvThumbShader(Event *ev) {
    ReadPictures(ev, &thumbShader, &thumbPressedShader);
    // The normal picture alone sets the width, so a pressed picture of another size is stretched
    // to it.
    thumbWidth = static_cast<float>(uiImports.RE_ShaderImageWidth(thumbShader ? thumbShader->handle : 0));
}

void UISlider::EvLeftShader(Event *ev) {
    ReadPictures(ev, &leftShader, &leftPressedShader);
    // Both arrows share this width: whichever of the two arrow Events comes last decides it.
    arrowWidth = uiImports.RE_ShaderImageWidth(leftShader ? leftShader->handle : 0);
}

void UISlider::EvRightShader(Event *ev) {
    ReadPictures(ev, &rightShader, &rightPressedShader);
    arrowWidth = uiImports.RE_ShaderImageWidth(rightShader ? rightShader->handle : 0);
}
