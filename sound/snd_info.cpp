// Sound parameter files "global/sound0.txt" to "global/sound9.txt": per-sound playing parameters
// read into a table whose record 0 holds the defaults.
#include "core/console/common.h"
#include "core/text/shared_string.h"
#include "sound/snd_local.h"
#include "tiki/tiki_token_reader.h"

#include <cstdlib>
#include <cstring>

// Parses keyword text into sound records and links loaded sounds to them by name. S_LoadSoundInfos
// rebuilds the table from record 0, reads the numbered files in ascending order and finally
// relinks the registry, since old indexes may then point at other records. "sound" opens a new
// record, and the keywords after it change the newest one. Running defaults carry over from file
// to file and shape only records opened later. Sounds without a record of their own use record 0.
soundinfo_t s_soundInfos[MAX_SOUND_INFOS];
// At least 1, since record 0 is permanent; the parser relies on this when it indexes the newest
// record with the count minus one.
int s_numSoundInfos = 1;

namespace {

constexpr int SOUND_INFO_FILES = 10;
constexpr float kDefaultMinDist = 160.0f;
constexpr float kDefaultVolume = 1.0f;

// Running defaults, changed by "defaultmindist" and "defaultvolume" and copied into each record as
// it is opened.
float defaultMinDist;
float defaultVolume;

void SetRecordDefaults(soundinfo_t &info, float mindist, float volume) {
    // Zeroing first leaves the name empty and localSound off; the fields whose default is not zero
    // are set after it.
    memset(&info, 0, sizeof info);
    info.mindist = mindist;
    info.volume = volume;
    info.loopStart = -1;
    info.loopEnd = -1;
    info.maxNumber = 5;
    info.maxFactor = -1.0f;
}

// Reads one file's keywords into the table; returns when the file ends or the table is full.
void ReadInfoFile(TikiTokenReader &reader) {
    while (reader.HasToken(true)) {
        const char *keyword = reader.ReadToken(true);
        // The newest record, or record 0 while no "sound" has been read.
        soundinfo_t &current = s_soundInfos[s_numSoundInfos - 1];
        // Fetches a keyword's argument, or returns false at the end of the file, which makes the
        // caller stop parsing with the record unchanged.
        auto value = [&](const char **out) {
            if (!reader.HasToken(true))
                return false;
            *out = reader.ReadToken(true);
            return true;
        };
        const char *v = nullptr;
        if (!K_strcasecmp(keyword, "sound")) {
            if (!value(&v))
                return;
            // Record 0 counts towards the limit, so 999 named records fit. The test comes before
            // the increment to keep the index inside the table.
            if (s_numSoundInfos >= MAX_SOUND_INFOS) {
                Com_DevPrint("Too many sound infos specified\n");
                return;
            }
            soundinfo_t &info = s_soundInfos[s_numSoundInfos++];
            SetRecordDefaults(info, defaultMinDist, defaultVolume);
            S_CopyField(info.name, sizeof info.name, v, "sound info name");
        } else if (!K_strcasecmp(keyword, "mindist")) {
            if (!value(&v))
                return;
            // atof gives 0 for text that is not a number, and 0 passes the range check. A negative
            // distance takes the running default instead.
            float f = static_cast<float>(atof(v));
            if (f < 0) {
                Com_DevPrint("Minimum distance (%f) out of range for sound %s\n", f, current.name);
                f = defaultMinDist;
            }
            current.mindist = f;
        } else if (!K_strcasecmp(keyword, "maxdist") || !K_strcasecmp(keyword, "defaultmaxdist")) {
            // The argument is consumed and dropped; records hold no maximum distance.
            if (!value(&v))
                return;
        } else if (!K_strcasecmp(keyword, "volume")) {
            if (!value(&v))
                return;
            float f = static_cast<float>(atof(v));
            // With a running default of 0.8, "volume 1.5" stores 0.8, while 0 and 1 themselves are
            // accepted.
            if (f < 0 || f > 1) {
                Com_DevPrint("Volume (%f) out of range for sound %s\n", f, current.name);
                f = defaultVolume;
            }
            current.volume = f;
        } else if (!K_strcasecmp(keyword, "loopstart")) {
            if (!value(&v))
                return;
            current.loopStart = atoi(v);
        } else if (!K_strcasecmp(keyword, "loopend")) {
            if (!value(&v))
                return;
            current.loopEnd = atoi(v);
        } else if (!K_strcasecmp(keyword, "maxnumber")) {
            if (!value(&v))
                return;
            current.maxNumber = atoi(v);
        } else if (!K_strcasecmp(keyword, "maxfactor")) {
            if (!value(&v))
                return;
            current.maxFactor = static_cast<float>(atof(v));
        } else if (!K_strcasecmp(keyword, "localsound")) {
            // A bare flag without an argument, so the next token is read as a keyword.
            current.localSound = 1;
        } else if (!K_strcasecmp(keyword, "defaultmindist")) {
            if (!value(&v))
                return;
            float f = static_cast<float>(atof(v));
            if (f < 0) {
                Com_DevPrint("Default minimum distance (%f) out of range\n", f);
                // A bad default falls back to the built-in 160, not to the previous running
                // default.
                f = kDefaultMinDist;
            }
            defaultMinDist = f;
        } else if (!K_strcasecmp(keyword, "defaultvolume")) {
            if (!value(&v))
                return;
            float f = static_cast<float>(atof(v));
            if (f < 0 || f > 1) {
                Com_DevPrint("Default volume (%f) out of range\n", f);
                f = kDefaultVolume;
            }
            defaultVolume = f;
        }
    }
}

}  // namespace

