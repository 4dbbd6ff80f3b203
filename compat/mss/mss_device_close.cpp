// Closing the output device without waiting for SDL's audio thread. SDL's close joins that
// thread, which sleeps a whole buffer period between buffers (1024 frames: 93 ms at 11025 Hz), so
// a quit would wait it out. The device is paused first, after which SDL calls the mixer no more;
// the close itself runs on a detached thread of its own, and the next open (or close) waits until
// it has finished, so no two device opens or closes ever overlap. A process that ends meanwhile
// does not wait for it.
#include "compat/mss/mss_local.h"

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Whether a close is under way, under its lock. Never destroyed: the program may end while the
// closing thread still runs, and that thread must find them.
struct DeviceClosing {
    std::mutex lock;
    std::condition_variable finished;
    bool underWay = false;
};

DeviceClosing &Closing() {
    static auto *closing = new DeviceClosing;
    return *closing;
}

}  // namespace

void Mss_FinishDeviceClose() {
    DeviceClosing &c = Closing();
    std::unique_lock<std::mutex> hold(c.lock);
    if (!c.underWay)
        return;
    c.finished.wait(hold, [&c] { return !c.underWay; });
    hold.unlock();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Mss_CloseDevice(unsigned device) {
    Mss_FinishDeviceClose();
    // Returns once a callback under way has returned; none starts after it.
    SDL_PauseAudioDevice(device, 1);
    DeviceClosing &c = Closing();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.underWay = true;
    }
    std::thread([device, &c] {
        SDL_CloseAudioDevice(device);
        std::lock_guard<std::mutex> hold(c.lock);
        c.underWay = false;
        c.finished.notify_all();
    }).detach();
}
