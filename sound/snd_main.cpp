// The sound front end: the registry of sounds and its registration sequences, the entity table,
// start and shut-down, the validated playing operations dispatched through the back-end table,
// the sound console variables and the commands "play", "soundlist", "soundinfo", "sounddump".
#include "sound/snd_public.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/seams/seam_sound.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"
#include "sound/snd_host.h"
#include "sound/snd_local.h"

#include <cstdint>
#include <cstring>

// Keeps sounds by name in one table and hands play requests to the installed back end. A handle is
// a slot index in s_knownSfx, and slot 0 holds the default entry, so handle 0 means nothing to
// play. The playing calls do nothing until S_Startup sets s_soundStarted, and after that they go
// through sndBackend. A registration runs from S_RegistrationBegin through the S_RegisterSfx calls
// to S_RegistrationEnd, which frees entries that were not named again. Freed slots stay as holes,
// so the handles of the remaining sounds do not move.
sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
int s_registrationSequence;
SoundEntity s_entities[MAX_SOUND_ENTITIES];
int s_listenerEntity;
float s_loopVolumeScale = 1.0f;
bool s_soundStarted;
sndbackend_t sndBackend;

ConsoleVar *s_volume;
ConsoleVar *s_musicvolume;
ConsoleVar *s_separation;
ConsoleVar *s_khz;
ConsoleVar *s_loadas8bit;
ConsoleVar *s_mixahead;
ConsoleVar *s_mixPreStep;
ConsoleVar *s_show;
ConsoleVar *s_testsound;
ConsoleVar *s_initsound;

namespace {

bool initialisedBySetting;  // what S_InitSoundChanged compares s_initsound against

// Fills the core's start-up seam, so the platform entry point starts this sound system.
struct InstallStartup {
    InstallStartup() { soundSeam.Startup = S_Startup; }
} installStartup;

void S_Play_f();
void S_SoundList_f();
void S_SoundInfo_f();
void S_SoundDump_f();

// S_ShutdownSound drops exactly these names, so a command added in S_Startup has to be listed here
// too.
constexpr const char *kFrontEndCommands[] = {"play", "soundlist", "soundinfo", "sounddump"};

}  // namespace

// [SECTION] empty routines

void EmptyFunction_Reverb(int, float) {}
void EmptyFunction_Start(const float *, int, int, int, float, float) {}
void EmptyFunction_Listener(int, const float *, const float *) {}
void EmptyFunction_Void() {}
void EmptyFunction_Int(int) {}
void EmptyFunction_Loop(const float *, const float *, int, float, float) {}
void EmptyFunction_IntInt(int, int) {}

void S_ClearBackend(sndbackend_t &table) {
    table.SetReverb = EmptyFunction_Reverb;
    table.StartSound = EmptyFunction_Start;
    table.SetListener = EmptyFunction_Listener;
    table.ClearLoops = EmptyFunction_Void;
    table.StopAll = EmptyFunction_Int;
    table.AddLoop = EmptyFunction_Loop;
    table.Update = EmptyFunction_Void;
    table.StopSound = EmptyFunction_IntInt;
}

void S_CopyField(char *dest, int size, const char *src, const char *what) {
    if (static_cast<int>(strlen(src)) >= size)
        Com_DevPrint("WARNING: %s '%s' cut to %d characters\n", what, src, size - 1);
    K_strncpyz(dest, src, size);
}

// [SECTION] start and shut-down

bool S_IsStarted() { return s_soundStarted; }

