// The client-game module interface: the 124 engine services the client hands the module at init
// (ClientGameImports), the module's six entry points (ClientGameExports) and the records the two
// exchange by copy (the snapshot record, the game state, the driver information). The module
// includes this header only; everything it calls in the engine goes through the import table.
// The layouts are shared byte for byte with a separately built module and are checked below.
#pragma once

#include "abi/base_types.h"
#include "abi/console_var.h"
#include "abi/engine_types.h"
#include "abi/net_state.h"
#include "abi/r_public.h"
#include "abi/ref_scene.h"
#include "abi/trace_result.h"

#include <cstddef>
#include <cstdint>

// Binds the client and a separately built module in both directions. The client passes
// ClientGameImports to Init and drives the module through the other ClientGameExports slots, while
// the module calls back through the import pointers. State crosses as flat records without
// pointers, copied into memory the module supplies: CopyGameState fills a GameState, and
// LatestSnapshotNumber gives the number with which GetSnapshot fills a ClientGameSnapshot. Tables
// are matched by slot position and records by byte offset, so a changed layout needs both sides
// rebuilt together.
constexpr int MAX_GAMESTATE_CHARS = 16000;
// Sizes the entities array inside the snapshot record, so raising it by one adds 488 bytes and
// moves every field after that array.
constexpr int CG_MAX_ENTITIES_IN_SNAPSHOT = 256;
// This and the next three values lie below MAX_CONFIGSTRINGS (1200), so each is a valid index of
// GameState::stringOffsets. The spacing leaves 384 indices from 32 to 415 and 480 from 416 to 895.
constexpr int CFG_CLIENT_SYSTEMINFO = 1;
constexpr int CFG_CLIENT_MODELS = 32;
constexpr int CFG_CLIENT_SOUNDS = 416;
constexpr int CFG_CLIENT_ITEMS = 896;
// A single bit, like the 4 below, so both can be set at once (6); test them with a mask, not with
// equality.
constexpr int SNAPFLAG_NOT_ACTIVE = 2;
constexpr int SNAPFLAG_SERVERCOUNT = 4;
// Index into the 32 elements of PlayerNetState::stats. With ps at 44 and stats at 176 inside it,
// element 0 lies at byte 220 of a snapshot and element 3 at byte 232.
constexpr int PS_STAT_HEALTH = 0;
constexpr int PS_STAT_MAX_HEALTH = 3;

// The configuration strings of a level: offsets into one text area (0 = empty string).
struct GameState {
    // String i starts at stringData + stringOffsets[i]. Offset 0 can stand for the empty string
    // only while stringData[0] is the terminator, so stored text has to start at offset 1 or
    // later.
    int32_t stringOffsets[MAX_CONFIGSTRINGS];
    // One area shared by all 1200 strings, about 13 bytes each if all were used, so a long string
    // takes room from the others.
    char stringData[MAX_GAMESTATE_CHARS];
    int32_t dataCount;
};
// 1200 offsets of 4 bytes give 4800, the text area brings it to 20800, and the final count makes
// 20804.
static_assert(sizeof(GameState) == 20804);
static_assert(offsetof(GameState, stringData) == 4800);
static_assert(offsetof(GameState, dataCount) == 20800);

// One snapshot as the module receives it.
struct ClientGameSnapshot {
    int32_t snapFlags;
    int32_t ping;
    int32_t serverTime;
    // 32 bytes is a multiple of 4, so ps follows at 12 + 32 = 44 without padding.
    byte areamask[32];
    PlayerNetState ps;
    // Says how many elements of the fixed array below are in use; the array takes its full size in
    // the record whatever the count.
    int32_t numEntities;
    EntityNetState entities[CG_MAX_ENTITIES_IN_SNAPSHOT];
    // Holds its four bytes so that serverCommandSequence stays at 126028; removing it would shift
    // the rest of the record.
    int32_t unusedWord;
    int32_t serverCommandSequence;
    int32_t numSounds;
    // Within an entry, a volume or minDist of -1 asks for the sound's default and is not a real
    // level or distance.
    SnapSound sounds[MAX_SNAP_SOUNDS];
};
// The sum runs 44 + 1048 for ps = 1092, + 4 = 1096, + 256 * 488 = 126024, + three words = 126036,
// + 32 * 36 = 127188. A change to EntityNetState, PlayerNetState or SnapSound therefore shows up
// here too.
static_assert(sizeof(ClientGameSnapshot) == 127188);
static_assert(offsetof(ClientGameSnapshot, ps) == 44);
static_assert(offsetof(ClientGameSnapshot, numEntities) == 1092);
static_assert(offsetof(ClientGameSnapshot, entities) == 1096);
static_assert(offsetof(ClientGameSnapshot, unusedWord) == 126024);
static_assert(offsetof(ClientGameSnapshot, serverCommandSequence) == 126028);
static_assert(offsetof(ClientGameSnapshot, numSounds) == 126032);
static_assert(offsetof(ClientGameSnapshot, sounds) == 126036);

