// The TIKI services the server and its model-index wrappers use, reached through one table that
// holds the TIKI system's routines, so that tests can put scripted models in their place.
#pragma once

#include "core/text/shared.h"
#include "tiki/tiki_public.h"

// Routes model queries through plain function pointers, so a caller names a service and whatever
// routine is installed there answers. Most entries take a model handle first, the one RegisterTiki
// returns; the global alias entries take none. Command lists and alias lists cross as void
// pointers and many flags as int, which keeps those types out of the signatures. The table does no
// checking of its own: an entry must be filled before it is called.
struct ServerTiki {
    int (*RegisterTiki)(const char *name);              // handle or -1
    bool (*IsTikiNamed)(int handle, const char *name);
    void (*ResetAliasUsage)();
    const void *(*DefForHandle)(int handle);
    int (*AnimCount)(int handle);
    int (*SurfaceCount)(int handle);
    int (*TagCount)(int handle);
    // The list is untyped here, but the installed server routine casts it to tikicmdlist_t.
    int (*InitCommandsServer)(int handle, void *list);
    void (*ScaledBounds)(int handle, float scale, vec3_t mins, vec3_t maxs);
    const char *(*AnimNameForNum)(int handle, int anim);
    int (*AnimIndexOfName)(int handle, const char *name);
    int (*AnimPickWeighted)(int handle, const char *prefix);
    int (*AnimNumFrames)(int handle, int anim);
    float (*AnimTime)(int handle, int anim);
    void (*AnimDelta)(int handle, int anim, vec3_t out);
    void (*AnimAbsoluteDelta)(int handle, int anim, vec3_t out);
    int (*AnimFlags)(int handle, int anim);
    // The installed wrapper answers exactly 1 or 0.
    int (*AnimHasServerCommands)(int handle, int anim);
    // Shares the list rule of InitCommandsServer; its wrapper reduces the result to 1 or 0, not a
    // number of commands.
    int (*FrameCommandsServer)(int handle, int anim, int frame, void *list);
    void (*FrameDelta)(int handle, int anim, int frame, vec3_t out);
    float (*FrameTime)(int handle, int anim, int frame);
    void (*FrameBounds)(int handle, int anim, int frame, float scale, vec3_t mins, vec3_t maxs);
    int (*SurfaceIndexOfName)(int handle, const char *name);
    const char *(*SurfaceNumToName)(int handle, int surface);
    int (*SurfaceDamageMultiplier)(int handle, int surface);
    int (*SurfaceNumSkins)(int handle, int surface);
    int (*TagNameToNum)(int handle, const char *name);
    const char *(*TagNumToName)(int handle, int tag);
    TagOrientation (*TagOrientationOf)(int handle, int anim, int frame, int tag, float scale,
                                       int *bones, vec4_t *rotations);
    // Any nonzero channel1 or channel2 means true to the installed wrapper; they are not channel
    // numbers.
    TagOrientation (*TagOrientationEx)(int handle, int anim, int frame, int tag, float scale,
                                       int *bones, vec4_t *rotations, int oldAnim, int oldFrame,
                                       float fraction, int channel1, int channel2, int anim2,
                                       int frame2, int oldAnim2, int oldFrame2, float fraction2);
    int (*ModelAliasAdd)(int handle, const char *alias, const char *name, const char *parameters);
    const char *(*ModelAliasPickWeighted)(int handle, const char *prefix);
    void (*ModelAliasPrint)(int handle);
    const char *(*ModelAliasPickUnused)(int handle, const char *prefix, int random, int actor);
    void *(*ModelAliasList)(int handle);
    // Here inUse is a truth value, while count and lastUse are passed on as numbers.
    void (*ModelAliasSetUseState)(int handle, const char *alias, int count, int inUse, int lastUse);
    void (*ModelAliasSetActorUseState)(int handle, const char *alias, int actor, int count,
                                       int inUse, int lastUse);
    int (*AliasGlobalAdd)(const char *alias, const char *name, const char *parameters);
    const char *(*AliasGlobalPickWeighted)(const char *prefix);
    void (*AliasGlobalPrint)();
    void (*AliasGlobalEmpty)();
};

// One writable object shared by all users: replacing an entry changes the next call made through
// it anywhere in the program.
extern ServerTiki svTiki;

// Puts the TIKI system's routines back.
void ServerTiki_Reset();
