// The real sound system behind the game UI's sound seam.
#include "gameui/ui_sound_seam.h"

#include "sound/miles/miles_public.h"
#include "sound/snd_public.h"

namespace {
constexpr GameUiSoundSeam kRealSound = {S_StartMasterFade, MUSIC_SetSoundtrack};
}  // namespace

GameUiSoundSeam gameUiSoundSeam = kRealSound;

void GameUiSoundSeam_Reset() { gameUiSoundSeam = kRealSound; }
