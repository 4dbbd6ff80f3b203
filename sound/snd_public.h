// The sound system's front door: start and shut-down, the registry of sounds, entity positions,
// playing operations and music, as the client, the client-game module and the UI call them.
#pragma once

#include "core/text/shared.h"

// [SECTION] start and shut-down
void S_Startup(int reset);
void S_ShutdownSound(int freeAll);
bool S_InitSoundChanged();
bool S_IsStarted();

// [SECTION] registry
void S_RegistrationBegin();
int S_RegisterSfx(const char *name);
int S_RegisterSongSfx(const char *path);
void S_RegistrationEnd();

// [SECTION] playing
// volume and minDist of -1.0 take the sound's parameter record.
void S_MILES_StartSound(const float *origin, int entnum, int entchannel, int handle, float volume,
                        float minDist);
void S_PlayLocalAlias(const char *name);
void S_StopEntitySound(int entnum, int entchannel);
void S_HaltAllSounds(int stopMusic);
void S_ResetLoopingSounds();
void S_AddLoopingSound(const float *origin, const float *velocity, int handle, float volume,
                       float minDist);
void S_UpdateEntityPosition(int entnum, const float *origin, const float *velocity, int atListener);
// axis: nine floats, rows forward, left, up (as Angles_ToAxis gives them).
void S_SetListener(int entnum, const float *origin, const float *axis);
void S_SetReverb(int roomType, float level);
void S_SetLoopVolumeScale(float factor);
void S_FrameUpdate();
