// What stands behind the menus outside the game: the black field with the loading picture or
// the intro's pictures, the intro's timeline, the loading screen's start and end, the prints over
// the game view and the dialog windows.
//
// The intro's steps run on an Event the intro timer schedules for itself rather than on "wait"
// in the shared command buffer: a wait there would hold up every command queued during the
// thirteen seconds (menu buttons, console lines), and would keep holding them after a
// cancellation. `_intro` stays a command that runs the next step at once.
#include "gameui/ui_local.h"

#include "core/text/msec_clock.h"
#include "gameui/ui_client.h"
#include "gameui/ui_sound_seam.h"
#include "gameui/view3d.h"

#include "client/client.h"
#include "core/console/cvar.h"
#include "core/startup/com_startup.h"
#include "uilib/ui_floating_window.h"
#include "uilib/ui_imports.h"
#include "uilib/ui_menu.h"
#include "uilib/ui_window_manager.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// [SECTION] the intro's timeline

enum IntroPicture { KEEP_PICTURE, FIRST_PICTURE, SECOND_PICTURE };

struct IntroStep {
    IntroPicture picture;
    float startAlpha, endAlpha;
    float fadeDuration;  // ms; a fade starts when its step runs
    int waitMs;          // until the next step
};

constexpr float kIntroScale = 1.5f;
constexpr int kIntroMenuStep = 7;
const IntroStep kIntroSteps[kIntroMenuStep] = {
    {KEEP_PICTURE, 0, 0, 0, 3000},      // 0: the intro music starts
    {FIRST_PICTURE, 0, 1, 1000, 1000},  // 1: fade in
    {FIRST_PICTURE, 1, 1, 0, 3000},     // 2: hold
    {FIRST_PICTURE, 1, 0, 1000, 1000},  // 3: fade out
    {SECOND_PICTURE, 0, 1, 1000, 1000},  // 4
    {SECOND_PICTURE, 1, 1, 0, 3000},     // 5
    {SECOND_PICTURE, 1, 0, 1000, 1000},  // 6
};

constexpr const char *kIntroMusic = "music/intro";

Event EV_Intro_NextStep("_intro_nextstep", -1, nullptr, nullptr, "Runs the next step of the intro sequence");

// The one listener the intro's steps are scheduled on.
class UIIntroTimer : public Listener {
    CLASS_PROTOTYPE(UIIntroTimer);

public:
    void OnNextStep(Event *) { UI_RunIntroStep(); }
};

CLASS_DECLARATION(Listener, UIIntroTimer, nullptr){
    {&EV_Intro_NextStep, &UIIntroTimer::OnNextStep},
    {nullptr, nullptr},
};

UIIntroTimer introTimer;

void ClearIntroPicture() {
    UIIntroState &intro = uiGame.intro;
    intro.picture = nullptr;
    intro.startAlpha = intro.endAlpha = 0;
    intro.fadeDuration = intro.fadeStart = 0;
    intro.step = 0;
}

// [SECTION] drawing

// The right and bottom edges pictures are centred in: the game view's, which covers the screen.
void ScreenEdges(float &right, float &bottom) {
    if (View3D *view = uiGame.gameView) {
        const UIFrameRect &f = view->GetFrame();
        right = f.x + f.width;
        bottom = f.y + f.height;
        return;
    }
    right = float(uiFrameState.screenWidth);
    bottom = float(uiFrameState.screenHeight);
}

void DrawCentredPicture(const UIShaderRef &picture, float scale, const float *color) {
    float right, bottom;
    ScreenEdges(right, bottom);
    float width = float(uiImports.RE_ShaderImageWidth(picture.handle)) * scale;
    float height = float(uiImports.RE_ShaderImageHeight(picture.handle)) * scale;
    uiImports.RE_SetDrawColor(color);
    uiImports.RE_DrawPicStretched((right - width) * 0.5f, (bottom - height) * 0.5f, width, height, 0, 0, 1, 1,
                                  picture.handle);
}

// Half of a (screen minus window) difference, rounded down, in a range an int holds.
int CentredOrigin(int screen, int size) {
    int64_t gap = int64_t(screen) - int64_t(size);
    int64_t half = gap >= 0 ? gap / 2 : -((-gap + 1) / 2);
    return int(std::clamp<int64_t>(half, INT32_MIN, INT32_MAX));
}

