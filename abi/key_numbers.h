// The key numbers: what the platform's input producers post in SYSEV_KEY events and what the
// client's key table, bindings and key catchers test. Printable keys are their ASCII codes; the
// named keys follow. Only the numbers are fixed here; the names a binding uses belong to the
// client's key table.
#pragma once

enum KeyNumber : int {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKQUOTE = 96,
    K_TILDE = 126,
    K_BACKSPACE = 127,
    K_COMMAND = 128,
    K_CAPSLOCK = 129,
    K_PAUSE = 131,
    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,
    K_ALT = 136,
    K_CTRL = 137,
    K_SHIFT = 138,
    K_INS = 139,
    K_DEL = 140,
    K_PGDN = 141,
    K_PGUP = 142,
    K_HOME = 143,
    K_END = 144,
    K_F1 = 145,       // F2 .. F10 follow
    K_F11 = 155,
    K_F12 = 156,
    K_KP_HOME = 160,
    K_KP_UPARROW = 161,
    K_KP_PGUP = 162,
    K_KP_LEFTARROW = 163,
    K_KP_5 = 164,
    K_KP_RIGHTARROW = 165,
    K_KP_END = 166,
    K_KP_DOWNARROW = 167,
    K_KP_PGDN = 168,
    K_KP_ENTER = 169,
    K_KP_INS = 170,
    K_KP_DEL = 171,
    K_KP_SLASH = 172,
    K_KP_MINUS = 173,
    K_KP_PLUS = 174,
    K_KP_NUMLOCK = 175,
    K_MOUSE1 = 178,   // MOUSE2 .. MOUSE4 follow
    K_MOUSE5 = 182,
    K_MWHEELDOWN = 183,
    K_MWHEELUP = 184,
    K_JOY1 = 185,     // joystick button i is K_JOY1 + i
    K_JOY16 = 200,    // the stick's direction bits 4 to 15 are K_JOY16 onwards
    K_AUX1 = 217,     // MIDI note 60
    K_LAST_KEY = 255,
};
