// The game UI's two consoles as widgets: the floating "OXIL2 Console" window whose lines become
// commands, the mini console strip, and the one ConsoleHider that hides the window when its close
// button is pressed and deletes it when it is told to go.
#pragma once

#include "object/listener.h"

// Answers the console window's two signals: floatingwindow_close_pressed hides the window;
// widget_destroyed (sent by the restart check, or by the window's destructor) forgets the window
// and, unless it is already being destroyed, removes it later by its deferred `remove`, never
// inside the signal's own dispatch, which still walks routes the window owns.
class ConsoleHider : public Listener {
    CLASS_PROTOTYPE(ConsoleHider);

public:
    void OnClosePressed(Event *ev);
    void OnWindowDestroyed(Event *ev);
};

extern ConsoleHider uiConsoleHider;

// The line handler of the console window: each entered line (with its newline) is queued.
int UI_ConsoleLineEntered(const char *line);
