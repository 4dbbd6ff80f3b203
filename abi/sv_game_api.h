// The game-module interface: the tables the server and the game module exchange (GameImports,
// 105 engine entries; GameExports, version 4), the GameEntity header the server reads and writes
// at the start of every module entity, and the entity flags. The game module includes this header
// only; everything it calls in the engine goes through GameImports.
//
// Module ABI notes: slots are native pointers in the listed order; move commands pass by pointer
// to const; the module reports an error by leaving its text in GameExports::errorText (the server
// raises it as a drop error after the call), never by calling RaiseError across the boundary.
#pragma once

#include "abi/base_types.h"
#include "abi/console_var.h"
#include "abi/engine_types.h"
#include "abi/net_state.h"
#include "abi/tag_orientation.h"
#include "abi/trace_result.h"

#include <cstddef>
#include <cstdint>

// Joins server and game module through two tables of pointers: the module's entry point takes the
// engine's GameImports and hands back its GameExports. The module owns the entity and client
// arrays and announces their addresses and strides through SetGameEntityArrays, after which both
// sides work on the same GameEntity headers. The server drives the module through the export
// slots, and the module calls back for traces, linking, files and model queries. Slots are found
// by position, not by name, so both sides must be built with the same order and pointer width.
constexpr int GAME_API_VERSION = 4;
// The top two entity numbers are reserved: with MAX_GENTITIES at 1024, 1022 is the world and 1023
// means no entity, which leaves 0 to 1021 for ordinary entities.
constexpr int ENTITYNUM_WORLD = MAX_GENTITIES - 2;  // 1022

// Stored in GameEntity::solidType, which is a plain int. Not solid is 0, so a zero-filled header
// starts out that way.
enum SolidType : int {
    SOLIDTYPE_NOT = 0,
    SOLIDTYPE_TRIGGER = 1,
    SOLIDTYPE_BOX = 2,
    SOLIDTYPE_BSP = 3,
};

// Single bits for GameEntity::serverFlags, combined with OR: a broadcast entity without a model
// carries 0x4 | 0x10 = 0x14. The server writes its own bit into the same field, so change single
// bits there; assigning the whole field drops that mark.
enum ServerFlag : int {
    SVFLAG_HIDDEN = 0x1,       // never sent; its children are not sent either
    SVFLAG_BOT = 0x2,          // gets no snapshots, ping 0
    SVFLAG_BROADCAST = 0x4,    // sent to every client
    SVFLAG_PORTAL = 0x8,       // origin2 is a second view point for snapshots
    SVFLAG_NOMODELOK = 0x10,   // considered without a model or loop sound
    SVFLAG_SENDALWAYS = 0x4000,
    SVFLAG_CONSIDERED = 0x8000,  // set by the server when it builds a snapshot
};

// The header at the start of each of the module's entities; the module's own fields follow.
struct GameEntity {
    // Has to stay the first member, and the header the first part of the module's entity, because
    // the server reads both at the entity's own address.
    EntityNetState netState;  // netState.number is the entity's index
    // The pointer is 4 or 8 bytes wide depending on the build, and the offsets of the fields after
    // it follow from that.
    void *clientRecord;       // a client's entity: the module's client record (PlayerNetState first)
    int active;
    int inWorld;     // server: linked into the world sectors
    // Comparing a remembered value with the current one shows whether the entity has been linked
    // again in the meantime, which inWorld alone can't tell.
    int linkSerial;  // server: raised at every link
    int serverFlags;
    // The later of the two calls decides: a SetModel after SetBrushModel takes the mark away
    // again.
    int isBrushModel;  // server: set by SetBrushModel, cleared by setmodel
    // Relative to position, unlike worldMin and worldMax. For an unrotated entity at height 100
    // with bounds from -8 to 72, the world bounds run from 100 - 8 - 1 = 91 to 100 + 72 + 1 = 173.
    vec3_t boundsMin, boundsMax;
    int contents;
    vec3_t worldMin, worldMax;  // server: world bounds, one unit larger on each side
    float radius;
    vec3_t centroid;
    int area;  // server: first area touched
    vec3_t position;     // world position for linking and traces
    vec3_t orientation;  // angles for traces of brush models
    // Zero is a real entity number, so a zero-filled header names entity 0 as the owner until 1023
    // is stored.
    int owner;           // 1023 none; traces from the owner pass through
    int solidType;
};

