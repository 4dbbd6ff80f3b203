// The TIKI model and animation system as the server, the renderer, the sound system and the
// modules call it: definitions by handle, their queries, tag orientation and alias lists.
//
// Handles are plain indices: TIKI handles into the definition registry (384 slots), animation
// handles into the animation cache (1500), skeleton handles into the skeleton cache (1024);
// -1 means none. Load and range errors go through TIKI_Error (a message box captioned
// "TIKI_Error." when `developer` is 2 or more, else a developer print); nothing here raises an
// engine error. Console commands are registered by the client: "tikilist" runs
// TIKI_ListResident, "cachealltikis" TIKI_CacheAll, "aliasdump" Alias_GlobalPrint.
#pragma once

#include "abi/tag_orientation.h"
#include "tiki/tiki_alias.h"
#include "tiki/tiki_formats.h"

#include <cstdint>

using TikiHandle = int;

// The command lists the command queries fill; the argument pointers point into the definition
// block, so a list stays valid while the definition is loaded.
constexpr int TIKI_MAX_LISTED_CMDS = 128;
struct tikicmd_t {
    int32_t numArgs;
    const char *args[TIKI_MAX_CMD_ARGS];
};
struct tikicmdlist_t {
    int32_t count;
    tikicmd_t cmds[TIKI_MAX_LISTED_CMDS];
};

// The animation state of a render entity that TIKI_Tag_LerpOrientation reads: the legs and torso
// channels with their crossblends, the entity's scale and its bone controllers. Callers copy the
// fields of the same names from their render entity.
struct TikiEntityAnimState {
    int32_t anim;
    int16_t frame;
    int32_t oldAnim;
    int16_t oldFrame;
    float backlerp;
    float crossblendLerp;  // below 0: no crossblend
    int32_t crossblendAnim;
    int16_t crossblendFrame;
    int32_t hasLegsAnim;
    int32_t torsoAnim;
    int16_t torsoFrame;
    int32_t torsoOldAnim;
    int16_t torsoOldFrame;
    float torsoBacklerp;
    float torsoCrossblendLerp;
    int32_t torsoCrossblendAnim;
    int16_t torsoCrossblendFrame;
    int32_t hasTorsoAnim;
    float scale;
    int32_t useBoneControllers;
    int32_t boneControllerBones[5];  // -1 for none
    float boneControllerQuats[5][4];
};

// [SECTION] errors and platform hooks

void TIKI_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What the TIKI system needs from the platform and the client. Defaults: the message box prints
// the text, the clock is the system seam's, the screen update is the client seam's.
struct TikiSeam {
    // Shows text in a system message box captioned "TIKI_Error." and waits for its OK button.
    void (*ErrorBox)(const char *text);
    int (*ClockMsec)();
    void (*UpdateScreen)();
};
extern TikiSeam tikiSeam;
void TikiSeam_Reset();

// [SECTION] binary files and their caches

int TIKI_RegisterSkel(const char *name);
int TIKI_RegisterAnim(const char *name);
const sklfile_t *TIKI_GetSkel(int handle);
// The loaded SKAN or TAN file (its ident tells which).
const void *TIKI_GetAnim(int handle);
void TIKI_FreeSkel(int handle);
void TIKI_FreeAnim(int handle);

// [SECTION] definitions

TikiHandle TIKI_RegisterTiki(const char *name);
const tikidef_t *TIKI_GetTiki(TikiHandle handle);
const tikidef_t *TIKI_DefForHandle(TikiHandle handle);
void TIKI_FreeTiki(TikiHandle handle);
bool TIKI_IsTikiNamed(TikiHandle handle, const char *name);
void TIKI_ListResident();
void TIKI_CacheAll();

// [SECTION] queries