void S_LoadSoundInfos() {
    SetRecordDefaults(s_soundInfos[0], kDefaultMinDist, kDefaultVolume);
    s_numSoundInfos = 1;
    defaultMinDist = kDefaultMinDist;
    defaultVolume = kDefaultVolume;
    TikiTokenReader reader;
    for (int n = 0; n < SOUND_INFO_FILES; n++) {
        char name[64];
        Com_sprintf(name, sizeof name, "global/sound%d.txt", n);
        // Missing files are skipped, so gaps in the numbering are allowed.
        if (!reader.LoadFile(name, true))
            continue;
        Com_Print("Loading %s\n", name);
        ReadInfoFile(reader);
        reader.Close();
    }
    // Record 0 takes the defaults as they stand after the last file. With "defaultmindist 200",
    // "sound a", "defaultmindist 300", record a keeps 200 and record 0 gets 300.
    s_soundInfos[0].mindist = defaultMinDist;
    s_soundInfos[0].volume = defaultVolume;
    s_soundInfos[0].name[0] = 0;
    S_RelinkSoundInfos();
}

// Linear search ignoring case; the first of several records with the same name wins. No match
// gives 0, the defaults record.
int S_SoundInfoIndexFor(const char *name) {
    for (int i = 0; i < s_numSoundInfos; i++) {
        if (!K_strcasecmp(s_soundInfos[i].name, name))
            return i;
    }
    return 0;
}

void S_RelinkSoundInfos() {
    for (int i = 0; i < s_numSfx; i++) {
        sfx_t &sfx = s_knownSfx[i];
        // Free slots and sounds whose data is not loaded are passed over and keep their old index.
        if (sfx.name[0] && sfx.data)
            sfx.soundInfoIndex = S_SoundInfoIndexFor(sfx.name);
    }
}

// An index outside the current table falls back to the defaults, so the result is always a valid
// record. The reference points into the table, whose contents the next S_LoadSoundInfos rewrites.
const soundinfo_t &S_SoundInfoOf(const sfx_t *sfx) {
    int index = sfx->soundInfoIndex;
    if (index < 0 || index >= s_numSoundInfos)
        index = 0;
    return s_soundInfos[index];
}
