// The Miles back end's state: the library's entry points, sample channels, looping-sound
// records, dialog, test and music streams, providers, and the music state of soundtracks.
#pragma once

#include "compat/mss/mss.h"
#include "sound/miles/miles_public.h"
#include "sound/snd_backend.h"

// [SECTION] limits
constexpr int MAX_MILES_SAMPLES = 32;
constexpr int MAX_MILES_LOOPS = 64;
constexpr int MAX_DIALOG_STREAMS = 4;
constexpr int MAX_MUSIC_STREAMS = 2;
constexpr int MAX_SOUNDTRACK_SONGS = 16;
constexpr int MAX_ROOM_TYPE = 25;
constexpr float MAX_DIST_FACTOR = 64.0f;     // maximum distance = 64 x minimum distance
constexpr float START_DIST_FACTOR = 16.0f;   // a waiting sound starts within a quarter of it

// Game units to library units, and velocities to library units before that scale.
constexpr double MILES_UNIT_SCALE = 0.019051247856734614;    // 1 / 52.49
constexpr double MILES_VELOCITY_SCALE = 0.00003810249571346923;  // 1 / 26245
constexpr float MILES_UNITS = 52.49f;

// [SECTION] the library's entry points, resolved by their decorated names
struct MilesApi {
#define MSS_API(name, bytes) decltype(&::AIL_##name) AIL_##name;
#include "compat/mss/mss_api.def"
#undef MSS_API
};
extern MilesApi mss;

// How the library is loaded: the stand-in's loader; tests replace it.
struct MilesLibrarySeam {
    void *(*Load)(const char *path);
    void *(*GetProc)(void *library, const char *name);
    void (*Free)(void *library);
};
extern MilesLibrarySeam milesLibrarySeam;
void MilesLibrarySeam_Reset();

// [SECTION] records
enum MilesState : int { MILES_FREE = 0, MILES_WAITING = 1, MILES_PLAYING = 2, MILES_PAUSED = 3 };

struct milessample_t {
    Mss3DObject *sample;
    int state;
    sfx_t *sfx;
    vec3_t position;  // library axes, game units
    int entnum;
    int entchannel;
    int fixed;
    float volume;
    float baseVolume;  // the volume before the master volume, for a rescale from 0
    float maxDist;
    float lastEntityTime;
    int loopingSound;
    int loopBlock;
    float nextObstructionTest;
    int endTime;
    int local;
};

struct milesloop_t {
    vec3_t position;
    vec3_t offset;
    vec3_t velocity;
    sfx_t *sfx;
    int hasChannel;
    int channel;
    int handled;
    float audibleVolume;
    int startTime;
    int added;
    int merge;
    float volume;
    float minDist;
};

struct dialogstream_t {
    MssSample *sample;
    const sfx_t *sfx;  // the library reads its file as it plays
    int state;
    int entnum;
    int entchannel;
    float volume;
    float minDist;
    int local;
};

enum ProviderKind : int {
    PROVIDER_UNKNOWN = 0,
    PROVIDER_SOFTWARE = 1,
    PROVIDER_DOLBY = 2,
    PROVIDER_EAX = 3,
    PROVIDER_EAX2 = 4,
    PROVIDER_A3D = 5,
};

struct milesprovider_t {
    MssProvider provider;
    Mss3DObject *listener;
    int maxSamples;
    int kind;
    int reverbCapable;
};

struct MilesBackend {
    milessample_t samples[MAX_MILES_SAMPLES];
    milesloop_t loops[MAX_MILES_LOOPS];
    dialogstream_t dialogs[MAX_DIALOG_STREAMS];
    MssSample *testStream;
    void *testCopy;
    int testCopySize;
    milesprovider_t primary;
    milesprovider_t secondary;
    MssDriver *driver;
    int reverbEnabled;
    int roomType;
    float reverbLevel;
    int effectsPending;
    int fadeActive;
    float fadeFactor;
    int fadeStart;
    int fadeEnd;
    float previousMasterVolume;
    int paused;
    int tooManyLoopsReportedAt;  // real time of the last report of too many looping sounds
};
extern MilesBackend miles;

