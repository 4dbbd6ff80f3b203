// Windows destroyed by another program: on an X display any client may destroy our window
// (a window manager's "force close", xdotool windowclose). The host library then reports the
// window's structure event, and every later request on it fails with an X error, whose default
// handler ends the process with status 1. Here the errors about such a window are taken as news
// of its loss, and the lost window gets the close message, so the program ends as quit does.
#include "compat/win32/win32_window_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#define W32_WATCH_X11 1
#endif

namespace {

struct WatchedWindow {
    W32WindowHandle window;
    unsigned long hostId;  // the X window id; 0 on other window systems
    bool lost;
    bool told;  // its close message was sent: the window's last news
};

struct LossState {
    // Guarded: X errors are reported on whichever thread made the request (the render thread).
    std::mutex lock;
    std::vector<WatchedWindow> windows;
    std::vector<unsigned long> forgotten;  // ids of lost windows already forgotten
    std::atomic<bool> anyLost{false};
};

LossState loss;

#ifdef W32_WATCH_X11
int (*previousHandler)(Display *, XErrorEvent *) = nullptr;

bool MarkLost(unsigned long hostId) {
    std::lock_guard<std::mutex> guard(loss.lock);
    for (WatchedWindow &watched : loss.windows) {
        if (watched.hostId == hostId) {
            watched.lost = true;
            loss.anyLost = true;
            return true;
        }
    }
    return std::find(loss.forgotten.begin(), loss.forgotten.end(), hostId) != loss.forgotten.end();
}

// An error about one of our windows means the window is gone (nothing else makes requests on
// them fail); any other error goes to the handler that was there before.
int OnXError(Display *display, XErrorEvent *error) {
    if (MarkLost(error->resourceid))
        return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

unsigned long HostIdOf(W32WindowHandle window, Display **display) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(reinterpret_cast<SDL_Window *>(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    *display = info.info.x11.display;
    return info.info.x11.window;
}
#endif

}  // namespace

void W32_WatchWindowLoss(W32WindowHandle window) {
    unsigned long hostId = 0;
#ifdef W32_WATCH_X11
    Display *display = nullptr;
    hostId = HostIdOf(window, &display);
    if (hostId) {
        // Again for every window: a restart of the host's video puts its own handler back.
        XSync(display, False);  // errors of earlier requests go to the old handler
        auto current = XSetErrorHandler(OnXError);
        if (current != OnXError)
            previousHandler = current;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
#endif
    std::lock_guard<std::mutex> guard(loss.lock);
    loss.windows.push_back({window, hostId, false, false});
}

void W32_ForgetWindowLoss(W32WindowHandle window) {
    std::lock_guard<std::mutex> guard(loss.lock);
    for (size_t i = 0; i < loss.windows.size(); i++) {
        if (loss.windows[i].window == window) {
            // Requests made while the lost window is taken down fail too, and are expected.
            if (loss.windows[i].lost && loss.windows[i].hostId)
                loss.forgotten.push_back(loss.windows[i].hostId);
            loss.windows.erase(loss.windows.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void W32_NoteHostWindowEvent(const void *hostEvent) {
#ifdef W32_WATCH_X11
    const SDL_SysWMmsg *message = static_cast<const SDL_SysWMmsg *>(hostEvent);
    if (message->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent &event = message->msg.x11.event;
    if (event.type == DestroyNotify)
        MarkLost(event.xdestroywindow.window);
#else
    (void)hostEvent;
#endif
}

std::vector<W32WindowHandle> W32_TakeLostWindows() {
    std::vector<W32WindowHandle> lost;
    if (!loss.anyLost.exchange(false))
        return lost;
    std::lock_guard<std::mutex> guard(loss.lock);
    for (WatchedWindow &watched : loss.windows) {
        if (watched.lost && !watched.told) {
            watched.told = true;
            lost.push_back(watched.window);
        }
    }
    return lost;
}
