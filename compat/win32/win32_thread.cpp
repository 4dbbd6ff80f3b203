// Thread and event stand-in on std::thread, std::mutex and std::condition_variable.
#include "compat/win32/win32_thread.h"

#include <SDL2/SDL_thread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Builds events and joinable threads from a mutex, a flag and a condition variable each. Waits
// test the flag under the lock, so a signal given before the wait is not lost and a spurious
// wake-up just waits again. The caller owns what the create calls return and hands it back through
// the matching close call.
struct W32Event {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = true;
};

// Shared by the creator and the running body, which sets done as its last use of the record. It
// must therefore outlive the body, which W32_CloseThread ensures by joining.
struct W32Thread {
    std::thread thread;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

namespace {
std::atomic<unsigned> nextThreadId{1};
}

W32Event *W32_CreateEvent(bool manualReset, bool initiallySignalled) {
    auto *event = new W32Event;
    event->manualReset = manualReset;
    event->signalled = initiallySignalled;
    return event;
}

bool W32_SetEvent(W32Event *event) {
    if (!event)
        return false;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->signalled = true;
    }
    // Wakes all waiters even for an auto-reset event: the first to get the lock clears the flag,
    // and the others find it false and sleep on.
    event->changed.notify_all();
    return true;
}

bool W32_ResetEvent(W32Event *event) {
    if (!event)
        return false;
    std::lock_guard<std::mutex> hold(event->lock);
    event->signalled = false;
    return true;
}

unsigned W32_WaitForSingleObject(W32Event *event, unsigned milliseconds) {
    if (!event)
        return W32_WAIT_TIMEOUT;
    std::unique_lock<std::mutex> hold(event->lock);
    auto ready = [event] { return event->signalled; };
    // The infinite value needs its own branch, as it would otherwise be a finite wait of about 49
    // days. A timeout of 0 just polls the flag.
    if (milliseconds == W32_INFINITE)
        event->changed.wait(hold, ready);
    else if (!event->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ready))
        return W32_WAIT_TIMEOUT;
    // Still under the lock taken for the wait, so one signal releases a single waiter.
    if (!event->manualReset)
        event->signalled = false;
    return W32_WAIT_OBJECT_0;
}

// No thread may still be waiting on the event or about to signal it.
void W32_CloseEvent(W32Event *event) { delete event; }

W32Thread *W32_CreateThread(W32ThreadBody body, void *argument, unsigned *threadId) {
    auto *record = new W32Thread;
    try {
        record->thread = std::thread([record, body, argument] {
            body(argument);
            // SDL keeps per-thread records (error text, the current GL context) for any thread
            // that called it; they are freed here, since this is not an SDL thread.
            SDL_TLSCleanup();
            std::lock_guard<std::mutex> hold(record->lock);
            record->done = true;
            record->ended.notify_all();
        });
    } catch (...) {
        // Reached when std::thread could not start, so no body holds the record.
        delete record;
        return nullptr;
    }
    // Ids are a plain count from 1, not the system's thread ids. The body may already be running
    // when the id is stored, so it should not rely on reading it.
    if (threadId)
        *threadId = nextThreadId++;
    return record;
}

unsigned W32_WaitForThread(W32Thread *thread, unsigned milliseconds) {
    if (!thread)
        return W32_WAIT_OBJECT_0;
    std::unique_lock<std::mutex> hold(thread->lock);
    auto ready = [thread] { return thread->done; };
    if (milliseconds == W32_INFINITE)
        thread->ended.wait(hold, ready);
    else if (!thread->ended.wait_for(hold, std::chrono::milliseconds(milliseconds), ready))
        return W32_WAIT_TIMEOUT;
    return W32_WAIT_OBJECT_0;
}

void W32_CloseThread(W32Thread *thread) {
    if (!thread)
        return;
    // Destroying a joinable std::thread ends the process, so the join must come before the delete.
    // A thread cannot close its own record this way, since it would be joining itself.
    if (thread->thread.joinable())
        thread->thread.join();
    delete thread;
}
