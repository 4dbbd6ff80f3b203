// Closing the output device without waiting for SDL's audio thread. SDL's close joins that
// thread, which sleeps a whole buffer period between buffers (1024 frames: 93 ms at 11025 Hz), so
// a quit would wait it out. The device is paused first, after which SDL calls the mixer no more;
// the close itself runs on a thread of its own, and the next open (or close) waits for it, so no
// two device opens or closes ever overlap. A process that ends meanwhile does not wait for it.
#include "compat/mss/mss_local.h"

#include <SDL.h>

#include <thread>

namespace {

// Never destroyed: the program may end while it runs.
std::thread *closing = nullptr;

}  // namespace

void Mss_FinishDeviceClose() {
    if (!closing)
        return;
    closing->join();
    delete closing;
    closing = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Mss_CloseDevice(unsigned device) {
    Mss_FinishDeviceClose();
    // Returns once a callback under way has returned; none starts after it.
    SDL_PauseAudioDevice(device, 1);
    closing = new std::thread([device] { SDL_CloseAudioDevice(device); });
}
