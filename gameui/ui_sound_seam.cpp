// The real sound system behind the game UI's sound seam.
#include "gameui/ui_sound_seam.h"

#include "sound/miles/miles_public.h"

namespace {
constexpr GameUiSoundSeam kGameUiSoundSeamDefaults = {
    .SetSoundtrack = MUSIC_SetSoundtrack,
};
}  // namespace

GameUiSoundSeam gameUiSoundSeam = kGameUiSoundSeamDefaults;

void GameUiSoundSeam_Reset() { gameUiSoundSeam = kGameUiSoundSeamDefaults; }
