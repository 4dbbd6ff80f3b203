// Closing the output device without waiting for SDL's audio thread. SDL's close joins that
// thread, which sleeps a whole buffer period between buffers (1024 frames: 93 ms at 11025 Hz), so
// a sound restart would wait it out. The device is paused first, after which SDL calls the mixer
// no more; the close itself runs on a thread of its own, which the next open (or close) joins, so
// no two device opens or closes ever overlap, and which the library's shutdown joins: when the
// program ends, neither that thread nor SDL's audio thread is still running or ending (the leak
// checker's pass at exit crashes on a thread that ends under it).
#include "compat/mss/mss_local.h"

#include <SDL.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct DeviceClosing {
    std::mutex lock;     // held while a close is started or joined
    std::thread thread;  // the close under way, or one that ended and is not joined yet
    // A program that ends without the library's shutdown still waits for the close here.
    ~DeviceClosing() {
        if (thread.joinable())
            thread.join();
    }
};

DeviceClosing &Closing() {
    static DeviceClosing closing;
    return closing;
}

}  // namespace

void Mss_FinishDeviceClose() {
    DeviceClosing &c = Closing();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.thread.joinable())
        return;
    c.thread.join();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Mss_CloseDevice(unsigned device) {
    Mss_FinishDeviceClose();
    // Returns once a callback under way has returned; none starts after it.
    SDL_PauseAudioDevice(device, 1);
    DeviceClosing &c = Closing();
    std::lock_guard<std::mutex> hold(c.lock);
    try {
        c.thread = std::thread([device] { SDL_CloseAudioDevice(device); });
    } catch (const std::system_error &) {
        // No thread to be had: the close waits out the period here.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}