// Creates the console variables before testing s_initsound, so they exist even when sound stays
// off. With reset 0, entries kept by an earlier shut-down are found again at their old handles.
void S_Startup(int reset) {
    Com_Print("\n------- sound initialization -------\n");
    s_volume = Cvar_Get("s_volume", "1.0", CVF_SAVED);
    s_musicvolume = Cvar_Get("s_musicvolume", "0.60", CVF_SAVED);
    s_separation = Cvar_Get("s_separation", "0.5", CVF_SAVED);
    s_khz = Cvar_Get("s_khz", "22", CVF_SAVED | CVF_SOUND_LATCHED);
    s_loadas8bit = Cvar_Get("s_loadas8bit", "0", CVF_SAVED | CVF_LATCHED);
    s_mixahead = Cvar_Get("s_mixahead", "0.2", CVF_SAVED);
    s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVF_SAVED);
    s_show = Cvar_Get("s_show", "0", CVF_CHEAT);
    s_testsound = Cvar_Get("s_testsound", "0", CVF_CHEAT);
    s_initsound = Cvar_Get("s_initsound", "1", 0);

    initialisedBySetting = false;
    if (s_initsound->integer == 0) {
        Com_Print("not initializing.\n");
        Com_Print("------------------------------------\n");
        s_soundStarted = false;
        return;
    }

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cmd_AddCommand("sounddump", S_SoundDump_f);

    if (soundDriverSeam.Init()) {
        initialisedBySetting = true;
        s_soundStarted = true;
        s_soundtime = 0;
        s_paintedtime = 0;
        if (reset) {
            s_numSfx = 0;
            S_HaltAllSounds(1);
        }
        // In an empty registry this name takes slot 0, which reserves handle 0. Sequence -1
        // protects the entry until S_RegistrationBegin gives slot 0 a current number.
        S_FindName("***DEFAULT***", -1);
        S_RelinkSoundInfos();
        S_SoundInfo_f();
    }
    Com_Print("------------------------------------\n");
}

// Returns early unless sound is running, so a second call has no effect. With freeAll 0 the names
// and sample data stay in the registry for the next start.
void S_ShutdownSound(int freeAll) {
    if (!s_soundStarted)
        return;
    soundDriverSeam.Shutdown();
    s_soundStarted = false;
    S_EndLipListing();
    S_ClearBackend(sndBackend);
    for (const char *name : kFrontEndCommands)
        Cmd_DropCommand(name);
    if (freeAll) {
        for (int i = 0; i < s_numSfx; i++) {
            if (s_knownSfx[i].name[0])
                S_FreeSfx(&s_knownSfx[i]);
        }
        s_numSfx = 0;
    }
}

// Compares on and off only, so going from 1 to 2 is no change. Before S_Startup the pointer is
// null and the answer is false. After a failed driver start, a nonzero setting counts as changed.
bool S_InitSoundChanged() {
    return s_initsound && (s_initsound->integer != 0) != initialisedBySetting;
}

// [SECTION] registry

