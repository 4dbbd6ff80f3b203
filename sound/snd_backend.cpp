// The front end's side of the back-end header: the few reads and writes of its state that a
// back end makes, so that the state itself stays private to sound/.
#include "sound/snd_backend.h"

#include "sound/snd_local.h"

sfx_t *S_SfxOfHandle(int handle) { return &s_knownSfx[handle]; }

const SoundEntity &S_EntityOf(int entnum) { return s_entities[entnum]; }
int S_ListenerEntity() { return s_listenerEntity; }
void S_SetListenerEntity(int entnum) { s_listenerEntity = entnum; }
float S_LoopVolumeScale() { return s_loopVolumeScale; }

void S_SetBackend(const sndbackend_t &table) { sndBackend = table; }

void S_SetOutputFormat(int channels, int sampleBits, int speed) {
    dma.channels = channels;
    dma.sampleBits = sampleBits;
    dma.speed = speed;
}
int S_OutputSampleBits() { return dma.sampleBits; }

SoundFrontEndVars S_FrontEndVars() { return {s_volume, s_musicvolume, s_separation, s_khz, s_loadas8bit}; }