// The engine's 105 services, in slot order.
struct GameImports {
    // The text is a printf-style format here and in the other variadic slots. Pass text from
    // players or files as an argument to "%s", or a percent sign in it is taken for a conversion.
    void (*Print)(const char *format, ...);                                  // 0
    void (*DevPrint)(const char *format, ...);                               // 1
    void (*DebugOutput)(const char *format, ...);                            // 2
    // Keeps its slot although the module reports errors through errorText; without it ClockMsec
    // and all later entries would move down by one.
    void (*RaiseError)(ErrorSeverity severity, const char *format, ...);     // 3
    int (*ClockMsec)();                                                      // 4
    // Memory from here goes back through Free in the next slot, not through the module's own
    // runtime, which may keep a different heap.
    void *(*Malloc)(int size);                                               // 5
    void (*Free)(void *block);                                               // 6
    ConsoleVar *(*CvarGet)(const char *name, const char *value, int flags);  // 7
    ConsoleVar *(*CvarSetForced)(const char *name, const char *value);       // 8
    int (*ArgCount)();                                                       // 9
    const char *(*ArgAt)(int n);                                             // 10
    const char *(*JoinedArgs)();                                             // 11
    void (*AddCommand)(const char *name);                                    // 12
    // Stores the loaded file's address through buffer. Hand that block back with FreeFile, not
    // with Free.
    int (*ReadFile)(const char *name, void **buffer, bool quiet);            // 13
    void (*FreeFile)(void *buffer);                                          // 14
    void (*WriteFile)(const char *name, const void *buffer, int length);     // 15
    // Handles from this slot and the append slot stay open until CloseHandle is called on them.
    FileHandle (*FOpenFileWrite)(const char *name);                          // 16
    FileHandle (*FOpenFileAppend)(const char *name);                         // 17
    const char *(*PrepareWritePath)(const char *name);                       // 18
    int (*Write)(const void *buffer, int length, FileHandle f);              // 19
    int (*Read)(void *buffer, int length, FileHandle f);                     // 20
    void (*CloseHandle)(FileHandle f);                                       // 21
    int (*Position)(FileHandle f);                                           // 22
    int (*Seek)(FileHandle f, int offset, FsOrigin origin);                  // 23
    void (*SetUnbuffered)(FileHandle f);                                     // 24
    const char *(*SaveGamePath)(const char *name, const char *extension);    // 25
    void (*AddCommandText)(const char *text);                                // 26
    void (*AddGraphValue)(int a, int b);                                     // 27
    void (*SendCommandFromGame)(int clientNum, const char *format, ...);     // 28
    void (*SetConfigstring)(int index, const char *text);                    // 29
    const char *(*GetConfigstring)(int index);                               // 30
    void (*SetUserinfo)(int clientNum, const char *text);                    // 31
    // The caller supplies the buffer, and size must be its real capacity in bytes.
    void (*GetUserinfo)(int clientNum, char *buffer, int size);              // 32
    void (*SetBrushModel)(GameEntity *entity, const char *name);             // 33
    // Fills the caller's result. A move from x = 0 to x = 200 that stops at fraction 0.25 gives
    // endpos x = 50; fraction 1.0 means the way is free. passEntityNum names the entity to ignore,
    // usually the one that moves, and 1023 ignores none.
    void (*Trace)(TraceResult *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                  const vec3_t end, int passEntityNum, int contentMask, int capsule);  // 34
    int (*PointContents)(const vec3_t point, int passEntityNum);             // 35
    int (*BrushAtPoint)(const vec3_t point, ClipHandle model);               // 36
    bool (*PointsInSight)(const vec3_t a, const vec3_t b);                   // 37
    bool (*PointsInSightNoPortals)(const vec3_t a, const vec3_t b);          // 38
    void (*SetEntityPortalState)(GameEntity *entity, int open);              // 39
    int (*AreasLinked)(int areaA, int areaB);                                // 40
    // Position and bounds are plain fields, so writing them doesn't tell the server anything. Link
    // again after a change, so that the world bounds and sectors follow.
    void (*LinkEntity)(GameEntity *entity);                                  // 41
    void (*UnlinkEntity)(GameEntity *entity);                                // 42
    // The list belongs to the caller and needs room for max ints.
    int (*EntitiesInBox)(const vec3_t mins, const vec3_t maxs, int *list, int max);  // 43
    // Here entityNum is the one entity to test against, the reverse of passEntityNum in Trace,
    // which names the one to leave out.
    void (*TraceAgainstEntity)(TraceResult *result, const vec3_t start, const vec3_t mins,
                               const vec3_t maxs, const vec3_t end, int entityNum,
                               int contentMask);                             // 44
    int (*FindIndexExtra)(const char *name);                                 // 45
    int (*FindIndexItem)(const char *name);                                  // 46
    int (*FindIndexSound)(const char *name);                                 // 47
    int (*ModelIndexForName)(const char *name);                              // 48
    void (*SetConfigstringGame)(int n, const char *text);                    // 49
    const char *(*CurrentGameDir)();                                         // 50
    // 51-88: each takes a model index and asks the TIKI model of that index.
    bool (*IsTikiModel)(int modelIndex);                                     // 51
    // Takes the entity itself, not a model index like its neighbours.
    void (*SetModel)(GameEntity *entity, const char *name);                  // 52
    int (*AnimCount)(int modelIndex);                                        // 53
    int (*StubZero)(int modelIndex);                                         // 54
    int (*SurfaceCount)(int modelIndex);                                     // 55
    int (*TagCount)(int modelIndex);                                         // 56
    // The list is untyped here and in FrameCommandsServer, so the compiler can't check it: module
    // and engine must agree on the record behind it.
    int (*InitCommandsServer)(int modelIndex, void *list);                   // 57
    // mins and maxs are results here, while in Trace they are const inputs.
    int (*ScaledBounds)(int modelIndex, float scale, vec3_t mins, vec3_t maxs);  // 58
    const char *(*AnimNameForNum)(int modelIndex, int anim);                 // 59
    int (*AnimIndexOfName)(int modelIndex, const char *name);                // 60
    int (*AnimPickWeighted)(int modelIndex, const char *prefix);             // 61
    int (*AnimNumFrames)(int modelIndex, int anim);                          // 62
    float (*AnimTime)(int modelIndex, int anim);                             // 63
    void (*AnimDelta)(int modelIndex, int anim, vec3_t out);                 // 64
    void (*AnimAbsoluteDelta)(int modelIndex, int anim, vec3_t out);         // 65
    int (*AnimFlags)(int modelIndex, int anim);                              // 66
    int (*AnimHasServerCommands)(int modelIndex, int anim);                  // 67
    int (*FrameCommandsServer)(int modelIndex, int anim, int frame, void *list);  // 68
    void (*FrameDelta)(int modelIndex, int anim, int frame, vec3_t out);     // 69
    float (*FrameTime)(int modelIndex, int anim, int frame);                 // 70
    void (*FrameBounds)(int modelIndex, int anim, int frame, float scale, vec3_t mins,
                        vec3_t maxs);                                        // 71
    int (*SurfaceIndexOfName)(int modelIndex, const char *name);             // 72
    const char *(*SurfaceNumToName)(int modelIndex, int surface);            // 73
    int (*SurfaceDamageMultiplier)(int modelIndex, int surface);             // 74
    int (*SurfaceNumSkins)(int modelIndex, int surface);                     // 75
    int (*TagNameToNum)(int modelIndex, const char *name);                   // 76
    const char *(*TagNumToName)(int modelIndex, int tag);                    // 77
    // Returns 48 bytes by value, so both sides must agree on TagOrientation as well as on the
    // arguments.
    TagOrientation (*TagOrientationOf)(int modelIndex, int anim, int frame, int tag, float scale,
                                       int *bones, vec4_t *rotations);       // 78
    // Describes two blends: anim and frame with oldAnim, oldFrame and fraction, then anim2 and
    // frame2 with oldAnim2, oldFrame2 and fraction2. Most arguments are plain ints, so a swapped
    // pair still compiles; check the order by hand.
    TagOrientation (*TagOrientationEx)(int modelIndex, int anim, int frame, int tag, float scale,
                                       int *bones, vec4_t *rotations, int oldAnim, int oldFrame,
                                       float fraction, int channel1, int channel2, int anim2,
                                       int frame2, int oldAnim2, int oldFrame2,
                                       float fraction2);                     // 79
    int (*ModelAliasAdd)(int modelIndex, const char *alias, const char *name,
                         const char *parameters);                            // 80
    const char *(*ModelAliasPickWeighted)(int modelIndex, const char *prefix);  // 81
    void (*ModelAliasPrint)(int modelIndex);                                 // 82
    // The repeated routine needs its own slot, or ModelAliasPickUnused would slip from 84 to 83.
    void (*ModelAliasPrint2)(int modelIndex);                                // 83 (the same routine)
    const char *(*ModelAliasPickUnused)(int modelIndex, const char *prefix, int random,
                                        int actor);                          // 84
    void *(*ModelAliasList)(int modelIndex);                                 // 85
    void (*ModelAliasSetUseState)(int modelIndex, const char *alias, int count, int inUse,
                                  int lastUse);                              // 86
    void (*ModelAliasSetActorUseState)(int modelIndex, const char *alias, int actor, int count,
                                       int inUse, int lastUse);              // 87
    const void *(*DefForModel)(int modelIndex);                              // 88
    int (*AliasGlobalAdd)(const char *alias, const char *name, const char *parameters);  // 89
    const char *(*AliasGlobalPickWeighted)(const char *prefix);              // 90
    void (*AliasGlobalPrint)();                                              // 91
    void (*AliasGlobalEmpty)();                                              // 92
    // Addresses the player by entity, whereas SendCommandFromGame takes a client number.
    void (*CenterPrintToClient)(GameEntity *entity, const char *format, ...);  // 93
    void (*LocationPrintToClient)(GameEntity *entity, int x, int y, const char *format, ...);  // 94
    void (*BroadcastSound)(const vec_t *origin, int entityNum, int channel, const char *soundName,
                           float volume, float minDist);                     // 95
    void (*BroadcastStopSound)(int entityNum, int channel);                  // 96
    float (*LipGetValue)(const char *soundName);                             // 97
    // The length comes back through count; the returned bytes are const and have no terminator to
    // rely on.
    const unsigned char *(*LipGetAmplitudes)(const char *soundName, int *count);  // 98
    unsigned short (*Crc16Block)(const unsigned char *data, int length);     // 99
    // A data slot, not a function: it points at a pointer variable. Read through it at each use,
    // since an address copied earlier goes stale if the variable changes.
    void **debugLines;                                                       // 100 (data)
    int *debugLineCount;                                                     // 101 (data)
    // entitySize is the size of the module's whole entity, not sizeof(GameEntity). With a size of
    // 1000, entity 3 starts 3000 bytes into the array; plain indexing on a GameEntity pointer
    // would step by the header alone and land inside another entity. clientSize does the same for
    // the client records.
    void (*SetGameEntityArrays)(GameEntity *entities, int count, int entitySize, void *clients,
                                int clientSize);                             // 102
    void (*SetFarCullDistance)(int distance);                                // 103
    void (*SetSkyPortal)(int on);                                            // 104
};
// Catches an added or dropped slot but not two changes that cancel out. The offsets below narrow
// that down: an entry inserted before slot 33 and one removed after it still make 105, but
// SetBrushModel would sit at 34.
static_assert(sizeof(GameImports) == 105 * sizeof(void *), "GameImports has 105 slots");
static_assert(offsetof(GameImports, SetBrushModel) == 33 * sizeof(void *));
static_assert(offsetof(GameImports, IsTikiModel) == 51 * sizeof(void *));
static_assert(offsetof(GameImports, AliasGlobalAdd) == 89 * sizeof(void *));
static_assert(offsetof(GameImports, SetGameEntityArrays) == 102 * sizeof(void *));

