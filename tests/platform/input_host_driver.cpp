// The host-event test driver on SDL2 (see input_host_driver.h).
#include "tests/platform/input_host_driver.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace input_test {

namespace {

// Brings SDL up once for the tests and turns plain calls into SDL events and virtual joystick
// state. StartHost should run before the rest, so that its driver choice and hints are in place
// when SDL starts. The Push functions fill an SDL_Event, address it by window ID and queue it for
// whoever reads the queue next. Joysticks work by state instead: AttachJoystick keeps the opened
// handle in this list, the SetJoystick calls change the newest one, and DetachJoysticks empties
// the list.
std::vector<SDL_Joystick *> joysticks;

SDL_Scancode HostScancode(TestKey key) {
    switch (key) {
    case TKEY_A: return SDL_SCANCODE_A;
    case TKEY_C: return SDL_SCANCODE_C;
    case TKEY_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case TKEY_BACKSPACE: return SDL_SCANCODE_BACKSPACE;
    case TKEY_TAB: return SDL_SCANCODE_TAB;
    case TKEY_RETURN: return SDL_SCANCODE_RETURN;
    case TKEY_KP_ENTER: return SDL_SCANCODE_KP_ENTER;
    case TKEY_SLASH: return SDL_SCANCODE_SLASH;
    case TKEY_KP_DIVIDE: return SDL_SCANCODE_KP_DIVIDE;
    case TKEY_UP: return SDL_SCANCODE_UP;
    case TKEY_KP_8: return SDL_SCANCODE_KP_8;
    case TKEY_LEFT: return SDL_SCANCODE_LEFT;
    case TKEY_KP_4: return SDL_SCANCODE_KP_4;
    case TKEY_HOME: return SDL_SCANCODE_HOME;
    case TKEY_KP_7: return SDL_SCANCODE_KP_7;
    case TKEY_DELETE: return SDL_SCANCODE_DELETE;
    case TKEY_KP_PERIOD: return SDL_SCANCODE_KP_PERIOD;
    case TKEY_PAUSE: return SDL_SCANCODE_PAUSE;
    case TKEY_NUMLOCK: return SDL_SCANCODE_NUMLOCKCLEAR;
    case TKEY_F12: return SDL_SCANCODE_F12;
    case TKEY_LALT: return SDL_SCANCODE_LALT;
    case TKEY_RCTRL: return SDL_SCANCODE_RCTRL;
    case TKEY_SCROLLLOCK: return SDL_SCANCODE_SCROLLLOCK;
    case TKEY_LGUI: return SDL_SCANCODE_LGUI;
    }
    return SDL_SCANCODE_UNKNOWN;
}

// A null window gives 0, SDL's ID for no window, so an event can be pushed that belongs to none.
Uint32 IdOf(void *window) { return window ? SDL_GetWindowID(static_cast<SDL_Window *>(window)) : 0; }

}  // namespace

bool StartHost() {
    static bool started = false;
    static bool ok = false;
    // The first call decides: later calls answer its result again, a failure included, without
    // trying SDL a second time.
    if (started)
        return ok;
    started = true;
    // The driver name has to be in the environment before SDL_InitSubSystem reads it; one already
    // set there wins.
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Offscreen windows never take the keyboard focus; without this the host would hold back
    // joystick input as it does for a program in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) == 0;
    return ok;
}

void *CreateHostWindow(int width, int height) {
    return SDL_CreateWindow("test", 0, 0, width, height, 0);
}

void DestroyHostWindow(void *window) {
    if (window)
        SDL_DestroyWindow(static_cast<SDL_Window *>(window));
}

void DrainHostEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
}

// The event only describes a key; SDL's own keyboard state stays as it was. Modifiers travel in
// keysym.mod alone, so pushing TKEY_LALT sets no Alt bit unless mods asks for it.
void PushKey(void *window, TestKey key, bool down, int mods) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = IdOf(window);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = HostScancode(key);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    Uint16 mod = 0;
    if (mods & TMOD_ALT)
        mod |= KMOD_LALT;
    if (mods & TMOD_CTRL)
        mod |= KMOD_LCTRL;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

void PushText(void *window, const std::string &utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = IdOf(window);
    // The event's buffer holds 32 bytes, so at most 31 go in; longer text is cut, counted in bytes
    // and not in characters.
    std::strncpy(event.text.text, utf8.c_str(), sizeof(event.text.text) - 1);
    SDL_PushEvent(&event);
}

void PushButton(void *window, int button, bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = IdOf(window);
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void PushWheel(void *window, int x, int y, bool flipped) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = IdOf(window);
    event.wheel.x = x;
    event.wheel.y = y;
    // Flipping marks only the direction; x and y go out as given, so turning the sign is left to
    // the reader.
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&event);
}

// Relative motion and position are independent: 0, 0 with a new x and y makes a pointer that
// jumps.
void PushMotion(void *window, int xrel, int yrel, int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = IdOf(window);
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

// Only the notice is queued; the SDL window itself is not focused, minimized or moved by it.
void PushWindowEvent(void *window, TestWindowEvent kind, int data1, int data2) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(window);
    switch (kind) {
    case TWIN_FOCUS_GAINED: event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case TWIN_FOCUS_LOST: event.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case TWIN_MINIMIZED: event.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case TWIN_RESTORED: event.window.event = SDL_WINDOWEVENT_RESTORED; break;
    case TWIN_MOVED: event.window.event = SDL_WINDOWEVENT_MOVED; break;
    case TWIN_CLOSE: event.window.event = SDL_WINDOWEVENT_CLOSE; break;
    }
    event.window.data1 = data1;
    event.window.data2 = data2;
    SDL_PushEvent(&event);
}

int AttachJoystick(int axes, int buttons, int hats) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons, hats);
    if (index < 0)
        return -1;
    SDL_Joystick *stick = SDL_JoystickOpen(index);
    if (!stick)
        return -1;
    joysticks.push_back(stick);
    return index;
}

void DetachJoysticks() {
    for (SDL_Joystick *stick : joysticks) {
        int index = -1;
        // Device indexes shift when a stick goes, so the index is looked up afresh by instance ID:
        // with sticks at 0 and 1, detaching the first moves the second to 0. The lookup needs the
        // open handle, so it comes before the close.
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(stick))
                index = i;
        }
        SDL_JoystickClose(stick);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
    }
    joysticks.clear();
}

// Acts on the stick attached last, or does nothing without one. SDL applies the value at its next
// joystick update, not at once.
void SetJoystickAxis(int axis, int value) {
    if (!joysticks.empty())
        SDL_JoystickSetVirtualAxis(joysticks.back(), axis, static_cast<Sint16>(value));
}

void SetJoystickButton(int button, bool down) {
    if (!joysticks.empty())
        SDL_JoystickSetVirtualButton(joysticks.back(), button, down ? 1 : 0);
}

// The TestHat bits equal SDL's own, so the value passes unchanged: THAT_UP | THAT_RIGHT is 3,
// SDL_HAT_RIGHTUP.
void SetJoystickHat(int hat, int value) {
    if (!joysticks.empty())
        SDL_JoystickSetVirtualHat(joysticks.back(), hat, static_cast<Uint8>(value));
}

}  // namespace input_test
