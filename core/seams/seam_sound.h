// Seam through which start-up reaches the sound system, and the shared empty routine. The sound
// system fills the seam at start-up; the default start-up does nothing.
#pragma once

struct SoundSeam {
    // Sound start-up: banner, console variables and commands, driver (the platform entry point
    // calls it once with 1, after Com_Startup and the sockets).
    void (*Startup)(int);
};

extern SoundSeam soundSeam;

// Puts the defaults back (tests).
void SoundSeam_Reset();

// No arguments, no result, no effect: the one empty routine several tables and call sites share.
void EmptyFunction();
