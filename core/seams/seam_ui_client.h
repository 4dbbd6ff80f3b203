// Seam through which the client reaches the game UI: start-up and teardown, renderer
// registration, the per-frame draw, menus and console, the loading screen and the screen texts.
// The game UI fills every slot when the program wires it in (UI_InstallSeams); until then each
// slot does nothing, so a client alone draws no frame content and shows no menu or text.
#pragma once

struct UiClientSeam {
    void (*Startup)();
    void (*Teardown)();
    void (*BeginRegistration)();
    void (*EndRegistration)();
    void (*ApplyScreenSize)();
    bool (*MenuActive)();
    void (*UpdateAndDraw)();
    void (*OpenConsole)();
    void (*CloseConsole)();
    void (*ClearMenus)(int force);
    void (*FocusGameView)();
    void (*PushMenuNamed)(const char *name);
    void (*BeginLoading)();
    void (*EndLoading)();
    void (*StopSoundFade)();
    void (*CreateDialog)(const char *title, const char *cvarName, const char *command, int width,
                         int height, const char *picture1, const char *picture2, const char *picture3);
    void (*CenterPrint)(const char *text, float alpha);
    void (*LocationPrint)(int x, int y, const char *text, float alpha);
    void (*RefreshMenus)();
    // Escape that is not a cinematic skip: closes the top menu, or opens the named one.
    void (*HandleEscape)(const char *menuName);
    // A key press (never a release) while the UI catches keys or a bind button waits.
    void (*DeliverKey)(int key, int time);
    void (*DeliverChar)(int character);
    // A mouse button pressed or let go while the mouse drives the menu cursor: the bits of the
    // buttons held now. Each change is its own delivery, so a click within one frame counts.
    void (*DeliverMouseButtons)(int buttons);
    // True while a bind button waits for the key to bind.
    bool (*KeyBindPending)();
    // The console keys.
    void (*ToggleConsole)();
};

extern UiClientSeam uiClientSeam;

// Puts the do-nothing defaults back (tests).
void UiClientSeam_Reset();
