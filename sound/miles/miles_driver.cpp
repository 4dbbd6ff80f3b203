// The Miles driver: loading the library and resolving its entry points, opening the digital
// output (DirectSound through the library, else Wave Out), choosing and opening the 3-D
// providers, allocating channels and streams, and the shut-down in order.
#include "sound/miles/miles_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"
#include "sound/snd_public.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>

// Starts and stops the Miles sound back end and fills the driver seam through which the sound
// front end reaches it. Library calls go through the mss table, which holds usable pointers only
// between S_MILES_LoadLibrary and S_MILES_FreeLibrary. Start-up loads the library, opens the
// output, picks a primary 3-D provider, adds a software secondary when the primary has too few
// samples, and then allocates channels and streams. State lives in the shared miles and music
// objects, and both a failed start and a normal shut-down end in ReleaseLibrary.
MilesApi mss;

// These variables are registered by MilesDriverInit, so S_MILES_OpenDriver and PrintMilesInfo,
// which read them without a null check, must run after it.
ConsoleVar *s_milesdriver;
ConsoleVar *s_reverb;
ConsoleVar *s_show_cpu;
ConsoleVar *s_show_num_active_sounds;
ConsoleVar *s_show_sounds;
ConsoleVar *s_speaker_type;

namespace {

// The build's fixed choice of driver: the Miles library. The software mixer's branch is kept
// and reached by its own start routine.
constexpr bool kUseMilesDriver = true;

constexpr int PREF_DIRECT_SOUND = 15;   // 0 DirectSound through the library, 1 Wave Out
constexpr int PREF_MIXER_SETTING = 1;
// The limit counts the terminating zero, so the longest usable path has 127 characters.
constexpr int OS_PATH_LIMIT = 128;

// Null means not loaded. S_MILES_LoadLibrary relies on this to make repeated calls harmless, and
// S_MILES_FreeLibrary puts it back.
void *libraryHandle;

constexpr MilesLibrarySeam kMilesLibrarySeamDefaults = {
    .Load = MSS_LoadLibrary,
    .GetProc = MSS_GetProcAddress,
    .Free = MSS_FreeLibrary,
};

// Ties a driver name as set in s_milesdriver to the start of the provider name that the library
// enumerates. reverbCapable decides only whether S_MILES_OpenProvider prints its reverb warning
// and what it stores in the record.
struct KindRow {
    const char *kindName;
    const char *prefix;
    int kind;
    int reverbCapable;
};
const KindRow kKinds[] = {
    {"software", "miles", PROVIDER_SOFTWARE, 1},                 // the library's own mixer
    {"dolby", "dolby", PROVIDER_DOLBY, 1},
    {"EAX", "Creative Labs EAX (TM)", PROVIDER_EAX, 1},
    {"EAX2", "Creative Labs EAX 2", PROVIDER_EAX2, 1},
    {"A3D", "Aureal A3D Interactive", PROVIDER_A3D, 0},
};
// Stands in for a name missing from the table, so KindFor can return a reference in every case.
// Its prefix then takes part in the provider search like any other.
const KindRow kUnknownKind = {"", "unknown", PROVIDER_UNKNOWN, 0};

// Matching ignores case, which is why S_MILES_AutoProvider can ask for "eax2" and find the "EAX2"
// row.
const KindRow &KindFor(const char *kindName) {
    for (const KindRow &row : kKinds)
        if (!K_strcasecmp(row.kindName, kindName))
            return row;
    return kUnknownKind;
}

void PrintMilesInfo();
void MilesDump();

}  // namespace

// Loading, symbol lookup and freeing go through this replaceable set of functions. Swap it only
// while the library is unloaded, since a handle must be freed by the same set that loaded it.
MilesLibrarySeam milesLibrarySeam = kMilesLibrarySeamDefaults;
void MilesLibrarySeam_Reset() { milesLibrarySeam = kMilesLibrarySeamDefaults; }

// [SECTION] library

