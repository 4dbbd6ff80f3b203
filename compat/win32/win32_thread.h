// Thread and event stand-in: the kernel32 calls of the renderer's render thread (manual- and
// auto-reset events, waiting, one thread per call) on the C++ standard library.
//
// Implemented: CreateEvent, SetEvent, ResetEvent, WaitForSingleObject (infinite or a timeout in
//   milliseconds), CreateThread, waiting for a thread's end, CloseHandle for both kinds.
// Missing: named events, thread priorities and suspension.
#pragma once

struct W32Event;
struct W32Thread;

constexpr unsigned W32_INFINITE = 0xFFFFFFFFu;
constexpr unsigned W32_WAIT_OBJECT_0 = 0;
constexpr unsigned W32_WAIT_TIMEOUT = 258;

W32Event *W32_CreateEvent(bool manualReset, bool initiallySignalled);
bool W32_SetEvent(W32Event *event);
bool W32_ResetEvent(W32Event *event);
// W32_WAIT_OBJECT_0 once signalled (an auto-reset event is reset by the wait), W32_WAIT_TIMEOUT.
unsigned W32_WaitForSingleObject(W32Event *event, unsigned milliseconds);
void W32_CloseEvent(W32Event *event);

using W32ThreadBody = unsigned (*)(void *argument);
// Starts the body on a new thread; null when no thread could be made.
W32Thread *W32_CreateThread(W32ThreadBody body, void *argument, unsigned *threadId);
// Waits for the thread to end; W32_WAIT_TIMEOUT when it did not within the time.
unsigned W32_WaitForThread(W32Thread *thread, unsigned milliseconds);
// Waits for the thread to end (joins it) and frees the record.
void W32_CloseThread(W32Thread *thread);
