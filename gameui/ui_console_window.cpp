// Creating the console window and the mini console, and the listener that hides and removes the
// window.
#include "gameui/ui_console_window.h"

#include "gameui/oxil_miniconsole.h"
#include "gameui/ui_console_text.h"
#include "gameui/ui_local.h"

#include "uilib/ui_console.h"
#include "uilib/ui_imports.h"

CLASS_DECLARATION(Listener, ConsoleHider, nullptr){
    {&EV_FloatingWindow_ClosePressed, &ConsoleHider::OnClosePressed},
    {&EV_Widget_Destroyed, &ConsoleHider::OnWindowDestroyed},
    {nullptr, nullptr},
};

ConsoleHider uiConsoleHider;

namespace {

constexpr UIColorRGBA kWindowBar{0.1f, 0.1f, 0.1f, 1};
constexpr float kConsoleAlpha = 0.8f;
constexpr float kMiniConsoleWidth = 500;
constexpr float kMiniConsoleHeight = 100;
constexpr UIColorRGBA kMiniConsoleBackground{0, 0.5f, 1, 1};
constexpr float kMiniConsoleAlpha = 0.2f;

// The window the hider answers for, as the listener its signals name. Kept apart from the
// typed pointer because the window's destructor sends widget_destroyed when only its widget part
// is left, and a conversion through the console's type would then be on a partly destroyed object.
Listener *hiddenWindow = nullptr;

}  // namespace

void ConsoleHider::OnClosePressed(Event *) { UI_CloseConsole(); }

void ConsoleHider::OnWindowDestroyed(Event *ev) {
    Listener *sender = ev ? ev->Target().Get() : nullptr;
    if (!sender || sender != hiddenWindow) return;
    // Forgotten at once either way: nothing prints into a window that is going.
    hiddenWindow = nullptr;
    uiConsoleWindow = nullptr;
    auto *window = dynamic_cast<UIWidget *>(sender);
    if (!window || window->IsDying()) return;
    window->SetVisible(false);
    window->ProcessEvent(new Event(EV_Listener_Remove));
}

int UI_ConsoleLineEntered(const char *line) {
    uiImports.Cbuf_AddText(line);
    return 1;
}

void UI_CreateConsoleWindow() {
    if (uiConsoleWindow) return;
    auto *window = new UIFloatingConsole;
    window->Create(nullptr, UI_ConsoleWindowRect(uiFrameState.screenWidth, uiFrameState.screenHeight),
                   "OXIL2 Console", kWindowBar, UIColorWhite);
    window->SetLineHandler(UI_ConsoleLineEntered);
    window->SetConsoleBackground(UIColorBlack, kConsoleAlpha);
    window->SetVisible(false);
    window->Link(&uiConsoleHider, EV_FloatingWindow_ClosePressed, EV_FloatingWindow_ClosePressed);
    window->Link(&uiConsoleHider, EV_Widget_Destroyed, EV_Widget_Destroyed);
    uiConsoleWindow = window;
    hiddenWindow = window;
}

void UI_CreateMiniConsole() {
    if (uiMiniConsole) return;
    auto *mini = new OxilMiniconsole;
    mini->Setup(kMiniConsoleWidth, kMiniConsoleHeight, UIColorWhite, kMiniConsoleBackground, kMiniConsoleAlpha);
    mini->SetKeepBehind(true);
    mini->SetBorderStyle(0);
    uiMiniConsole = mini;
}
