// Shared state of the sound system: the registry, the entity table, the back-end table, the
// parameter records, wav parsing, the output record and the console variables. Used by sound/
// and sound/miles/ only.
#pragma once

#include "core/console/cvar.h"
#include "core/text/shared.h"

// [SECTION] limits
constexpr int MAX_SFX = 700;               // registry slots; a full registry is fatal
constexpr int SFX_NAME_SIZE = 64;          // name field, terminator included
constexpr int MAX_SOUND_ENTITIES = 1025;   // entity numbers 0..1024
constexpr int MAX_SOUND_INFOS = 1000;      // parameter records, record 0 the defaults
constexpr int LOCAL_CHANNEL = 9;           // entity channel played at once on the listener
constexpr int ENTITY_WORLD_FIXED = 1023;   // entity numbers that place a sound at a fixed origin
constexpr int DEFAULT_MIN_DIST = 160;

// [SECTION] registry
struct sfx_t {
    int loadFailed;
    int length;             // samples of a wav sound; bytes of a sound kept whole
    int width;              // bytes per sample
    void *data;             // ZONE_SOUND block, null while not loaded
    char name[SFX_NAME_SIZE];
    int registrationSequence;  // -1 permanent, 0 before the first sequence
    int soundInfoIndex;
    float duration;         // ms
    int imageBytes;         // bytes of the whole file image a wav sound keeps for the library
};

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern int s_registrationSequence;

sfx_t *S_FindName(const char *name, int sequence);
// Frees a slot's data (after every sample playing it let go of it) and zeroes the slot.
void S_FreeSfx(sfx_t *sfx);
// The ".lip" of a sound that loaded; between S_BeginLipListing and S_EndLipListing (a
// registration) folders are listed once and certain misses are not looked up.
void S_LoadLipFile(const char *soundName);
void S_BeginLipListing();
void S_EndLipListing();
// The slot of a name, or null, without loading anything.
sfx_t *S_LookupName(const char *name);

struct SoundEntity {
    vec3_t origin;
    vec3_t velocity;
    float updateTime;
    int atListener;
};
extern SoundEntity s_entities[MAX_SOUND_ENTITIES];
extern int s_listenerEntity;
extern float s_loopVolumeScale;
extern bool s_soundStarted;

// [SECTION] back-end table
struct sndbackend_t {
    void (*SetReverb)(int roomType, float level);                                      // slot 0
    void (*StartSound)(const float *origin, int entnum, int entchannel, int handle,    // slot 1
                       float volume, float minDist);
    void (*SetListener)(int entnum, const float *origin, const float *axis);          // slot 2
    void (*ClearLoops)();                                                             // slot 3
    void (*StopAll)(int stopMusic);                                                   // slot 4
    void (*AddLoop)(const float *origin, const float *velocity, int handle,          // slot 5
                    float volume, float minDist);
    void (*Update)();                                                                 // slot 6
    void (*StopSound)(int entnum, int entchannel);                                    // slot 7
};
static_assert(sizeof(sndbackend_t) == 8 * sizeof(void *));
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

// [SECTION] driver
// The driver start and shut-down and the driver-specific parts of two commands. The default is
// the software mixer; the Miles driver library replaces it when it is linked.
struct SoundDriverSeam {
    int (*Init)();
    void (*Shutdown)();
    void (*PrintInfo)();   // the driver lines of "soundinfo"
    void (*Dump)();        // "sounddump"
    bool isMiles;          // sounds are kept as whole files for the library
    // Makes every sample that plays this sound let go of its data.
    void (*ReleaseData)(sfx_t *sfx);
};
extern SoundDriverSeam soundDriver;
void SoundDriverSeam_Reset();

// [SECTION] parameter records
struct soundinfo_t {
    char name[SFX_NAME_SIZE];
    float mindist;
    float volume;
    int loopStart;
    int loopEnd;
    int maxNumber;
    float maxFactor;
    int localSound;
};
extern soundinfo_t s_soundInfos[MAX_SOUND_INFOS];
extern int s_numSoundInfos;
void S_LoadSoundInfos();
int S_SoundInfoIndexFor(const char *name);
// Links every loaded sound to its record again (after the records were read afresh).
void S_RelinkSoundInfos();
const soundinfo_t &S_SoundInfoOf(const sfx_t *sfx);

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

// [SECTION] output record (shared by both drivers)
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
int S_MixDriverInit();
void S_MixDriverShutdown();
void S_MixPrintInfo();

// Developer text cut to a field, with a warning naming what was cut.
void S_CopyField(char *dest, int size, const char *src, const char *what);
