// The DirectInput mouse stand-in on SDL2 relative mouse mode (see dinput_mouse.h).
#include "compat/dinput/dinput_mouse.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>

// Turns SDL mouse events into a polled state and a queue of button changes. DI_CreateSystemMouse
// registers DI_Watch, which fills the device as events are added, and the two read functions drain
// it. Callers set the data format before DI_Acquire, and nothing is collected or returned until
// that succeeds. The device's mutex stands between the watch and the reading functions, and
// DI_ReleaseDevice detaches the watch before freeing the device.
struct DIObject {
    int version;
};

// Holds the same input in two forms: dx, dy and buttons for immediate reads, items for buffered
// ones. Reading one form does not consume the other.
struct DIDevice {
    std::mutex lock;  // the event watch runs on whichever thread adds host events
    SDL_Window *window = nullptr;
    bool formatSet = false;
    bool acquired = false;
    // Zero until DI_SetBufferSize is called, and with zero no button item is queued.
    size_t bufferSize = 0;
    std::deque<DIDeviceItem> items;
    unsigned sequence = 0;
    int dx = 0;
    int dy = 0;
    uint8_t buttons[4] = {};
};

namespace {

// SDL numbers the middle button before the right one, while the mouse format puts right second, so
// the values are mapped one by one. Any other button gives -1 and is ignored.
int DI_ButtonIndex(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

// Motion sums stop at the int range's ends, the way the host moved.
int SaturatedSum(int a, int b) {
    // The sum is formed in 64 bits before clamping: 2147483640 + 100 gives 2147483647 rather than
    // overflowing.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(a) + b, INT32_MIN, INT32_MAX));
}

// Collects motion and buttons as the host adds them, while the device is acquired.
int SDLCALL DI_Watch(void *userdata, SDL_Event *event) {
    auto *device = static_cast<DIDevice *>(userdata);
    std::lock_guard<std::mutex> guard(device->lock);
    // SDL ignores the return value of an event watch, so returning 0 does not drop the event.
    if (!device->acquired)
        return 0;
    if (event->type == SDL_MOUSEMOTION) {
        device->dx = SaturatedSum(device->dx, event->motion.xrel);
        device->dy = SaturatedSum(device->dy, event->motion.yrel);
    } else if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
        int index = DI_ButtonIndex(event->button.button);
        if (index < 0)
            return 0;
        unsigned data = event->type == SDL_MOUSEBUTTONDOWN ? 0x80u : 0u;
        // The held state is updated before the buffer check, so it stays right even when the item
        // is lost. A lost item uses up no sequence number.
        device->buttons[index] = static_cast<uint8_t>(data);
        // A full buffer loses the newest items, as the device's own buffer does.
        if (device->items.size() < device->bufferSize)
            device->items.push_back({DIMOFS_BUTTON0 + static_cast<unsigned>(index), data,
                                     event->button.timestamp, device->sequence++});
    }
    return 0;
}

}  // namespace

DIResult DI_Create(int version, DIObject **object) {
    *object = nullptr;
    if (version < DI_VERSION_5)
        return DIERR_INVALIDPARAM;
    if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return DIERR_NOTINITIALIZED;
    *object = new DIObject{version};
    return DI_OK;
}

void DI_ReleaseObject(DIObject *object) { delete object; }

DIResult DI_CreateSystemMouse(DIObject *object, DIDevice **device) {
    *device = nullptr;
    if (!object)
        return DIERR_NOTINITIALIZED;
    *device = new DIDevice;
    SDL_AddEventWatch(DI_Watch, *device);
    return DI_OK;
}

// The order matters: unacquiring gives the cursor back, and removing the watch ends its use of the
// pointer before the memory is freed.
void DI_ReleaseDevice(DIDevice *device) {
    if (!device)
        return;
    DI_Unacquire(device);
    SDL_DelEventWatch(DI_Watch, device);
    delete device;
}

DIResult DI_SetMouseDataFormat(DIDevice *device) {
    if (!device)
        return DIERR_INVALIDPARAM;
    device->formatSet = true;
    return DI_OK;
}

DIResult DI_SetCooperativeLevel(DIDevice *device, void *hostWindow, unsigned flags) {
    // Both flags are required: DISCL_FOREGROUND alone leaves 0x4, which differs from 0x5, and is
    // refused.
    if (!device || (flags & (DISCL_EXCLUSIVE | DISCL_FOREGROUND)) != (DISCL_EXCLUSIVE | DISCL_FOREGROUND))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    device->window = static_cast<SDL_Window *>(hostWindow);
    return DI_OK;
}

DIResult DI_SetBufferSize(DIDevice *device, int items) {
    if (!device || items < 0)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    // A smaller size does not trim items already queued; it only stops new ones until the queue
    // has shrunk below it.
    device->bufferSize = static_cast<size_t>(items);
    return DI_OK;
}

DIResult DI_Acquire(DIDevice *device) {
    if (!device || !device->formatSet)
        return DIERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        // Acquiring again succeeds without clearing the motion gathered so far.
        if (device->acquired)
            return DI_OK;
    }
    // Relative mode works on the window with the keyboard focus; it needs the host's video.
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
        return DIERR_OTHERERROR;
    // The lock is not held across the SDL call above: DI_Watch takes the same non-recursive mutex
    // and would deadlock if that call added an event on this thread.
    std::lock_guard<std::mutex> guard(device->lock);
    device->acquired = true;
    // Motion starts from zero, so the first read reports only movement made since acquiring.
    device->dx = device->dy = 0;
    return DI_OK;
}

DIResult DI_Unacquire(DIDevice *device) {
    if (!device)
        return DIERR_INVALIDPARAM;
    bool was;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        was = device->acquired;
        device->acquired = false;
        device->dx = device->dy = 0;
        // Releases are not seen while unacquired, so the buttons are cleared here to keep one from
        // appearing held later.
        for (uint8_t &b : device->buttons)
            b = 0;
    }
    // Relative mode is switched off only if this device had been acquired, and outside the lock as
    // in DI_Acquire.
    if (was && SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetRelativeMouseMode(SDL_FALSE);
    return DI_OK;
}

bool DI_IsAcquired(const DIDevice *device) { return device && device->acquired; }

DIResult DI_GetDeviceData(DIDevice *device, DIDeviceItem *items, int *count) {
    if (!device || !count)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    if (!device->acquired) {
        *count = 0;
        return DIERR_NOTACQUIRED;
    }
    int taken = 0;
    // Oldest items come out first. With *count = 8 and three queued, three are copied and *count
    // becomes 3; anything beyond the limit waits for the next call.
    while (taken < *count && !device->items.empty()) {
        items[taken++] = device->items.front();
        device->items.pop_front();
    }
    *count = taken;
    return DI_OK;
}

DIResult DI_GetDeviceState(DIDevice *device, DIMouseState *state) {
    if (!device || !state)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    if (!device->acquired)
        return DIERR_NOTACQUIRED;
    state->lX = device->dx;
    state->lY = device->dy;
    state->lZ = 0;
    for (int i = 0; i < 4; i++)
        state->rgbButtons[i] = device->buttons[i];
    // Motion is consumed by the read, while the buttons stay as they are until an event changes
    // them.
    device->dx = device->dy = 0;
    return DI_OK;
}
