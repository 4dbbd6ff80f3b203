// UISlider: the horizontal value slider of the menus, a left arrow, a right arrow and a thumb drawn
// with pictures over a value range, normally linked to a cvar it reads every frame and writes on
// every change (and optionally a command that receives the value).
#pragma once

#include "uilib/ui_widget.h"

enum UISliderType : int {
    SLIDER_FLOAT = 0,
    SLIDER_INTEGER = 1,
};

extern Event EV_Slider_AutoInc;
extern Event EV_Slider_AutoDec;
extern Event EV_Slider_SetRange;
extern Event EV_Slider_SliderType;
extern Event EV_Slider_StepSize;
extern Event EV_Slider_ThumbShader;
extern Event EV_Slider_LeftShader;
extern Event EV_Slider_RightShader;

class UISlider : public UIWidget {
    CLASS_PROTOTYPE(UISlider);

public:
    UISlider();

    void DrawContent() override;
    void OnFrameSetup() override;
    bool HandleKey(int key, int time) override;
    void SyncLinkedCvar() override;
    void ReadLinkedCvar() override;

    void Increment();
    void Decrement();
    void SetRange(float min, float max) { minValue = min, maxValue = max; }
    void SetSliderType(UISliderType type) { sliderType = type; }
    // The value for a screen x along the track (the ends give the range's ends).
    float ValueAtX(float x) const;

    void OnMouseDown(Event *ev);
    void OnMouseDragged(Event *ev);
    void OnMouseUp(Event *ev);
    void OnMouseExited(Event *ev);
    void OnMouseEntered(Event *ev);
    void OnAutoInc(Event *ev);
    void OnAutoDec(Event *ev);
    void EvSetRange(Event *ev);
    void EvSliderType(Event *ev);
    void EvStepSize(Event *ev);
    void EvThumbShader(Event *ev);
    void EvLeftShader(Event *ev);
    void EvRightShader(Event *ev);

    bool layoutValid = false;
    float minValue = 0;
    float maxValue = 100;
    int trackStart = 0;
    int trackEnd = 0;
    int arrowWidth = 15;
    float value = 0;
    float valueAtPress = 0;
    float thumbWidth = 10;
    UIFrameRect leftArrowRect;
    UIFrameRect rightArrowRect;
    UISliderType sliderType = SLIDER_INTEGER;
    float stepSize = 1;
    bool leftPressed = false;
    bool rightPressed = false;
    bool dragging = false;
    UIShaderRef *leftShader = nullptr;
    UIShaderRef *rightShader = nullptr;
    UIShaderRef *thumbShader = nullptr;
    UIShaderRef *leftPressedShader = nullptr;
    UIShaderRef *rightPressedShader = nullptr;
    UIShaderRef *thumbPressedShader = nullptr;

private:
    float Step() const;
    void Press(float x, float y);
    void DrawArrow(float x, UIShaderRef *normal, UIShaderRef *pressedPicture, bool pressed);
    void DrawPicture(float x, float y, float w, float h, const UIShaderRef *picture);
    void ReadPictures(Event *ev, UIShaderRef **normal, UIShaderRef **pressedPicture);
};
