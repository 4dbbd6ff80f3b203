// The software mixer's channels, loop records, listener and timing, shared by its back end,
// its paint loops and its output through the DirectSound stand-in.
#pragma once

#include "sound/snd_local.h"

constexpr int MAX_MIX_CHANNELS = 32;
constexpr int MAX_MIX_LOOPS = 64;
constexpr int PAINT_BUFFER_PAIRS = 1024;
constexpr int MIX_START_PENDING = 2147483647;  // start at the next mix
constexpr int PAINTED_RESET_LIMIT = 1 << 30;   // painted time restarts beyond this

struct mixchannel_t {
    sfx_t *sfx;
    int leftvol;
    int rightvol;
    int start;
    int entnum;
    int entchannel;
    vec3_t origin;
    int master_vol;
    int fixed_origin;
    int looping;
};

struct mixloop_t {
    vec3_t origin;
    sfx_t *sfx;
    int mergeFrame;
};

struct portable_samplepair_t {
    int left;
    int right;
};

extern mixchannel_t s_channels[MAX_MIX_CHANNELS];
extern mixloop_t s_loopSounds[MAX_MIX_LOOPS];
extern int s_numLoopSounds;
extern vec3_t s_listenerOrigin;
extern float s_listenerAxis[9];
extern portable_samplepair_t s_paintbuffer[PAINT_BUFFER_PAIRS];

mixchannel_t *S_PickChannel(int entnum, int entchannel);
void S_StartSound(const float *origin, int entnum, int entchannel, int handle, float volume,
                  float minDist);
void S_MixSpatialize(const float *origin, int masterVol, int *leftOut, int *rightOut);
void S_MixSetListener(int entnum, const float *origin, const float *axis);
void S_MixClearLoops();
void S_MixAddLoop(const float *origin, const float *velocity, int handle, float volume, float minDist);
void S_MixStopAll(int stopMusic);
void S_MixUpdate();
void S_PaintChannels(int endtime);
// Forgets the play cursor history (driver start).
void S_MixResetClock();

// Output through the DirectSound stand-in.
int SNDDMA_OpenDirectSound();
int SNDDMA_Position();
void SNDDMA_BeginPainting();
void SNDDMA_EndPainting();
const char *SNDDMA_ErrorName(int error);
void SNDDMA_Shutdown();
