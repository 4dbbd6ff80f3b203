// The music mood names, numbered 0 to 15, by which soundtracks switch.
#include "core/text/shared_string.h"

// The index is the mood number, so moving a name renumbers moods. The list must fill the array: a
// null entry would reach the comparison in MusicMood_FromName.
static const char *const musicMoodNames[MUSIC_MOOD_COUNT] = {
    "none",      // 0
    "normal",    // 1
    "action",    // 2
    "suspense",  // 3
    "mystery",   // 4
    "success",   // 5
    "failure",   // 6
    "surprise",  // 7
    "special",   // 8
    "aux1",      // 9
    "aux2",      // 10
    "aux3",      // 11
    "aux4",      // 12
    "aux5",      // 13
    "aux6",      // 14
    "aux7",      // 15
};

int MusicMood_FromName(const char *name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < MUSIC_MOOD_COUNT; i++)
        if (K_strcasecmp(name, musicMoodNames[i]) == 0) return i;
    return -1;
}

// Any number out of range gives "", including the -1 MusicMood_FromName returns for an unknown
// name.
const char *MusicMood_ToName(int mood) {
    if (mood < 0 || mood >= MUSIC_MOOD_COUNT) return "";
    return musicMoodNames[mood];
}