// A slot handed through unchanged whose signature the module casts to the service's own.
using CgPassThrough = void (*)();

// The 124 engine services, in slot order. Slots 0, 88 and 116 stay null.
struct ClientGameImports {
    // Keeps Print in slot 1. Empty slots still count towards the 124 and must not be called.
    CgPassThrough null0;                                                         // 0
    // The first argument is a printf format, so text that may contain a percent sign goes in as
    // the argument of "%s".
    void (*Print)(const char *format, ...);                                      // 1
    void (*DevPrint)(const char *format, ...);                                   // 2
    void (*DebugOutput)(const char *format, ...);                                // 3
    void *(*Malloc)(int size);                                                   // 4
    void (*Free)(void *block);                                                   // 5
    void (*RaiseError)(ErrorSeverity severity, const char *format, ...);         // 6
    int (*CurrentTime)();                                                        // 7
    // Look a variable up once and keep the returned record; its value and integer fields can then
    // be read each frame without another search by name.
    ConsoleVar *(*CvarGet)(const char *name, const char *value, int flags);      // 8
    ConsoleVar *(*CvarSetForced)(const char *name, const char *value);           // 9
    int (*ArgCount)();                                                           // 10
    const char *(*ArgAt)(int n);                                                 // 11
    const char *(*JoinedArgs)();                                                 // 12
    // Takes no handler, unlike the renderer's Cmd_AddCommand. The module's commands are served by
    // its ConsoleCommand export, which has no parameters and so reads the words through ArgCount
    // and ArgAt.
    void (*AddCommand)(const char *name);                                        // 13
    // The contents come back through buffer and are returned with FreeFile, not with the Free of
    // slot 5.
    int (*ReadFile)(const char *name, void **buffer);                            // 14
    void (*FreeFile)(void *buffer);                                              // 15
    void (*WriteFile)(const char *name, const void *buffer, int length);         // 16
    void (*WriteTextFile)(const char *name, const void *buffer, int length);     // 17
    void (*AddCommandText)(const char *text);                                    // 18
    void (*RefreshLoadingScreen)();                                              // 19
    void (*SendClientCommand)(const char *text);                                 // 20
    void (*LoadCollisionMap)(const char *name);                                  // 21
    CgPassThrough CM_InlineModel;                                                // 22
    CgPassThrough CM_CountInlineModels;                                          // 23
    CgPassThrough CM_ContentsAtPoint;                                            // 24
    CgPassThrough CM_ContentsAtPointTransformed;                                 // 25
    // Has the same parameter list as the renderer's CM_TraceBox. The result goes to the caller's
    // record, and model is a collision model number, with 0 for the world.
    void (*CM_TraceBox)(TraceResult *result, const float *start, const float *end, const float *mins,
                        const float *maxs, int model, int contentMask, int capsule);  // 26
    CgPassThrough CM_TraceBoxTransformed;                                        // 27
    CgPassThrough CM_BoxModelForBounds;                                          // 28
    CgPassThrough CM_DecalFragments;                                             // 29
    // The parameters follow the field order of SnapSound from origin to minDist.
    void (*S_StartSound)(const float *origin, int entnum, int entchannel, int handle, float volume,
                         float minDist);                                         // 30
    void (*S_PlayLocalAlias)(const char *name);                                  // 31
    void (*S_StopEntitySound)(int entnum, int entchannel);                       // 32
    void (*S_ResetLoopingSounds)();                                              // 33
    void (*S_AddLoopingSound)(const float *origin, const float *velocity, int handle, float volume,
                              float minDist);                                    // 34
    void (*S_SetListener)(int entnum, const float *origin, const float *axis);   // 35
    void (*S_RegistrationBegin)();                                               // 36
    int (*S_RegisterSfx)(const char *name);                                      // 37
    void (*S_RegistrationEnd)();                                                 // 38
    void (*S_UpdateEntityPosition)(int entnum, const float *origin, const float *velocity,
                                   int atListener);                              // 39
    // The int and float match reverb_type and reverb_level in PlayerNetState, which reach the
    // module in a snapshot's ps; the music mood and fade services below pair up with that record's
    // music fields in the same way.
    void (*S_SetReverb)(int roomType, float level);                              // 40
    void (*S_SetLoopVolumeScale)(float factor);                                  // 41
    void (*MUSIC_SetSoundtrack)(const char *name);                               // 42
    void (*MUSIC_SetMood)(int current, int fallback);                            // 43
    void (*MUSIC_FadeVolume)(float target, float seconds);                       // 44
    CgPassThrough Lip_GetValue;                                                  // 45
    CgPassThrough Lip_GetAmplitudes;                                             // 46
    CgPassThrough GetCameraLook;                                                 // 47
    void (*UI_BeginRegistration)();                                              // 48
    // 49-73: copies of renderer exports
    void (*RE_FinishRegistration)();                                             // 49
    // The order here differs from RendererExports, where ResetScene is slot 10, RenderScene 15 and
    // RegisterModel 2. These slots must be filled one by one by name, not copied as a block.
    void (*RE_ResetScene)();                                                     // 50
    void (*RE_RenderScene)(const RefViewDef *view);                              // 51
    void (*RE_LoadWorldMap)(const char *name);                                   // 52
    int (*RE_RegisterModel)(const char *name);                                   // 53
    int (*RE_RegisterSkin)(const char *name);                                    // 54
    int (*RE_RegisterShaderMipped)(const char *name);                            // 55
    int (*RE_RegisterShaderUnmipped)(const char *name);                          // 56
    void (*RE_AddRefEntityToScene)(const RefEntity *entity);                     // 57
    void (*RE_AddSpriteToScene)(const RefEntity *entity);                        // 58
    // Light comes before polygon here, but after it in RendererExports (slots 14 and 13). Both
    // have the same type in this table, so the compiler would not notice a swap; the real
    // signatures are those in RendererExports.
    CgPassThrough RE_AddDynamicLightToScene;                                     // 59
    CgPassThrough RE_AddPolygonToScene;                                          // 60
    void (*RE_SetDrawColor)(const float *rgba);                                  // 61
    void (*RE_DrawPicStretched)(float x, float y, float w, float h, float s1, float t1, float s2,
                                float t2, int shader);                           // 62
    CgPassThrough RE_GetSceneEntity;                                             // 63
    void (*RE_ModelBoundingBox)(int handle, float *mins, float *maxs);           // 64
    float (*RE_ModelBoundingRadius)(int handle);                                 // 65
    CgPassThrough RE_SampleNoise;                                                // 66
    CgPassThrough R_DebugLine;                                                   // 67
    CgPassThrough RE_SwipeBegin;                                                 // 68
    CgPassThrough RE_SwipeAddPoint;                                              // 69
    void (*RE_SwipeEnd)();                                                       // 70
    int (*RE_ShaderImageWidth)(int shader);                                      // 71
    int (*RE_ShaderImageHeight)(int shader);                                     // 72
    // Has no colour parameter, nor does RE_DrawPicStretched; the colour comes from
    // RE_SetDrawColor.
    void (*RE_FillRectBlended)(float x, float y, float w, float h);              // 73
    // 74-81: the client's accessors
    void (*CopyGameState)(GameState *out);                                       // 74
    // Needs room for a whole 127188-byte record at out, however few entities the snapshot holds.
    int (*GetSnapshot)(int number, ClientGameSnapshot *out);                     // 75
    void (*LatestSnapshotNumber)(int *number, int *serverTime);                  // 76
    void (*CopyDriverInfo)(GLDriverInfo *out);                                   // 77
    int (*GetParseEntityState)(int index, EntityNetState *out);                  // 78
    int (*LatestMoveCommandNumber)();                                            // 79
    // Angles in the copied command are 16-bit fractions of a turn: 90 degrees is 90 * 65536 / 360
    // = 16384, and 270 degrees, 49152, reads as -16384 in the signed field, which is -90.
    int (*GetUserCmd)(int number, MoveCommand *out);                             // 80
    // Returns only an int and has no output for the command's text.
    int (*GetServerCommand)(int number);                                         // 81
    // 82-85: the global alias list
    int (*Alias_Add)(const char *alias, const char *name, const char *parameters);  // 82
    const char *(*Alias_PickWeighted)(const char *alias);                        // 83
    void (*Alias_Print)();                                                       // 84
    void (*Alias_Empty)();                                                       // 85
    // Turns a model handle from RE_RegisterModel into the tiki number the TIKI services below
    // expect. Both are plain ints, so passing the wrong one still compiles.
    int (*RE_GetModelTiki)(int handle);                                          // 86
    int (*TIKI_AnimCount)(int tiki);                                             // 87
    CgPassThrough null88;                                                        // 88
    CgPassThrough TIKI_SurfaceCount;                                             // 89
    CgPassThrough TIKI_TagCount;                                                 // 90
    CgPassThrough TIKI_InitCommands_Client;                                      // 91
    CgPassThrough TIKI_ScaledBounds;                                             // 92
    void (*RE_ReloadTikiModels)();                                               // 93
    CgPassThrough TIKI_DefForHandle;                                             // 94
    const char *(*TIKI_Anim_NameForNum)(int tiki, int anim);                     // 95
    // The reverse of TIKI_Anim_NameForNum: the number it gives is the anim argument of services
    // such as TIKI_Anim_NumFrames, and belongs to that tiki only.
    int (*TIKI_Anim_IndexOfName)(int tiki, const char *name);                    // 96
    CgPassThrough TIKI_Anim_PickWeighted;                                        // 97
    int (*TIKI_Anim_NumFrames)(int tiki, int anim);                              // 98
    float (*TIKI_Anim_Time)(int tiki, int anim);                                 // 99
    CgPassThrough TIKI_Anim_Delta;                                               // 100
    CgPassThrough TIKI_Anim_Flags;                                               // 101
    CgPassThrough TIKI_Anim_CrossblendTime;                                      // 102
    CgPassThrough TIKI_Anim_HasClientCommands;                                   // 103
    CgPassThrough TIKI_Frame_Commands_Client;                                    // 104
    CgPassThrough TIKI_Frame_Delta;                                              // 105
    CgPassThrough TIKI_Frame_Time;                                               // 106
    CgPassThrough TIKI_Frame_Bounds;                                             // 107
    CgPassThrough TIKI_Frame_Radius;                                             // 108
    CgPassThrough TIKI_Surface_IndexOfName;                                      // 109
    CgPassThrough TIKI_Surface_NumToName;                                        // 110
    CgPassThrough TIKI_Surface_DamageMultiplier;                                 // 111
    CgPassThrough TIKI_Surface_NumSkins;                                         // 112
    CgPassThrough TIKI_Tag_NameToNum;                                            // 113
    CgPassThrough TIKI_Tag_NumToName;                                            // 114
    CgPassThrough TIKI_Tag_Orientation;                                          // 115
    // Keeps the two tag services after it at 117 and 118.
    CgPassThrough null116;                                                       // 116
    CgPassThrough TIKI_Tag_OrientationForName;                                   // 117
    CgPassThrough TIKI_Tag_LerpOrientation;                                      // 118
    CgPassThrough TIKI_ModelAliasAdd;                                            // 119
    CgPassThrough TIKI_ModelAliasPickWeighted;                                   // 120
    CgPassThrough TIKI_ModelAliasPrint;                                          // 121
    CgPassThrough TIKI_ModelAliasEmpty;                                          // 122
    CgPassThrough TIKI_ModelAliasPickUnused;                                     // 123
};
// The size proves only the number of slots. The offset checks below pin single positions, so that
// an insertion balanced by a removal elsewhere is caught when a pinned slot lies between them.
static_assert(sizeof(ClientGameImports) == 124 * sizeof(void *), "ClientGameImports has 124 slots");
static_assert(offsetof(ClientGameImports, AddCommand) == 13 * sizeof(void *));
static_assert(offsetof(ClientGameImports, UI_BeginRegistration) == 48 * sizeof(void *));
static_assert(offsetof(ClientGameImports, RE_FillRectBlended) == 73 * sizeof(void *));
static_assert(offsetof(ClientGameImports, GetServerCommand) == 81 * sizeof(void *));
static_assert(offsetof(ClientGameImports, RE_GetModelTiki) == 86 * sizeof(void *));
static_assert(offsetof(ClientGameImports, RE_ReloadTikiModels) == 93 * sizeof(void *));
static_assert(offsetof(ClientGameImports, null116) == 116 * sizeof(void *));

// The module's entry points, in slot order; the client calls all six.
struct ClientGameExports {
    // The import table arrives only here, so the module can call no engine service before this
    // runs.
    void (*Init)(const ClientGameImports *imports, int serverMessageNum, int serverCommandSequence);  // 0
    void (*Shutdown)();                                                                             // 1
    void (*DrawActiveFrame)(int serverTime, int stereoFrame, int demoPlayback);                     // 2
    int (*ConsoleCommand)();                                                                        // 3
    // Carries no sizes; the new width and height have to be fetched with CopyDriverInfo, since an
    // earlier copy keeps the old ones.
    void (*VideoModeChanged)();                                                                     // 4
    void (*Draw2D)();                                                                               // 5
};
static_assert(sizeof(ClientGameExports) == 6 * sizeof(void *));
