// Values the sound system reads from the client and its neighbours: the client's clocks, one
// player stat, the saving-shot flag, the point trace of obstruction and the global alias list.
// The client fills the seam at start-up; tests fill it with fakes. The defaults behave as a
// program without a client: clocks at 0, nothing in the way; aliases come from the TIKI system's
// global list.
#pragma once

#include "core/text/shared.h"

struct SoundHostSeam {
    int (*RealTime)();        // client real time, ms
    int (*ServerTime)();      // client server time, ms
    int (*SnapshotStat14)();  // entry 14 of the current snapshot's stats
    bool (*SavingShot)();     // a saved-game shot is being drawn
    // Point trace from start to end (clip handle 0, contents mask 1, no capsule): the fraction
    // (1 = nothing in the way) and the entity hit.
    float (*TracePoint)(const float *start, const float *end, int *entityNum);
    // The real path of one weighted entry of a global alias, or null.
    const char *(*AliasPick)(const char *alias);
    // The game window handed to the output device (may be null).
    void *(*GameWindow)();
};

extern SoundHostSeam soundHostSeam;

void SoundHostSeam_Reset();