// Picture names from a server's dialog line may use '\' between folders; the shader cache and the
// file system know '/' only.
std::string GamePathName(const char *name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

// [SECTION] loading

void UI_BeginLoading() {
    uiGame.intro.step = -1;
    uiGame.loading = true;
    UI_StopSoundFade();
}

void UI_EndLoading() {
    uiGame.pauseState = 0;
    if (Cvar_FloatValue("paused") != 0) Com_PauseCommand();
    uiGame.loading = false;
    UI_FocusGameView();
}

void UI_StopSoundFade() { clientLinksSeam.StartMasterFade(0); }

// [SECTION] prints

void UI_CenterPrint(const char *text, float alpha) {
    if (View3D *view = uiGame.gameView) view->SetCenterPrint(text ? text : "", alpha);
}

void UI_LocationPrint(int x, int y, const char *text, float alpha) {
    if (View3D *view = uiGame.gameView) view->SetLocationPrint(x, y, text ? text : "", alpha);
}

// [SECTION] dialogs

void UI_CreateDialog(const char *title, const char *cvarName, const char *command, int width, int height,
                     const char *labelPicture, const char *okPicture, const char *cancelPicture) {
    auto *dialog = new UIDialogWindow;
    UIFrameRect rect{float(CentredOrigin(uiFrameState.screenWidth, width)),
                     float(CentredOrigin(uiFrameState.screenHeight, height)), float(width), float(height)};
    dialog->Create(nullptr, rect, title ? title : "", UIColorRGBA{0.1f, 0.1f, 0.1f, 1}, UIColorWhite);
    dialog->SetLinkedCvar(cvarName ? cvarName : "");
    dialog->SetOkCommand(command ? command : "");
    auto picture = [](const char *name) { return uiWindowManager.FindOrLoadShader(GamePathName(name).c_str()); };
    if (labelPicture && labelPicture[0]) dialog->SetLabelShader(picture(labelPicture));
    if (okPicture && okPicture[0]) dialog->SetOkShader(picture(okPicture));
    if (cancelPicture && cancelPicture[0]) dialog->SetCancelShader(picture(cancelPicture));
    uiWindowManager.SetActiveWidget(dialog);
}

// [SECTION] the black field and its pictures

void UI_ClearScreen() {
    const int width = uiFrameState.screenWidth, height = uiFrameState.screenHeight;
    uiImports.RE_Set2DWindow(0, 0, width, height, 0, float(width), float(height), 0, -1, 1);
    uiImports.RE_SetScissor(0, 0, width, height);
    const float black[4] = {0, 0, 0, 1};
    uiImports.RE_SetDrawColor(black);
    uiImports.RE_FillRectBlended(0, 0, float(width), float(height));
    uiImports.RE_SetDrawColor(nullptr);
}

void UI_DrawLoadingPicture() {
    const UIShaderRef *picture = uiGame.loadingPicture;
    if (!picture || !picture->handle) return;
    const float white[4] = {1, 1, 1, 1};
    DrawCentredPicture(*picture, 1, white);
}

void UI_DrawIntroPicture() {
    const UIIntroState &intro = uiGame.intro;
    if (intro.step <= 0 || !intro.picture || !intro.picture->handle) return;
    float color[4] = {1, 1, 1, 1};
    if (intro.fadeDuration != 0) {
        double t = double(Msec_Diff(UI_RealTime(), intro.fadeStart)) / double(intro.fadeDuration);
        t = std::clamp(t, 0.0, 1.0);
        color[3] = float(intro.startAlpha + t * (intro.endAlpha - intro.startAlpha));
    }
    DrawCentredPicture(*intro.picture, intro.scale != 0 ? intro.scale : 1, color);
    uiImports.RE_SetDrawColor(nullptr);
}

// [SECTION] the intro

void UI_StartIntro() {
    // A second dointro starts the timeline again instead of running a second one beside it.
    introTimer.UnscheduleEvents(EV_Intro_NextStep);
    uiGame.intro.step = 0;
    gameUiClientSeam.DisableUIMouse();
    UI_RunIntroStep();
}

void UI_RunIntroStep() {
    UIIntroState &intro = uiGame.intro;
    // Only one step is ever waiting: `_intro` typed by hand runs the next step early.
    introTimer.UnscheduleEvents(EV_Intro_NextStep);
    const int step = intro.step;
    if (step == kIntroMenuStep) {
        UI_PushMenuNamed(UI_MAIN_MENU);
        if (UI_ClientState() < UI_CA_IN_GAME)
            uiMenuManager.SendToWidget(UI_BACK_TO_GAME, new Event(EV_Widget_Disable));
        ClearIntroPicture();
        return;
    }
    if (step < 0 || step > kIntroMenuStep) {
        // Cancelled: the step already waiting only clears what the intro showed.
        ClearIntroPicture();
        return;
    }
    const IntroStep &row = kIntroSteps[step];
    if (step == 0) {
        gameUiSoundSeam.SetSoundtrack(kIntroMusic);
    } else {
        intro.picture = row.picture == FIRST_PICTURE ? uiGame.introPicture1 : uiGame.introPicture2;
        intro.scale = kIntroScale;
        intro.startAlpha = row.startAlpha;
        intro.endAlpha = row.endAlpha;
        intro.fadeDuration = row.fadeDuration;
        intro.fadeStart = row.fadeDuration != 0 ? UI_RealTime() : 0;
    }
    intro.step = step + 1;
    introTimer.ScheduleEvent(EV_Intro_NextStep, float(row.waitMs) / 1000.0f, 0);
}