namespace {

// A hash of each slot's name as S_FindName wrote it, so that a lookup compares the names of only
// the slots whose hash matches. A slot cleared or reused since is caught by the name comparison.
uint32_t slotNameHash[MAX_SFX];

// 32-bit FNV-1a, relying on unsigned wrap-around. The cast keeps characters above 127 from being
// sign-extended where char is signed.
uint32_t NameHash(const char *name) {
    uint32_t h = 2166136261u;
    for (const char *p = name; *p; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

sfx_t *LookupHashed(const char *name, uint32_t hash) {
    for (int i = 0; i < s_numSfx; i++) {
        if (slotNameHash[i] == hash && !strcmp(s_knownSfx[i].name, name))
            return &s_knownSfx[i];
    }
    return nullptr;
}

}  // namespace

sfx_t *S_LookupName(const char *name) {
    if (!name || !name[0])
        return nullptr;
    return LookupHashed(name, NameHash(name));
}

// Finds or creates the entry for a name without loading it. Null, empty and overlong names give a
// null result, so callers must test it.
sfx_t *S_FindName(const char *name, int sequence) {
    if (!name) {
        Com_DevPrint("S_FindName: NULL\n");
        return nullptr;
    }
    if (!name[0]) {
        Com_DevPrint("S_FindName: empty name\n");
        return nullptr;
    }
    if (strlen(name) >= SFX_NAME_SIZE) {
        Com_DevPrint("Sound name too long: %s", name);
        return nullptr;
    }
    const uint32_t hash = NameHash(name);
    if (sfx_t *found = LookupHashed(name, hash)) {
        // Naming a sound again carries it into the current registration; -1 marks a permanent
        // entry and is not overwritten here.
        if (found->registrationSequence != -1)
            found->registrationSequence = sequence;
        return found;
    }
    // The first hole is reused before the table grows. With five slots and slot 2 freed, a new
    // name gets handle 2 and s_numSfx stays 5; only a full table without holes is fatal.
    int slot = 0;
    while (slot < s_numSfx && s_knownSfx[slot].name[0])
        slot++;
    if (slot == s_numSfx) {
        if (s_numSfx == MAX_SFX)
            Com_RaiseError(SEVERITY_FATAL, "S_FindName: out of sfx_t");
        s_numSfx++;
    }
    sfx_t *sfx = &s_knownSfx[slot];
    memset(sfx, 0, sizeof *sfx);
    K_strncpyz(sfx->name, name, sizeof sfx->name);
    slotNameHash[slot] = hash;
    sfx->registrationSequence = sequence;
    return sfx;
}

// The driver lets go of the data while the pointer is still valid, then the block is freed.
// Zeroing the record empties the name, which is how S_FindName recognises a reusable slot.
void S_FreeSfx(sfx_t *sfx) {
    if (sfx->data) {
        soundDriverSeam.ReleaseData(sfx);
        Z_Free(sfx->data);
    }
    memset(sfx, 0, sizeof *sfx);
}

void S_RegistrationBegin() {
    S_BeginLipListing();
    s_registrationSequence++;
    // Replaces the -1 from S_Startup, so slot 0 has to be refreshed at each begin; its number then
    // matches in S_RegistrationEnd and handle 0 stays reserved.
    s_knownSfx[0].registrationSequence = s_registrationSequence;
}

// Returns 0 when sound is off, the name is unusable or the load fails. A failed entry keeps its
// slot without data, so registering the name again retries the load.
int S_RegisterSfx(const char *name) {
    if (!s_soundStarted)
        return 0;
    if (name && strlen(name) >= SFX_NAME_SIZE) {
        Com_Print("Sound name exceeds MAX_KPATH\n");
        return 0;
    }
    sfx_t *sfx = S_FindName(name, s_registrationSequence);
    if (!sfx)
        return 0;
    int index = static_cast<int>(sfx - s_knownSfx);
    if (sfx->data)
        return sfx->loadFailed ? 0 : index;
    if (!S_LoadSoundData(sfx->name, sfx)) {
        Com_DevPrint("Couldn't load sound: %s\n", sfx->name);
        sfx->loadFailed = 1;
        return 0;
    }
    // A load that succeeds after a failed one clears the flag, so the sound plays from now on.
    sfx->loadFailed = 0;
    sfx->soundInfoIndex = S_SoundInfoIndexFor(sfx->name);
    S_LoadLipFile(sfx->name);
    return index;
}

// Loads the file image whole, without a lip file or parameter record. The handle is returned even
// when loading fails, so a nonzero result does not prove there is data.
int S_RegisterSongSfx(const char *path) {
    if (!s_soundStarted)
        return 0;
    sfx_t *sfx = S_FindName(path, s_registrationSequence);
    if (!sfx)
        return 0;
    if (!sfx->data && !S_LoadWholeSoundFile(sfx->name, sfx))
        Com_Print("Couldn't load song: %s\n", sfx->name);
    return static_cast<int>(sfx - s_knownSfx);
}

// Frees what the finished registration did not name. With the current sequence at 5, an entry
// still at 4 goes; 5 stays, as do -1 and 0, the number held by sounds registered before the first
// S_RegistrationBegin.
void S_RegistrationEnd() {
    S_EndLipListing();
    for (int i = 0; i < s_numSfx; i++) {
        sfx_t &sfx = s_knownSfx[i];
        if (!sfx.name[0] || sfx.registrationSequence == 0 ||
            sfx.registrationSequence == s_registrationSequence || sfx.registrationSequence == -1)
            continue;
        S_FreeSfx(&sfx);
    }
}

// [SECTION] entity table and dispatch

void S_UpdateEntityPosition(int entnum, const float *origin, const float *velocity, int atListener) {
    // Positions are kept even while sound is off. The mixer reads them in S_MixSetListener for
    // sounds without a fixed origin.
    if (entnum < 0 || entnum >= MAX_SOUND_ENTITIES)
        Com_RaiseError(SEVERITY_DROP, "S_UpdateEntityPosition: bad entitynum %i", entnum);
    SoundEntity &e = s_entities[entnum];
    for (int i = 0; i < 3; i++) {
        e.origin[i] = origin[i];
        e.velocity[i] = velocity[i];
    }
    e.updateTime = static_cast<float>(soundHostSeam.ServerTime());
    e.atListener = atListener;
}

void S_SetLoopVolumeScale(float factor) { s_loopVolumeScale = factor; }

void S_MILES_StartSound(const float *origin, int entnum, int entchannel, int handle, float volume,
                        float minDist) {
    if (!s_soundStarted)
        return;
    if (handle < 0 || handle >= s_numSfx)
        Com_RaiseError(SEVERITY_DROP, "S_MILES_StartSound: handle %i out of range", handle);
    // Entity numbers index the entity table; -1 and 1023 stand for a fixed origin.
    if (entnum < -1 || entnum >= MAX_SOUND_ENTITIES)
        Com_RaiseError(SEVERITY_DROP, "S_MILES_StartSound: bad entitynum %i", entnum);
    // S_RegisterSfx returns 0 for a sound that failed to load, so this is an ordinary case, not an
    // error.
    if (handle == 0)
        return;
    if ((entnum == -1 || entnum == ENTITY_WORLD_FIXED) && !origin) {
        Com_DevPrint("S_MILES_StartSound: entity %i needs an origin\n", entnum);
        return;
    }
    sndBackend.StartSound(origin, entnum, entchannel, handle, volume, minDist);
}

// Falls back to the name itself when the host gives no alias. Registering here can read the file
// at the moment of play; a failure gives handle 0, which S_MILES_StartSound ignores.
void S_PlayLocalAlias(const char *name) {
    if (!s_soundStarted || !name)
        return;
    const char *real = soundHostSeam.AliasPick(name);
    int handle = S_RegisterSfx(real ? real : name);
    S_MILES_StartSound(nullptr, s_listenerEntity, LOCAL_CHANNEL, handle, -1.0f, -1.0f);
}

void S_HaltAllSounds(int stopMusic) {
    if (s_soundStarted)
        sndBackend.StopAll(stopMusic);
}

void S_ResetLoopingSounds() {
    if (s_soundStarted)
        sndBackend.ClearLoops();
}

void S_AddLoopingSound(const float *origin, const float *velocity, int handle, float volume,
                       float minDist) {
    if (!s_soundStarted)
        return;
    if (handle < 0 || handle >= s_numSfx)
        Com_RaiseError(SEVERITY_DROP, "S_AddLoopingSound: handle %i out of range", handle);
    if (handle == 0)
        return;
    sndBackend.AddLoop(origin, velocity, handle, volume, minDist);
}

void S_SetListener(int entnum, const float *origin, const float *axis) {
    if (s_soundStarted)
        sndBackend.SetListener(entnum, origin, axis);
}

void S_FrameUpdate() {
    if (s_soundStarted)
        sndBackend.Update();
}

void S_StopEntitySound(int entnum, int entchannel) {
    if (s_soundStarted)
        sndBackend.StopSound(entnum, entchannel);
}

void S_SetReverb(int roomType, float level) {
    if (s_soundStarted)
        sndBackend.SetReverb(roomType, level);
}

// [SECTION] commands

namespace {

// An argument without a dot gets .wav added, so "play a b.mp3" asks for a.wav and b.mp3.
void S_Play_f() {
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        char name[256];
        const char *arg = Cmd_ArgAt(i);
        if (strchr(arg, '.'))
            K_strncpyz(name, arg, sizeof name);
        else
            Com_sprintf(name, sizeof name, "%s.wav", arg);
        S_PlayLocalAlias(name);
    }
}

void S_SoundList_f() {
    int total = 0;
    for (int i = 0; i < s_numSfx; i++) {
        const sfx_t &sfx = s_knownSfx[i];
        // Freed slots are all zero, so this skips the holes as well as sounds registered under
        // sequence 0.
        if (sfx.registrationSequence == 0)
            continue;
        // Bytes of sample data: 22050 samples of 2 bytes make 44100. A whole song image has width
        // 1 and its file size as length.
        int size = sfx.length * sfx.width;
        total += size;
        Com_Print("(%2db) %6i : %s\n", sfx.width * 8, size, sfx.name);
    }
    Com_Print("Total resident: %i\n", total);
}

void S_SoundInfo_f() {
    Com_Print("----- Sound Info -----\n");
    if (!s_soundStarted) {
        Com_Print("sound system not started\n");
    } else {
        soundDriverSeam.PrintInfo();
        if (s_loadas8bit->integer)
            Com_Print("Forcing all sounds to 8 bit\n");
    }
    Com_Print("----------------------\n");
}

void S_SoundDump_f() { soundDriverSeam.Dump(); }

}  // namespace