// The module's table, in slot order.
struct GameExports {
    // Pointer-wide, so the number fills its whole slot and leaves no padding bytes before Init.
    intptr_t apiVersion;                                                     // 0: GAME_API_VERSION
    void (*Init)(int serverTime, int realTime);                              // 1
    void (*Shutdown)();                                                      // 2
    // Also runs before the first level, so it has to cope with there being nothing to clean up
    // yet.
    void (*Cleanup)();                                                       // 3: before every level start
    void (*SpawnEntities)(const char *mapname, const char *entityText, int levelTime);  // 4
    // Null lets the client in. The server reads a refusal after the call has returned, so the text
    // must not live in a local buffer.
    const char *(*ClientConnect)(int clientNum, int firstTime);              // 5: refusal text or null
    void (*ClientBegin)(GameEntity *entity, const MoveCommand *command);     // 6
    void (*ClientUserinfoChanged)(GameEntity *entity, const char *userinfo);  // 7
    void (*ClientDisconnect)(GameEntity *entity);                            // 8
    // Carries no text: the module fetches the words of the command through ArgCount and ArgAt.
    // ConsoleCommand works the same way.
    void (*ClientCommand)(GameEntity *entity);                               // 9
    void (*ClientThink)(GameEntity *entity, const MoveCommand *command);     // 10
    // Three empty slots, 11 + 3 = 14, keep RunFrame at its place.
    void *unused11[3];                                                       // 11-13
    void (*RunFrame)(int serverTime, int msec);                              // 14
    int (*ConsoleCommand)();                                                 // 15: handled flag
    void (*WritePersistent)(const char *path);                               // 16
    int (*ReadPersistent)(const char *path);                                 // 17
    void (*WriteLevel)(const char *path, int autosave);                      // 18
    int (*ReadLevel)(const char *path);                                      // 19
    int (*LevelFileValid)(const char *path);                                 // 20
    // Four more empty slots, 21 + 4 = 25, put errorText last.
    void *unused21[4];                                                       // 21-24
    // Read after the call that set it has returned, so it must point at storage that outlives that
    // call, such as a static buffer.
    const char *errorText;                                                   // 25 (data)
};
static_assert(sizeof(GameExports) == 26 * sizeof(void *), "GameExports has 26 slots");
// Guards the reserved slots: shrinking unused11 while growing unused21 would keep the total at 26,
// but RunFrame would move.
static_assert(offsetof(GameExports, RunFrame) == 14 * sizeof(void *));
static_assert(offsetof(GameExports, errorText) == 25 * sizeof(void *));

// The module's entry point, exported with C linkage.
extern "C" GameExports *GetGameAPI(GameImports *imports);
