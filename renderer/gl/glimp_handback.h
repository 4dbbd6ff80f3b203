// Work the render thread hands back to the main thread. The render thread never touches the zone,
// the console variables, files or the console: its prints wait in a fixed buffer, the logging
// switch of a frame's end waits for a flag, and the main thread runs both whenever the render
// thread is idle (after every wait for the back end, and when the thread stops).
#pragma once

// True on the render thread.
bool GLimp_OnRenderThread();
// Render thread: the frame ended; the main thread runs the logging switch for it.
void GLimp_LogSwitchDue();
// Main thread, with the render thread idle: the prints it left, the main thread's held log lines,
// a due logging switch and a changed swap interval.
void GLimp_RunHandedBackWork();
// Applies a changed r_swapInterval (the thread holding the context).
void GLimp_ApplySwapInterval();
// Points the renderer's print service at a wrapper that keeps the render thread's lines for the
// main thread (called right after the services are copied in).
void GLimp_WrapPrintService();
