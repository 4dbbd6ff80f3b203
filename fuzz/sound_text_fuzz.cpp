// Random text as a sound parameter file (first byte even) or a soundtrack (first byte odd), read
// through the engine's readers.
#include "core/console/cvar.h"
#include "sound/miles/miles_local.h"
#include "sound/snd_local.h"
#include "sound_fuzz_common.h"

#include <cstring>

// Writes all but the first byte into the scratch game directory, runs the chosen loader on it, and
// traps when the resulting count is out of range or a stored string has no terminator within its
// array.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sound_fuzz::StartFiles();
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0) {
        sound_fuzz::WriteGameFile("global/sound0.txt", data + 1, size - 1);
        S_LoadSoundInfos();
        // A one-byte input writes an empty file, and even then at least one info must be present.
        if (s_numSoundInfos < 1 || s_numSoundInfos > MAX_SOUND_INFOS)
            __builtin_trap();
        for (int i = 0; i < s_numSoundInfos; i++)
            if (!memchr(s_soundInfos[i].name, 0, sizeof s_soundInfos[i].name))
                __builtin_trap();
    } else {
        sound_fuzz::WriteGameFile("music/fuzz.mus", data + 1, size - 1);
        MUSIC_LoadSoundtrackFile("music/fuzz");
        // Unlike the sound infos, a soundtrack may load with zero songs.
        if (music.numSongs < 0 || music.numSongs > MAX_SOUNDTRACK_SONGS)
            __builtin_trap();
        for (int i = 0; i < music.numSongs; i++)
            if (!memchr(music.songs[i].alias, 0, sizeof music.songs[i].alias) ||
                !memchr(music.songs[i].path, 0, sizeof music.songs[i].path))
                __builtin_trap();
    }
    return 0;
}
