// Windows destroyed from outside the program (see win32_window_loss.cpp): the message layer
// watches each window it delivers to, feeds it the host's window-system events, and sends the
// close message to every window found lost.
#pragma once

#include "compat/win32/win32_messages.h"

#include <vector>

// Starts and stops watching a window (on an X display; elsewhere nothing is ever lost).
void W32_WatchWindowLoss(W32WindowHandle window);
void W32_ForgetWindowLoss(W32WindowHandle window);
// A host window-system event (SDL_SysWMmsg) as the pump takes it.
void W32_NoteHostWindowEvent(const void *hostEvent);
// The windows found lost since the last call, each once.
std::vector<W32WindowHandle> W32_TakeLostWindows();