int TIKI_AnimCount(TikiHandle handle);
int TIKI_SurfaceCount(TikiHandle handle);
int TIKI_TagCount(TikiHandle handle);
void TIKI_ScaledBounds(TikiHandle handle, float scale, float *mins, float *maxs);
float TIKI_ModelRadius(TikiHandle handle);
const char *TIKI_Anim_NameForNum(TikiHandle handle, int anim);
int TIKI_Anim_IndexOfName(TikiHandle handle, const char *name);
int TIKI_Anim_PickWeighted(TikiHandle handle, const char *prefix);
int TIKI_Anim_NumFrames(TikiHandle handle, int anim);
float TIKI_Anim_Time(TikiHandle handle, int anim);
void TIKI_Anim_Delta(TikiHandle handle, int anim, float *delta);
void TIKI_Anim_AbsoluteDelta(TikiHandle handle, int anim, float *delta);
int TIKI_Anim_Flags(TikiHandle handle, int anim);
bool TIKI_Anim_HasServerCommands(TikiHandle handle, int anim);
bool TIKI_Anim_HasClientCommands(TikiHandle handle, int anim);
int TIKI_Anim_CrossblendTime(TikiHandle handle, int anim);
bool TIKI_Frame_Commands_Server(TikiHandle handle, int anim, int frame, tikicmdlist_t *list);
bool TIKI_Frame_Commands_Client(TikiHandle handle, int anim, int frame, tikicmdlist_t *list);
void TIKI_Frame_Delta(TikiHandle handle, int anim, int frame, float *delta);
float TIKI_Frame_Time(TikiHandle handle, int anim, int frame);
float TIKI_Frame_Radius(TikiHandle handle, int anim, int frame);
void TIKI_Frame_Bounds(TikiHandle handle, int anim, int frame, float scale, float *mins, float *maxs);
int TIKI_Surface_IndexOfName(TikiHandle handle, const char *name);
const char *TIKI_Surface_NumToName(TikiHandle handle, int surface);
int TIKI_Surface_NumSkins(TikiHandle handle, int surface);
// The surface's damage multiplier, as a whole number.
int TIKI_Surface_DamageMultiplier(TikiHandle handle, int surface);
int TIKI_Tag_NameToNum(TikiHandle handle, const char *name);
const char *TIKI_Tag_NumToName(TikiHandle handle, int tag);
int TIKI_InitCommands_Server(TikiHandle handle, tikicmdlist_t *list);
int TIKI_InitCommands_Client(TikiHandle handle, tikicmdlist_t *list);
const skanframe_t *TIKI_ValidateSkelFrame(const tikidef_t *def, int anim, int frame);
void ModelInfo(TikiHandle handle);

// [SECTION] tag orientation

constexpr int TIKI_MAX_BONE_CONTROLLERS = 5;

TagOrientation TIKI_Tag_Orientation(TikiHandle handle, int anim, int frame, int tag, float scale,
                                    const int *controllerBones, const float (*controllerQuats)[4]);
TagOrientation TIKI_Tag_OrientationEx(TikiHandle handle, int anim, int frame, int tag, float scale,
                                      const int *controllerBones, const float (*controllerQuats)[4], int oldAnim,
                                      int oldFrame, float fraction, bool channel1, bool channel2, int anim2,
                                      int frame2, int oldAnim2, int oldFrame2, float fraction2);
TagOrientation TIKI_Tag_OrientationForName(TikiHandle handle, int anim, int frame, float scale, const char *tagName,
                                           const int *controllerBones, const float (*controllerQuats)[4]);
TagOrientation TIKI_Tag_LerpOrientation(TikiHandle handle, const TikiEntityAnimState *entity, int tag);
// The bone, its parent and so on up to the root; the count (at most 100).
int TIKI_BoneChain(const sklfile_t *skel, int bone, int *list);

// [SECTION] alias lists of models

int TIKI_ModelAliasAdd(TikiHandle handle, const char *alias, const char *name, const char *parameters);
const char *TIKI_ModelAliasPickWeighted(TikiHandle handle, const char *prefix);
const char *TIKI_ModelAliasPickUnused(TikiHandle handle, const char *prefix, bool random, int actor);
int TIKI_ModelAliasSetUseState(TikiHandle handle, const char *alias, int useCount, bool inUse, int lastUse);
int TIKI_ModelAliasSetActorUseState(TikiHandle handle, const char *alias, int actor, int useCount, bool inUse,
                                    int lastUse);
int TIKI_ModelAliasPrint(TikiHandle handle);
int TIKI_ModelAliasEmpty(TikiHandle handle);
AliasList *TIKI_ModelAliasList(TikiHandle handle);
void TIKI_ResetAliasUsage();
