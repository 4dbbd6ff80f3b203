// What a sound back end (the Miles driver in sound/miles/) uses of the sound front end: the
// limits, the sound records and their parameter records, the entity table, the back-end table
// and the driver seam it fills, the output format, the console variables it reads and the
// software mixer's driver it falls back to. The front end's own state stays in snd_local.h.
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

// The record of a registered handle (1..MAX_SFX-1, checked by the caller); 0 is the empty slot.
sfx_t *S_SfxOfHandle(int handle);
// Frees a slot's data (after every sample playing it let go of it) and zeroes the slot.
void S_FreeSfx(sfx_t *sfx);
// The slot of a name, or null, without loading anything.
sfx_t *S_LookupName(const char *name);

// [SECTION] entities and listener
struct SoundEntity {
    vec3_t origin;
    vec3_t velocity;
    float updateTime;
    int atListener;
};

// The last position an entity reported (0..MAX_SOUND_ENTITIES-1, checked by the caller).
const SoundEntity &S_EntityOf(int entnum);
int S_ListenerEntity();
void S_SetListenerEntity(int entnum);
// The factor loop volumes take (1, or 0.5 while the player's stat asks for quieter loops).
float S_LoopVolumeScale();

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
// Puts a back end's routines into the table the front end plays through.
void S_SetBackend(const sndbackend_t &table);

// [SECTION] driver
// The driver start and shut-down and the driver-specific parts of two commands. The default is
// the software mixer; the Miles driver library replaces it when it is linked.
struct SoundDriverSeam {
    int (*Init)();
    void (*Shutdown)();
    void (*PrintInfo)();   // the driver lines of "soundinfo"
    void (*Dump)();        // "sounddump"
    bool IsMiles;          // sounds are kept as whole files for the library
    // Makes every sample that plays this sound let go of its data.
    void (*ReleaseData)(sfx_t *sfx);
};
extern SoundDriverSeam soundDriverSeam;
void SoundDriverSeam_Reset();

// The software mixer's driver, which a back end without its library falls back to.
int S_MixDriverInit();
void S_MixDriverShutdown();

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
void S_LoadSoundInfos();
const soundinfo_t &S_SoundInfoOf(const sfx_t *sfx);

// [SECTION] output format
// The format a back end opened its output device with (the mixer sets it from its own device).
void S_SetOutputFormat(int channels, int sampleBits, int speed);
int S_OutputSampleBits();

// [SECTION] console variables
// The front end's variables a back end reads; registered by the sound start-up.
struct SoundFrontEndVars {
    ConsoleVar *volume;       // s_volume, the master volume
    ConsoleVar *musicVolume;  // s_musicvolume
    ConsoleVar *separation;   // s_separation
    ConsoleVar *khz;          // s_khz
    ConsoleVar *loadAs8Bit;   // s_loadas8bit
};
SoundFrontEndVars S_FrontEndVars();

// Developer text cut to a field, with a warning naming what was cut.
void S_CopyField(char *dest, int size, const char *src, const char *what);
