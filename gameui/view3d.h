// View3D: the full-screen game view. It asks the client for the world field, then draws the
// game view's 2-D overlays (blend, letterbox, frame rate, graph, the client-game module's overlay,
// the centre and location prints). Taking the focus, or a click into it, hands mouse and keys
// back to the game; losing the focus hands the keys to the UI.
#pragma once

#include "uilib/ui_widget.h"

class View3D : public UIWidget {
    CLASS_PROTOTYPE(View3D);

public:
    View3D();
    ~View3D() override = default;

    void DrawContent() override;
    void OnFrameSetup() override;
    // The mouse back to game mode, then what taking the focus does.
    virtual void ReturnToGame();

    // A print that stays 4000 ms; "@name" shows the picture of that name instead of text.
    void SetCenterPrint(const char *text, float alpha);
    // (x, y) in 640 by 480 space counted up from the bottom; -1 centres on that axis.
    void SetLocationPrint(int x, int y, const char *text, float alpha);

    void OnActivated(Event *ev);
    void OnDeactivated(Event *ev);
    void OnLeftMouseDown(Event *ev);

    float printTime = 0;
    float printAlpha = 0;
    str printText;
    UIShaderRef *printShader = nullptr;
    bool locationPrint = false;
    int printX = -1;
    int printY = -1;
    bool letterboxShown = false;
};

// The alpha a print is drawn with, printTime ms before it ends: its own alpha times an envelope
// that rises over the first 750 ms and falls over the last 750 ms, held to 0..1.
float View3D_PrintAlpha(float printTime, float printAlpha);