bool S_MILES_LoadLibrary() {
    if (libraryHandle)
        return true;
    ConsoleVar *base = Cvar_Lookup("fs_basepath");
    if (!base) {
        // With no base path registered, the working directory becomes its value. If getcwd fails
        // the base is empty and the suffixes below are tried on their own.
        char cwd[1024];
        if (!getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
        base = Cvar_Get("fs_basepath", cwd, CVF_STARTUP_ONLY);
    }
    // The snddrivers folder is tried first, and the first file that loads ends the search.
    for (const char *suffix : {"/snddrivers/mss32.dll", "/mss32.dll"}) {
        char path[OS_PATH_LIMIT];
        // A base path that is too long is dropped rather than cut in the middle. The first suffix
        // has 21 characters, so a base of 106 gives 127 and fits, while 107 gives 128 and leaves
        // only the suffix.
        if (strlen(base->string) + strlen(suffix) >= OS_PATH_LIMIT)
            K_strncpyz(path, suffix, sizeof path);
        else
            Com_sprintf(path, sizeof path, "%s%s", base->string, suffix);
        libraryHandle = milesLibrarySeam.Load(path);
        if (libraryHandle)
            break;
    }
    if (!libraryHandle)
        return false;
// Each MSS_API line in the .def file becomes one lookup that fills one member of mss. An entry
// (startup, 0) would ask for "_AIL_startup@0", so the byte count is part of the exported name and
// has to match it exactly.
#define MSS_API(name, bytes)                                                                      \
    mss.AIL_##name = reinterpret_cast<decltype(mss.AIL_##name)>(                                   \
        milesLibrarySeam.GetProc(libraryHandle, "_AIL_" #name "@" #bytes));
#include "compat/mss/mss_api.def"
#undef MSS_API
    return true;
}

void S_MILES_FreeLibrary() {
    if (libraryHandle)
        milesLibrarySeam.Free(libraryHandle);
    libraryHandle = nullptr;
    // Clearing the table along with the handle leaves no pointer into the unloaded library.
    mss = MilesApi{};
}

// [SECTION] output

MssWaveFormat S_MILES_OutputFormat() {
    MssWaveFormat f{};
    f.formatTag = 1;
    f.channels = 2;
    const SoundFrontEndVars vars = S_FrontEndVars();
    // Only 11 and 44 are singled out; every other setting, 22 included, gives 22050.
    f.samplesPerSec = vars.khz->integer == 11 ? 11025 : vars.khz->integer == 44 ? 44100 : 22050;
    f.bitsPerSample = vars.loadAs8Bit->integer == 1 ? 8 : 16;
    // Bytes per stereo frame: 16 bits give 16 * 2 / 8 = 4, and at 22050 frames a second that makes
    // 88200 bytes per second below.
    f.blockAlign = f.bitsPerSample * 2 / 8;
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    return f;
}

// Tries DirectSound first and falls back to Wave Out when the open fails or the device is reported
// as emulated. Returns null when both fail, which MilesDriverInit treats as a failed start.
MssDriver *S_MILES_OpenDriver() {
    MssWaveFormat format = S_MILES_OutputFormat();
    S_SetOutputFormat(2, format.bitsPerSample, format.samplesPerSec);
    mss.AIL_set_preference(PREF_DIRECT_SOUND, 0);
    // K_strcasecmp gives 0 for equal strings, so the negation selects 71 for "dolby" and 39 for
    // everything else.
    mss.AIL_set_preference(PREF_MIXER_SETTING, !K_strcasecmp(s_milesdriver->string, "dolby") ? 71 : 39);
    MssDriver *driver = nullptr;
    if (mss.AIL_waveOutOpen(&driver, nullptr, -1, &format) == 0) {
        Com_Print("Sound opened using Direct Sound\n");
        // The library writes its text from index 8, just after the eight characters of "Device: ",
        // so the prefix survives.
        char description[256] = "Device: ";
        mss.AIL_digital_configuration(driver, nullptr, nullptr, description + 8);
        if (!strstr(description, "Emulated"))
            return driver;
        Com_Print("Direct Sound is being emulated\n");
    } else {
        Com_Print("Error opening Direct Sound - %s\n", mss.AIL_last_error());
    }
    // The emulated case arrives here with an open driver. It has to be closed before the
    // preference changes and the same variable receives the Wave Out driver.
    if (driver)
        mss.AIL_waveOutClose(driver);
    driver = nullptr;
    mss.AIL_set_preference(PREF_DIRECT_SOUND, 1);
    if (mss.AIL_waveOutOpen(&driver, nullptr, -1, &format) == 0) {
        Com_Print("Sound opened using Wave Out\n");
        return driver;
    }
    Com_Print("Error opening Wave Out - %s\n", mss.AIL_last_error());
    if (driver)
        mss.AIL_waveOutClose(driver);
    return nullptr;
}

// [SECTION] providers

bool S_MILES_OpenProvider(const char *kindName, milesprovider_t &record, bool quiet) {
    const KindRow &row = KindFor(kindName);
    MssEnumCursor cursor = 0;
    MssProvider provider = 0;
    char *name = nullptr;
    while (mss.AIL_enumerate_3D_providers(&cursor, &provider, &name)) {
        // Only the prefix is compared, so any text after it is ignored. The two EAX rows stay
        // distinct because their prefixes differ right after "Creative Labs EAX ".
        if (K_strncasecmp(name, row.prefix, static_cast<int>(strlen(row.prefix))) != 0)
            continue;
        if (row.kind == PROVIDER_SOFTWARE || row.kind == PROVIDER_DOLBY) {
            int samples = MAX_MILES_SAMPLES;
            // The sample count is requested before the provider is opened; MilesDriverInit later
            // reads back what was granted.
            mss.AIL_set_3D_provider_preference(provider, "Maximum supported samples", &samples);
        }
        if (mss.AIL_open_3D_provider(provider) != 0) {
            if (!quiet)
                Com_Print("Error opening 3D provider - %s\n", mss.AIL_last_error());
            return false;
        }
        Com_Print("%s provider opened.\n", name);
        record.provider = provider;
        record.kind = row.kind;
        record.reverbCapable = row.reverbCapable;
        if (!row.reverbCapable && miles.reverbEnabled)
            Com_Print("Reverb turned on but not supported by this provider.\n");
        return true;
    }
    Com_Print("Could not find 3D provider %s\n", kindName);
    return false;
}

// Tries EAX 2, EAX and A3D in that order and writes the winner back to s_milesdriver. The EAX
// kinds also force reverb on, A3D leaves the setting alone, and finding none forces it off. An
// empty record on return makes S_MILES_SelectProvider fall back to software.
void S_MILES_AutoProvider(milesprovider_t &record) {
    ConsoleVar *arch = Cvar_Lookup("arch");
    // On this platform value no hardware provider is probed and the reverb setting stays
    // untouched.
    if (arch && !K_strcasecmp(arch->string, "winnt"))
        return;
    for (const char *kind : {"eax2", "eax", "a3d"}) {
        if (!S_MILES_OpenProvider(kind, record, true))
            continue;
        Cvar_SetForced("s_milesdriver", kind);
        if (strcmp(kind, "a3d") != 0) {
            Cvar_SetForced("s_reverb", "1");
            miles.reverbEnabled = 1;
        }
        return;
    }
    Cvar_SetForced("s_reverb", "0");
    miles.reverbEnabled = 0;
}

void S_MILES_SelectProvider(const char *kindName, milesprovider_t &record) {
    // MilesDriverInit passes the string held by s_milesdriver itself, and the calls below may
    // force a new value into that variable, so the name is copied first.
    char kind[64];
    K_strncpyz(kind, kindName, sizeof kind);
    if (!K_strcasecmp(kind, "auto"))
        S_MILES_AutoProvider(record);
    else
        S_MILES_OpenProvider(kind, record, false);
    // Catches a failed auto search as well as a named provider that would not open. The software
    // provider may fail too, so the caller still has to check the record.
    if (!record.provider) {
        S_MILES_OpenProvider("software", record, false);
        Cvar_SetForced("s_milesdriver", "software");
    }
}

// [SECTION] start and shut-down

namespace {

// Releases the samples' handles, the 3-D providers and the output the library opened, shuts the
// library down and unloads it, so the next start begins from nothing.
void ReleaseLibrary() {
    // Handles go before the providers they came from, listeners before their provider, and the
    // unload comes last because every call here goes through mss. The null checks let a start that
    // failed halfway use the same path.
    for (milessample_t &ch : miles.samples) {
        if (ch.sample)
            mss.AIL_release_3D_sample_handle(ch.sample);
        ch.sample = nullptr;
    }
    for (milesprovider_t *p : {&miles.primary, &miles.secondary}) {
        if (p->listener)
            mss.AIL_close_3D_listener(p->listener);
        if (p->provider)
            mss.AIL_close_3D_provider(p->provider);
        *p = milesprovider_t{};
    }
    if (miles.driver)
        mss.AIL_waveOutClose(miles.driver);
    miles.driver = nullptr;
    mss.AIL_shutdown();
    S_MILES_FreeLibrary();
}

int MilesDriverInit() {
    if (!S_MILES_LoadLibrary()) {
        Com_Print("Could not load mss32.dll - could not start sound system\n");
        return 0;
    }
    S_InstallMilesBackend();
    s_milesdriver = Cvar_Get("s_milesdriver", "auto", CVF_SAVED | CVF_SOUND_LATCHED);
    s_reverb = Cvar_Get("s_reverb", "0", CVF_SAVED | CVF_SOUND_LATCHED);
    s_show_cpu = Cvar_Get("s_show_cpu", "0", 0);
    s_show_num_active_sounds = Cvar_Get("s_show_num_active_sounds", "0", 0);
    s_show_sounds = Cvar_Get("s_show_sounds", "0", 0);
    s_speaker_type = Cvar_Get("s_speaker_type", "0", CVF_SAVED);
    // The room type and reverb level are carried across the reset of miles, then applied again by
    // S_MILES_SetReverb once the providers are open.
    int roomType = miles.roomType;
    float reverbLevel = miles.reverbLevel;
    miles = MilesBackend{};
    miles.roomType = roomType;
    miles.reverbLevel = reverbLevel;
    miles.fadeFactor = 1.0f;
    // Must be set before a provider is selected: S_MILES_OpenProvider reads it for its warning and
    // S_MILES_AutoProvider may overwrite it.
    miles.reverbEnabled = s_reverb->integer == 1;

    mss.AIL_startup();
    miles.driver = S_MILES_OpenDriver();
    if (!miles.driver) {
        Com_Print("Could not open a sound driver\n");
        ReleaseLibrary();
        return 0;
    }
    miles.previousMasterVolume = S_FrontEndVars().volume->value;

    S_MILES_SelectProvider(s_milesdriver->string, miles.primary);
    if (!miles.primary.provider) {
        Com_Print("Could not open primary 3D sound provider\n");
        ReleaseLibrary();
        return 0;
    }
    mss.AIL_3D_provider_attribute(miles.primary.provider, "Maximum supported samples", &miles.primary.maxSamples);
    mss.AIL_set_3D_speaker_type(miles.primary.provider, s_speaker_type->integer);

    // A primary with too few samples is topped up by the software provider. The start fails if
    // that cannot be opened, as the remaining channels would have no source.
    if (miles.primary.maxSamples < MAX_MILES_SAMPLES) {
        S_MILES_OpenProvider("software", miles.secondary, false);
        if (!miles.secondary.provider) {
            Cvar_SetForced("s_milesdriver", "software");
            Com_Print("Could not open secondary 3D sound provider\n");
            ReleaseLibrary();
            return 0;
        }
        mss.AIL_3D_provider_attribute(miles.secondary.provider, "Maximum supported samples",
                                      &miles.secondary.maxSamples);
        mss.AIL_set_3D_speaker_type(miles.secondary.provider, s_speaker_type->integer);
    }

    for (int i = 0; i < MAX_MILES_SAMPLES; i++) {
        // If the primary reports 8 samples, channels 0 to 7 come from it and those from 8 up come
        // from the secondary.
        MssProvider from = i < miles.primary.maxSamples ? miles.primary.provider : miles.secondary.provider;
        miles.samples[i].sample = mss.AIL_allocate_3D_sample_handle(from);
        // A failed allocation is only reported. The channel keeps a null handle, which
        // ReleaseLibrary and MilesDump both check for.
        if (!miles.samples[i].sample)
            Com_Print("Failed to allocate sound handle %d\n", i);
    }

    miles.primary.listener = mss.AIL_open_3D_listener(miles.primary.provider);
    if (miles.secondary.provider)
        miles.secondary.listener = mss.AIL_open_3D_listener(miles.secondary.provider);
    S_MILES_SetReverb(miles.roomType, miles.reverbLevel);

    miles.testStream = mss.AIL_allocate_sample_handle(miles.driver);
    if (!miles.testStream)
        Com_DevPrint("Failed to allocate mp3 handle\n");
    for (int i = 0; i < MAX_MUSIC_STREAMS; i++) {
        music.streams[i] = musicstream_t{};
        music.streams[i].song = -1;
        music.streams[i].sample = mss.AIL_allocate_sample_handle(miles.driver);
        if (!music.streams[i].sample)
            Com_Print("Failed to allocate music handle %d\n", i);
    }
    for (int i = 0; i < MAX_DIALOG_STREAMS; i++) {
        miles.dialogs[i] = dialogstream_t{};
        miles.dialogs[i].sample = mss.AIL_allocate_sample_handle(miles.driver);
        if (!miles.dialogs[i].sample)
            Com_Print("Failed to allocate dialog handle %d\n", i);
    }

    // Commands are registered after the last failing return, so a failed start leaves none behind.
    Cmd_AddCommand("playmp3", S_MILES_PlayMp3_f);
    Cmd_AddCommand("stopmp3", S_MILES_StopMp3_f);
    Cmd_AddCommand("loadsoundtrack", MUSIC_LoadSoundtrack_f);
    Cmd_AddCommand("playsong", MUSIC_PlaySong_f);
    for (milesloop_t &l : miles.loops)
        l.added = 0;
    S_LoadSoundInfos();
    return 1;
}

void MilesDriverShutdown() {
    if (miles.testStream) {
        mss.AIL_end_sample(miles.testStream);
        mss.AIL_release_sample_handle(miles.testStream);
        miles.testStream = nullptr;
    }
    if (miles.testCopy)
        Z_Free(miles.testCopy);
    miles.testCopy = nullptr;
    MUSIC_ForgetCurrentSong();
    for (milesloop_t &l : miles.loops)
        l.hasChannel = 0;
    Cmd_DropCommand("playmp3");
    Cmd_DropCommand("stopmp3");
    Cmd_DropCommand("loadsoundtrack");
    Cmd_DropCommand("playsong");
    // The dialog and music handles were allocated from the driver that ReleaseLibrary is about to
    // close, so the pointers to them are dropped first.
    for (dialogstream_t &d : miles.dialogs)
        d = dialogstream_t{};
    for (musicstream_t &m : music.streams)
        m.sample = nullptr;
    ReleaseLibrary();
    // Comes after ReleaseLibrary, which still needs each channel's handle to release it.
    for (milessample_t &ch : miles.samples)
        ch = milessample_t{};
}

}  // namespace

// On the Miles path this returns 1 when started and 0 on failure. S_DriverShutdown tests the same
// constant, so start and stop always pick the same driver.
int S_DriverInit() {
    if (kUseMilesDriver)
        return MilesDriverInit();
    return S_MixDriverInit();
}

void S_DriverShutdown() {
    if (kUseMilesDriver)
        MilesDriverShutdown();
    else
        S_MixDriverShutdown();
}

namespace {

void PrintMilesInfo() {
    Com_Print("driver - %s\n", s_milesdriver->string);
    static const char *const kSpeakers[] = {"speaker setup - 2 speakers\n", "speaker setup - headphones\n",
                                            "speaker setup - surround sound\n", "speaker setup - 4 speakers\n"};
    int type = s_speaker_type->integer;
    // The range check guards the four-entry table; any other value prints no speaker line.
    if (type >= 0 && type <= 3)
        Com_Print("%s", kSpeakers[type]);
    Com_Print(s_reverb->integer ? "reverb - ON\n" : "reverb - OFF\n");
    // Worked out afresh from the front end's variables, not read from the open driver.
    MssWaveFormat f = S_MILES_OutputFormat();
    Com_Print("samplebits - %d\n", f.bitsPerSample);
    Com_Print("speed - %d\n", f.samplesPerSec);
}

void MilesDump() {
    for (int i = 0; i < MAX_MILES_SAMPLES; i++) {
        const milessample_t &ch = miles.samples[i];
        // The handle is tested first, so the library is never asked about a channel that got none.
        if (ch.sample && ch.sfx && mss.AIL_3D_sample_status(ch.sample) == MSS_STATUS_PLAYING)
            Com_Print("channel %d - %s\n", i, ch.sfx->name);
    }
}

}  // namespace

// Only stores function pointers and a flag; the library is not touched until the front end calls
// Init.
void S_InstallMilesDriver() {
    soundDriverSeam.Init = S_DriverInit;
    soundDriverSeam.Shutdown = S_DriverShutdown;
    soundDriverSeam.PrintInfo = PrintMilesInfo;
    soundDriverSeam.Dump = MilesDump;
    soundDriverSeam.IsMiles = true;
    soundDriverSeam.ReleaseData = S_MILES_ReleaseData;
}

namespace {
// The constructor of this static object installs the driver during static initialization, so
// linking the file in is enough and no explicit call is needed.
struct InstallDriver {
    InstallDriver() { S_InstallMilesDriver(); }
} installDriver;
}  // namespace
