// The multimedia joystick stand-in on SDL2 joysticks (see winmm_joystick.h).
#include "compat/winmm/winmm_joystick.h"
#include "compat/winmm/winmm_testing.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Answers joystick queries by polling SDL2, with one cache of opened sticks shared by the whole
// program. The queries start SDL's joystick subsystem when it is not yet running, and those that
// take a device index get their stick through the cache, then convert its readings to the
// multimedia ranges. The shutdown call closes the sticks and ends the subsystem; a later query
// starts it again.
struct WmJoystickState {
    bool started = false;
    std::map<unsigned, SDL_Joystick *> open;  // by device index
};

WmJoystickState wmJoy;

// The hints are set before the subsystem starts so that they hold from its beginning. A failed
// start leaves the flag false, so the next query tries again.
bool Wm_JoyStart() {
    if (!wmJoy.started) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The multimedia system reads a stick whichever window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return false;
        wmJoy.started = true;
    }
    return true;
}

SDL_Joystick *Wm_JoyOpen(unsigned id) {
    if (!Wm_JoyStart())
        return nullptr;
    auto it = wmJoy.open.find(id);
    if (it != wmJoy.open.end()) {
        // A cached handle outlives its unplugged stick, so a detached one is closed and dropped,
        // and the index is opened afresh below.
        if (SDL_JoystickGetAttached(it->second))
            return it->second;
        SDL_JoystickClose(it->second);
        wmJoy.open.erase(it);
    }
    if (static_cast<int>(id) >= SDL_NumJoysticks())
        return nullptr;
    SDL_Joystick *stick = SDL_JoystickOpen(static_cast<int>(id));
    if (stick)
        wmJoy.open[id] = stick;
    return stick;
}

// Shifts SDL's signed range to start at 0: -32768 becomes 0, 0 becomes 32768 and 32767 becomes
// 65535. An axis the stick lacks reads as centred.
unsigned Wm_AxisPosition(SDL_Joystick *stick, int axis) {
    if (axis >= SDL_JoystickNumAxes(stick))
        return 32768;
    return static_cast<unsigned>(SDL_JoystickGetAxis(stick, axis) + 32768);
}

unsigned Wm_HatPosition(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return WM_JOY_POVCENTERED;
    }
}

}  // namespace

unsigned Wm_JoyGetNumDevs() {
    if (!Wm_JoyStart())
        return 0;
    SDL_JoystickUpdate();
    return static_cast<unsigned>(std::max(0, SDL_NumJoysticks()));
}

unsigned Wm_JoyGetDevCaps(unsigned id, WmJoyCaps *caps) {
    if (!caps)
        return WM_JOYERR_PARMS;
    SDL_Joystick *stick = Wm_JoyOpen(id);
    if (!stick)
        return WM_JOYERR_PARMS;
    std::memset(caps, 0, sizeof(*caps));
    const char *name = SDL_JoystickName(stick);
    std::snprintf(caps->name, sizeof(caps->name), "%s", name ? name : "");
    int axes = SDL_JoystickNumAxes(stick);
    // SDL gives a negative count on error; raising it to 0 first keeps -1 from becoming a huge
    // unsigned number that would come out as 32.
    caps->numButtons = std::min<unsigned>(std::max(0, SDL_JoystickNumButtons(stick)), WM_JOY_MAX_BUTTONS);
    caps->maxButtons = WM_JOY_MAX_BUTTONS;
    caps->numAxes = std::min<unsigned>(std::max(0, axes), WM_JOY_MAX_AXES);
    caps->maxAxes = WM_JOY_MAX_AXES;
    // Axes count from 0, so Z is index 2 and needs three of them; a stick with four axes gets the
    // Z and R bits, 0x03.
    if (axes >= 3)
        caps->caps |= WM_JOYCAPS_HASZ;
    if (axes >= 4)
        caps->caps |= WM_JOYCAPS_HASR;
    if (axes >= 5)
        caps->caps |= WM_JOYCAPS_HASU;
    if (axes >= 6)
        caps->caps |= WM_JOYCAPS_HASV;
    if (SDL_JoystickNumHats(stick) > 0)
        caps->caps |= WM_JOYCAPS_HASPOV | WM_JOYCAPS_POV4DIR;
    return WM_JOYERR_NOERROR;
}

unsigned Wm_JoyGetPosEx(unsigned id, WmJoyInfoEx *info) {
    if (!info)
        return WM_JOYERR_PARMS;
    if (!Wm_JoyStart())
        return WM_JOYERR_NODRIVER;
    SDL_JoystickUpdate();
    SDL_Joystick *stick = Wm_JoyOpen(id);
    if (!stick)
        return WM_JOYERR_UNPLUGGED;
    info->xpos = Wm_AxisPosition(stick, 0);
    info->ypos = Wm_AxisPosition(stick, 1);
    info->zpos = Wm_AxisPosition(stick, 2);
    info->rpos = Wm_AxisPosition(stick, 3);
    info->upos = Wm_AxisPosition(stick, 4);
    info->vpos = Wm_AxisPosition(stick, 5);
    int buttons = std::min(SDL_JoystickNumButtons(stick), static_cast<int>(WM_JOY_MAX_BUTTONS));
    info->buttons = 0;
    info->buttonNumber = 0;
    // With buttons 0 and 3 held, the mask is 0x9 and the count 2. The cap of 32 keeps the shift
    // within the mask's width.
    for (int i = 0; i < buttons; i++) {
        if (SDL_JoystickGetButton(stick, i)) {
            info->buttons |= 1u << i;
            info->buttonNumber++;
        }
    }
    info->pov = SDL_JoystickNumHats(stick) > 0 ? Wm_HatPosition(SDL_JoystickGetHat(stick, 0)) : WM_JOY_POVCENTERED;
    return WM_JOYERR_NOERROR;
}

void Wm_JoyShutdown() {
    // The handles are closed while the subsystem they belong to is still running.
    for (auto &entry : wmJoy.open)
        SDL_JoystickClose(entry.second);
    wmJoy.open.clear();
    if (wmJoy.started) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        wmJoy.started = false;
    }
}
