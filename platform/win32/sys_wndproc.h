// The game window's procedure: keyboard, character, mouse-button and wheel messages become
// system events, the window's position is kept in vid_xpos and vid_ypos, activation captures and
// releases the mouse, Alt+Enter toggles fullscreen and closing the window queues quit.
//
// How the renderer's window reaches it: the window stand-in creates the host window and then
// calls Sys_GameWindowCreated with it; from then on the message pump (Sys_PumpWindowMessages,
// run by Sys_FetchEvent) delivers that window's messages to Sys_MainWindowProc. Before the
// window goes away the renderer calls Sys_GameWindowDestroyed. No pointer travels through a
// console variable (win_wndproc stays "0").
//
// Console variables created on window creation: vid_xpos "3", vid_ypos "22", r_fullscreen "1",
// r_stipplelines "1" (all saved; r_fullscreen latched).
#pragma once

#include "compat/win32/win32_messages.h"

// [SECTION] The seam the renderer's window uses
// The host window (the window stand-in's SDL_Window pointer) was created: its messages go to the
// game window procedure from now on, starting with the create message.
void Sys_GameWindowCreated(void *hostWindow);
// The host window is about to be destroyed: sends the destroy message and forgets the window.
void Sys_GameWindowDestroyed(void *hostWindow);

// [SECTION] The procedure and its helpers
W32Result Sys_MainWindowProc(W32WindowHandle window, unsigned message, W32WParam wParam, W32LParam lParam);
// The key number of a key message's lParam (scan code bits 16-23, extended flag bit 24).
int Sys_KeyFromScanCode(int lParam);
void Sys_OnActivate(bool active, bool minimised);
void Sys_BlockAltTab();
void Sys_AllowAltTab();

// Starts the message layer and hands its pump to the event ring (called once from main).
void Sys_InitWindowMessages();
// Takes and dispatches every waiting window message; false when the quit message came.
bool Sys_PumpWindowMessages();
// Makes the time of the message being dispatched the event ring's message time (system timer
// base). Every window procedure calls it before posting events.
void Sys_NoteMessageTime();

// [SECTION] Window state
W32WindowHandle Sys_GameWindow();  // null while no game window exists
bool Sys_Minimised();

// Window services the procedure calls; tests replace them (a frame offset, no real window).
struct WindowOpsSeam {
    void (*FrameOffset)(W32WindowHandle window, int *left, int *top);
    void (*Minimize)(W32WindowHandle window);
    void (*RestoreAndRaise)(W32WindowHandle window);
    void (*BlockSystemKeys)(bool blocked);
};
extern WindowOpsSeam windowOpsSeam;
void WindowOpsSeam_Reset();
