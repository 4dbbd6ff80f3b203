// The GL state cache: what was last sent to GL for the texture units, the texture environment,
// face culling and the state word, so that a state change reaches GL only when it differs. The
// window layer zeroes it when the window closes; the back end keeps it.
#pragma once

#include <cstdint>

struct GLStateCache {
    int32_t boundTexture[2];     // per texture unit
    int32_t currentUnit;         // 0 or 1
    int32_t finishCalled;        // glFinish ran in this frame
    int32_t texEnv[2];           // per texture unit, GL enum
    int32_t faceCulling;         // -1 forces the next change
    int32_t combineMarker;       // 0x2000 once the interpolating combine parameters were sent
    int32_t multitextureMode;    // low two bits of the stage's multitexture flags
    uint32_t stateBits;          // the current state word
    uint32_t forcedBits;         // OR-ed into every state word applied
};

extern GLStateCache glState;