extern ConsoleVar *s_milesdriver;
extern ConsoleVar *s_reverb;
extern ConsoleVar *s_show_cpu;
extern ConsoleVar *s_show_num_active_sounds;
extern ConsoleVar *s_show_sounds;
extern ConsoleVar *s_speaker_type;

// [SECTION] back end
void S_InstallMilesBackend();
float S_MasterVolume();
void S_MILES_SetReverb(int roomType, float level);
void S_MILES_StartSample(const float *origin, int entnum, int entchannel, int handle, float volume,
                         float minDist);
void S_MILES_SetListener(int entnum, const float *origin, const float *axis);
void S_MILES_ClearLoops();
void S_MILES_StopAll(int stopMusic);
void S_MILES_AddLoop(const float *origin, const float *velocity, int handle, float volume,
                     float minDist);
void S_MILES_Frame();
void S_MILES_StopEntitySound(int entnum, int entchannel);
int S_MILES_PickChannel(int entnum, int entchannel);
int S_MILES_SeparationVolume(const float *listener, const float *side, const float *position);
void S_MILES_ApplySampleEffect(int channel);
void S_MILES_ReleaseData(sfx_t *sfx);
// Passes a 0..1 volume as 0..127.
int S_MILES_Volume127(float volume);
void S_MILES_PlayMp3_f();
void S_MILES_StopMp3_f();

// [SECTION] driver
int S_DriverInit();
void S_DriverShutdown();
bool S_MILES_LoadLibrary();
void S_MILES_FreeLibrary();
MssDriver *S_MILES_OpenDriver();
void S_MILES_SelectProvider(const char *kindName, milesprovider_t &record);
void S_MILES_AutoProvider(milesprovider_t &record);
bool S_MILES_OpenProvider(const char *kindName, milesprovider_t &record, bool quiet);
MssWaveFormat S_MILES_OutputFormat();
// Installs the Miles driver into the driver seam (the build's fixed choice; tests call it again).
void S_InstallMilesDriver();

// [SECTION] music
struct soundtracksong_t {
    char alias[32];
    char path[64];
    int mood;
    int flags;
    float volume;
    float fadeTime;
    int resumePosition;
    sfx_t *sfx;
};
enum SongFlags : int { SONG_LOOP = 1, SONG_RESTART = 2, SONG_INTERRUPT = 4 };

struct musicstream_t {
    MssSample *sample;
    int song;
    int fadeState;  // 0 none, 1 in, 2 out
    int fadeStart;
    int fadeTime;
    int playing;
    int looping;
};

struct MusicState {
    soundtracksong_t songs[MAX_SOUNDTRACK_SONGS];
    int numSongs;
    musicstream_t streams[MAX_MUSIC_STREAMS];
    char soundtrack[128];
    // The soundtrack whose file could not be loaded: the frame does not try it again (and print
    // its refusal every frame) until another one is set.
    char refusedSoundtrack[128];
    int enabled;
    int songsRegistered;
    int currentSong;
    int playingMood;
    int fallbackMood;
    int currentPair[2];
    int previousPair[2];
    float levelStart;
    float level;
    float levelTarget;
    float levelFadeTime;
    int levelFadeStart;
    int levelDirection;
    int volumeDirty;
};
extern MusicState music;

void MUSIC_ResetState();
bool MUSIC_LoadSoundtrackFile(const char *name);
void MUSIC_RegisterSongs();
void MUSIC_ReleaseSongs();
void MUSIC_Frame();
void MUSIC_OnSongEnded();
void MUSIC_StopStreams();
void MUSIC_Reset();
int MUSIC_IndexOfSong(const char *alias);
bool MUSIC_HasSong(const char *alias);
bool MUSIC_IsStreaming();
int S_MILES_PlaySong(const char *alias);
void S_MILES_StopSongStream(int stream);
void S_MILES_UpdateMusicVolume();
void S_MILES_CheckSongEnd();
void MUSIC_ForgetCurrentSong();
void MUSIC_LoadSoundtrack_f();
void MUSIC_PlaySong_f();
