// The Miles back end's own front door: the master fade and the music, which only the Miles back
// end plays, as the client, the client-game module's imports and the UI call them.
#pragma once

// A non-zero duration (ms) fades the master volume from 1 to 0; 0 cancels the fade.
void S_StartMasterFade(float duration);

// [SECTION] music
void MUSIC_SetSoundtrack(const char *name);
void MUSIC_SetMood(int current, int fallback);
void MUSIC_FadeVolume(float target, float seconds);
