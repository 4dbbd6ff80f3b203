// The render thread: three manual-reset events and the GL context passed between the threads.
// Back-end-active is reset by the main thread after it saw the list taken (see the hand-over).
// The context is current on exactly one thread at a time: the main thread gives it up before
// signalling work-ready and takes it back after back-end-done; the render thread takes it after
// work-ready and gives it up before back-end-done.
#include "renderer/gl/glimp.h"

#include "renderer/gl/kgl.h"
#include "renderer/gl/r_imports.h"

#include "compat/win32/win32_thread.h"

#include <atomic>

namespace {

struct RenderThreadState {
    W32Event *workReady = nullptr;
    W32Event *backEndDone = nullptr;
    W32Event *backEndActive = nullptr;
    W32Thread *thread = nullptr;
    unsigned threadId = 0;
    RenderThreadBody body = nullptr;
    void *volatile list = nullptr;
    std::atomic<bool> moveFailed{false};
} smp;

// A failed move leaves a thread without the context: it is counted and remembered, so the
// renderer stops the render thread and goes on single-threaded.
void MoveContext(bool take) {
    bool ok = take ? kwglMakeCurrent(glw.dc, glw.context) : kwglMakeCurrent(nullptr, nullptr);
    if (!ok) {
        glw.failedContextMoves++;
        smp.moveFailed = true;
    }
}

unsigned ThreadEntry(void *) {
    smp.body();
    MoveContext(false);
    return 0;
}

void CloseEvents() {
    W32_CloseEvent(smp.workReady);
    W32_CloseEvent(smp.backEndDone);
    W32_CloseEvent(smp.backEndActive);
    smp.workReady = smp.backEndDone = smp.backEndActive = nullptr;
}

}  // namespace

bool GLimp_StartRenderThread(RenderThreadBody body) {
    smp.workReady = W32_CreateEvent(true, false);
    smp.backEndDone = W32_CreateEvent(true, false);
    smp.backEndActive = W32_CreateEvent(true, false);
    smp.body = body;
    smp.moveFailed = false;
    smp.thread = W32_CreateThread(ThreadEntry, nullptr, &smp.threadId);
    if (!smp.thread) {
        CloseEvents();
        return false;
    }
    return true;
}

void *GLimp_RenderThreadWait() {
    MoveContext(false);
    W32_SetEvent(smp.backEndDone);
    W32_WaitForSingleObject(smp.workReady, W32_INFINITE);
    MoveContext(true);
    W32_ResetEvent(smp.backEndDone);
    W32_ResetEvent(smp.workReady);
    void *list = smp.list;
    W32_SetEvent(smp.backEndActive);
    return list;
}

void GLimp_FrontEndWait() {
    W32_WaitForSingleObject(smp.backEndDone, W32_INFINITE);
    MoveContext(true);
}

void GLimp_HandOffCommands(void *list) {
    smp.list = list;
    MoveContext(false);
    W32_SetEvent(smp.workReady);
    // The main thread resets back-end-active itself once it has seen it: were the render thread to
    // reset it before its next sleep, a short list could end before the main thread woke, and the
    // main thread would wait for ever.
    W32_WaitForSingleObject(smp.backEndActive, W32_INFINITE);
    W32_ResetEvent(smp.backEndActive);
}

void GLimp_JoinRenderThread() {
    if (!smp.thread)
        return;
    W32_CloseThread(smp.thread);
    smp.thread = nullptr;
    CloseEvents();
    // The thread released the context as it ended; textures die next, so take it back now.
    MoveContext(true);
}

bool GLimp_ContextMoveFailed() { return smp.moveFailed; }
