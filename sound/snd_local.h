// The sound front end's own state: the registry and entity arrays, the back-end table, wav
// parsing, the output record and the console variables. Used by sound/ only; a back end reaches
// what it needs through sound/snd_backend.h.
#pragma once

#include "core/console/cvar.h"
#include "core/text/shared.h"
#include "sound/snd_backend.h"

// [SECTION] registry

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern int s_registrationSequence;

sfx_t *S_FindName(const char *name, int sequence);
// The ".lip" of a sound that loaded; between S_BeginLipListing and S_EndLipListing (a
// registration) folders are listed once and certain misses are not looked up.
void S_LoadLipFile(const char *soundName);
void S_BeginLipListing();
void S_EndLipListing();

extern SoundEntity s_entities[MAX_SOUND_ENTITIES];
extern int s_listenerEntity;
extern float s_loopVolumeScale;
extern bool s_soundStarted;

// [SECTION] back-end table
extern sndbackend_t sndBackend;
// Every slot a typed routine that does nothing (the table after shut-down and before a start).
void S_ClearBackend(sndbackend_t &table);

// Typed members of the empty-routine family, one per slot shape.
void EmptyFunction_Reverb(int, float);
void EmptyFunction_Start(const float *, int, int, int, float, float);
void EmptyFunction_Listener(int, const float *, const float *);
void EmptyFunction_Void();
void EmptyFunction_Int(int);
void EmptyFunction_Loop(const float *, const float *, int, float, float);
void EmptyFunction_IntInt(int, int);

// [SECTION] parameter records
extern soundinfo_t s_soundInfos[MAX_SOUND_INFOS];
extern int s_numSoundInfos;
int S_SoundInfoIndexFor(const char *name);
// Links every loaded sound to its record again (after the records were read afresh).
void S_RelinkSoundInfos();

// [SECTION] loading
struct wavformat_t {
    int format;
    int rate;
    int width;
    int channels;
    int samples;
    int dataOffset;
};
wavformat_t S_ParseWavHeader(const char *name, const unsigned char *image, int length);
int S_LoadSoundData(const char *name, sfx_t *sfx);
int S_LoadWholeSoundFile(const char *name, sfx_t *sfx);
void S_ConvertSamples(sfx_t *sfx, int inRate, int inWidth, const unsigned char *samples);

// [SECTION] output record (the mixer's device; a back end sets the format, S_SetOutputFormat)
struct dma_t {
    int channels;
    int samples;          // buffer size in single samples, a power of two
    int submissionChunk;
    int sampleBits;
    int speed;
    unsigned char *buffer;
};
extern dma_t dma;

// [SECTION] console variables
extern ConsoleVar *s_volume;
extern ConsoleVar *s_musicvolume;
extern ConsoleVar *s_separation;
extern ConsoleVar *s_khz;
extern ConsoleVar *s_loadas8bit;
extern ConsoleVar *s_mixahead;
extern ConsoleVar *s_mixPreStep;
extern ConsoleVar *s_show;
extern ConsoleVar *s_testsound;
extern ConsoleVar *s_initsound;

// [SECTION] software mixer
extern int s_soundtime;
extern int s_paintedtime;
void S_InstallMixerBackend();
void S_MixPrintInfo();
