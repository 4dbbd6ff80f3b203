// The game-module interface: loading and unloading, the error hand-back, the import table, the
// entity accessors, brush and TIKI models by index, and the services only the module uses.
#include "server/sv_game.h"
#include "server/sv_entity_deltas.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/files/crc16.h"
#include "core/console/cvar.h"
#include "core/startup/events.h"
#include "core/files/files.h"
#include "core/files/lipsync.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/text/shared_math.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"
#include "core/console/zone.h"
#include "platform/win32/sys_modules.h"
#include "server/server_testing.h"
#include "server/sv_local.h"

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// Passes calls both ways between the server and a game module loaded at run time.
// SV_LoadGameModule fills the import table, checks the version of the exports it gets back and
// runs Init; from then on the module reaches the server through that table, and the server enters
// the module through SV_CallGame. Error text the module leaves in its exports becomes a drop error
// in SV_CheckGameError, after the call has returned. Model queries turn a model index into a TIKI
// handle through tikiCache. Unloading is counted against calls still on the stack, so the library
// closes only when the outermost one ends.
GameExports *gameExports = nullptr;

namespace {
constexpr ServerGameSeam kServerGameSeamDefaults = {
    .Load = Sys_GetGameAPI,
    .Unload = Sys_UnloadingGame,
};
}  // namespace

ServerGameSeam serverGameSeam = kServerGameSeamDefaults;
void ServerGameSeam_Reset() { serverGameSeam = kServerGameSeamDefaults; }

// The import table carries the addresses of this pointer and its count, not their values, so what
// the module stores there is seen here without another call.
void *svDebugLines = nullptr;
int svDebugLineCount = 0;

int svGameCloseFailures = 0;

namespace {

// Static storage keeps the pointer given to Load valid for as long as the module holds it; each
// load fills the table again.
GameImports imports;
// The + 1 lets a cleared array mean "nothing cached" although 0 is a usable handle: handle 0 is
// stored as 1, handle 7 as 8.
int tikiCache[MAX_MODELS];  // TIKI handle + 1 per model index; 0 none or unknown

// The name is known to completion and lookup; the module answers it through its console entry.
void AddModuleCommand(const char *name) { Cmd_AddCommand(name, nullptr); }

// The ZONE_GAME tag is what lets FinishGameUnload release whatever the module still holds in one
// call.
void *GameTagMalloc(int size) { return Z_TagMalloc(size, ZONE_GAME); }

void AddGraphValue(int a, int b) { clientSeam.AddGraphValue(a, b); }

int ReadFileImport(const char *name, void **buffer, bool quiet) { return FS_ReadFile(name, buffer, quiet); }

// Looks at the last three characters only, without the dot and in either case, so "models/a.TIK"
// passes. The length test keeps the pointer from landing in front of a shorter name; the name must
// not be null.
bool TikiNameEnds(const char *name) {
    size_t n = std::strlen(name);
    return n >= 3 && K_strcasecmp(name + n - 3, "tik") == 0;
}

// The TIKI cache entry of a model index after a setmodel or a name lookup; -1 when registration
// failed, else the handle (or -1 for a model that is not a TIKI model).
int CacheTikiFor(int index, const char *name) {
    if (index <= 0 || index >= MAX_MODELS)
        return -1;
    // The index may have held a TIKI model before, so its entry is cleared rather than left to
    // answer for the new name.
    if (!TikiNameEnds(name)) {
        tikiCache[index] = 0;
        return -1;
    }
    // A filled entry is taken as it is, without comparing names; SV_TikiForModelIndex makes that
    // comparison when the handle is used.
    if (tikiCache[index] == 0) {
        clientSeam.RefreshLoadingScreen();
        int handle = svTiki.RegisterTiki(name);
        // The entry stays 0 after a failed registration, so the next setmodel or name lookup tries
        // again.
        if (handle < 0)
            return -1;
        tikiCache[index] = handle + 1;
    }
    return tikiCache[index] - 1;
}

// Tests one bit of the visibility row of a's cluster: for clusterB 19 that is byte 2 (19 >> 3),
// bit 3 (19 & 7). Area portals play no part here.
bool PointsInSightNoPortals(const vec3_t a, const vec3_t b) {
    int leafA = svCollision.LeafForPoint(a);
    int leafB = svCollision.LeafForPoint(b);
    int clusterA = svCollision.LeafCluster(leafA);
    int clusterB = svCollision.LeafCluster(leafB);
    const byte *row = svCollision.ClusterVisData(clusterA);
    // With no visibility row, or a point outside every cluster, nothing can rule the pair out, so
    // they count as in sight.
    if (!row || clusterA < 0 || clusterB < 0)
        return true;
    return (row[clusterB >> 3] & (1 << (clusterB & 7))) != 0;
}

// Adds the area test to the cluster test: two points whose clusters see each other are still out
// of sight when their areas are not linked, as behind a closed portal.
bool PointsInSight(const vec3_t a, const vec3_t b) {
    if (!PointsInSightNoPortals(a, b))
        return false;
    int areaA = svCollision.LeafArea(svCollision.LeafForPoint(a));
    int areaB = svCollision.LeafArea(svCollision.LeafForPoint(b));
    return svCollision.AreasLinked(areaA, areaB) != 0;
}

// Opens or closes the portal between the two areas in the server's record of the entity. An area2
// of -1 means it touches no second area, so there is no portal to change.
void SetEntityPortalState(GameEntity *entity, int open) {
    ServerEntity *sent = SV_SvEntityForGentity(entity);
    if (sent->area2 == -1)
        return;
    svCollision.ChangeAreaPortalState(sent->area, sent->area2, open);
}

void SetFarCullDistance(int d) {
    // In 64 bits: from a distance of 46,309 the square no longer fits an int.
    int64_t reach = static_cast<int64_t>(d) + 32;
    // Zero has to stay zero because it turns far culling off; with the margin added it would
    // become 32 * 32 = 1024 and cull nearly everything. A distance of 1000 gives 1032 * 1032 =
    // 1,065,024.
    sv.farCullDistanceSquared = d == 0 ? 0 : reach * reach;
}
void SetSkyPortal(int on) { sv.skyPortalEnabled = on != 0; }

// [SECTION] model-index wrappers: the TIKI query for a TIKI model, the listed value otherwise
bool PF_IsTikiModel(int m) { return SV_TikiForModelIndex(m) >= 0; }
// The wrappers from here on share one pattern: SV_TikiForModelIndex gives the handle, and a
// negative one gives a neutral answer without reaching svTiki. Counts, times and flags answer 0,
// searches by name -1, and names and pointers null.
int PF_AnimCount(int m) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.AnimCount(h); }
// Fills a slot of the import table that answers 0 for any model index.
int PF_StubZero(int) { return 0; }
int PF_SurfaceCount(int m) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.SurfaceCount(h); }
int PF_TagCount(int m) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.TagCount(h); }
int PF_InitCommands_Server(int m, void *list) {
    int h = SV_TikiForModelIndex(m);
    return h < 0 ? 0 : svTiki.InitCommandsServer(h, list);
}
// Here 0 means success and -1 means no TIKI model, in which case mins and maxs are not written.
int PF_ScaledBounds(int m, float scale, vec3_t mins, vec3_t maxs) {
    int h = SV_TikiForModelIndex(m);
    if (h < 0)
        return -1;
    svTiki.ScaledBounds(h, scale, mins, maxs);
    return 0;
}
const char *PF_Anim_NameForNum(int m, int a) { int h = SV_TikiForModelIndex(m); return h < 0 ? nullptr : svTiki.AnimNameForNum(h, a); }
int PF_Anim_IndexOfName(int m, const char *n) { int h = SV_TikiForModelIndex(m); return h < 0 ? -1 : svTiki.AnimIndexOfName(h, n); }
int PF_Anim_PickWeighted(int m, const char *p) { int h = SV_TikiForModelIndex(m); return h < 0 ? -1 : svTiki.AnimPickWeighted(h, p); }
int PF_Anim_NumFrames(int m, int a) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.AnimNumFrames(h, a); }
float PF_Anim_Time(int m, int a) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0.0f : svTiki.AnimTime(h, a); }
// A model without animations counts as not moving, so the output is zeroed and the caller can add
// it unchecked.
void PF_Anim_Delta(int m, int a, vec3_t out) {
    int h = SV_TikiForModelIndex(m);
    if (h < 0) out[0] = out[1] = out[2] = 0;
    else svTiki.AnimDelta(h, a, out);
}
void PF_Anim_AbsoluteDelta(int m, int a, vec3_t out) {
    int h = SV_TikiForModelIndex(m);
    if (h < 0) out[0] = out[1] = out[2] = 0;
    else svTiki.AnimAbsoluteDelta(h, a, out);
}
int PF_Anim_Flags(int m, int a) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.AnimFlags(h, a); }
int PF_Anim_HasServerCommands(int m, int a) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.AnimHasServerCommands(h, a); }
int PF_Frame_Commands_Server(int m, int a, int f, void *list) {
    int h = SV_TikiForModelIndex(m);
    return h < 0 ? 0 : svTiki.FrameCommandsServer(h, a, f, list);
}
// Unlike PF_Anim_Delta, this writes nothing for a model that is not a TIKI model, so out keeps
// what the caller had in it.
void PF_Frame_Delta(int m, int a, int f, vec3_t out) { int h = SV_TikiForModelIndex(m); if (h >= 0) svTiki.FrameDelta(h, a, f, out); }
float PF_Frame_Time(int m, int a, int f) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0.0f : svTiki.FrameTime(h, a, f); }
// mins and maxs likewise keep their old values when the index has no TIKI model.
void PF_Frame_Bounds(int m, int a, int f, float s, vec3_t mins, vec3_t maxs) {
    int h = SV_TikiForModelIndex(m);
    if (h >= 0) svTiki.FrameBounds(h, a, f, s, mins, maxs);
}
int PF_Surface_IndexOfName(int m, const char *n) { int h = SV_TikiForModelIndex(m); return h < 0 ? -1 : svTiki.SurfaceIndexOfName(h, n); }
const char *PF_Surface_NumToName(int m, int s) { int h = SV_TikiForModelIndex(m); return h < 0 ? nullptr : svTiki.SurfaceNumToName(h, s); }
int PF_Surface_DamageMultiplier(int m, int s) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.SurfaceDamageMultiplier(h, s); }
int PF_Surface_NumSkins(int m, int s) { int h = SV_TikiForModelIndex(m); return h < 0 ? 0 : svTiki.SurfaceNumSkins(h, s); }
int PF_Tag_NameToNum(int m, const char *n) { int h = SV_TikiForModelIndex(m); return h < 0 ? -1 : svTiki.TagNameToNum(h, n); }
const char *PF_Tag_NumToName(int m, int t) { int h = SV_TikiForModelIndex(m); return h < 0 ? nullptr : svTiki.TagNumToName(h, t); }
// No offset and no rotation: the braces zero every field, then the diagonal makes the axes a unit
// matrix. An all-zero matrix would collapse whatever is attached to the tag.
TagOrientation IdentityTag() {
    TagOrientation t{};
    t.axis[0][0] = t.axis[1][1] = t.axis[2][2] = 1.0f;
    return t;
}
// A wrong model index is reported to developers only and answered with the identity, so the module
// always gets a usable orientation.
TagOrientation PF_Tag_Orientation(int m, int a, int f, int t, float s, int *bones, vec4_t *rot) {
    int h = SV_TikiForModelIndex(m);
    if (h < 0) {
        Com_DevPrint("PF_Tag_Orientation: not a tiki model\n");
        return IdentityTag();
    }
    return svTiki.TagOrientationOf(h, a, f, t, s, bones, rot);
}
TagOrientation PF_Tag_OrientationEx(int m, int a, int f, int t, float s, int *bones, vec4_t *rot, int oa, int of,
                                    float fr, int c1, int c2, int a2, int f2, int oa2, int of2, float fr2) {
    int h = SV_TikiForModelIndex(m);
    if (h < 0) {
        Com_DevPrint("PF_Tag_OrientationEx: not a tiki model\n");
        return IdentityTag();
    }
    return svTiki.TagOrientationEx(h, a, f, t, s, bones, rot, oa, of, fr, c1, c2, a2, f2, oa2, of2, fr2);
}
int PF_ModelAliasAdd(int m, const char *alias, const char *name, const char *params) {
    int h = SV_TikiForModelIndex(m);
    return h < 0 ? 0 : svTiki.ModelAliasAdd(h, alias, name, params);
}
const char *PF_ModelAliasPickWeighted(int m, const char *p) {
    int h = SV_TikiForModelIndex(m);
    return h < 0 ? nullptr : svTiki.ModelAliasPickWeighted(h, p);
}
void PF_ModelAliasPrint(int m) { int h = SV_TikiForModelIndex(m); if (h >= 0) svTiki.ModelAliasPrint(h); }
const char *PF_ModelAliasPickUnused(int m, const char *p, int random, int actor) {
    int h = SV_TikiForModelIndex(m);
    return h < 0 ? nullptr : svTiki.ModelAliasPickUnused(h, p, random, actor);
}
void *PF_ModelAliasList(int m) { int h = SV_TikiForModelIndex(m); return h < 0 ? nullptr : svTiki.ModelAliasList(h); }
void PF_ModelAliasSetUseState(int m, const char *alias, int count, int inUse, int last) {
    int h = SV_TikiForModelIndex(m);
    if (h >= 0) svTiki.ModelAliasSetUseState(h, alias, count, inUse, last);
}
void PF_ModelAliasSetActorUseState(int m, const char *alias, int actor, int count, int inUse, int last) {
    int h = SV_TikiForModelIndex(m);
    if (h >= 0) svTiki.ModelAliasSetActorUseState(h, alias, actor, count, inUse, last);
}
const void *PF_DefForModel(int m) { int h = SV_TikiForModelIndex(m); return h < 0 ? nullptr : svTiki.DefForHandle(h); }

// The alias calls go through the table at call time, so a replaced table is seen.
int AliasGlobalAdd(const char *a, const char *n, const char *p) { return svTiki.AliasGlobalAdd(a, n, p); }
const char *AliasGlobalPickWeighted(const char *p) { return svTiki.AliasGlobalPickWeighted(p); }
void AliasGlobalPrint() { svTiki.AliasGlobalPrint(); }
void AliasGlobalEmpty() { svTiki.AliasGlobalEmpty(); }

// Collision calls likewise go through the table at call time.
int BrushAtPoint(const vec3_t p, ClipHandle h) { return svCollision.BrushAtPoint(p, h); }
int AreasLinked(int a, int b) { return svCollision.AreasLinked(a, b); }
int EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int max) {
    return SV_AreaEntities(mins, maxs, list, max);
}

int ClockMsec() { return sysSeam.ClockMsec(); }

void CloseHandleImport(FileHandle f) {
    if (!FS_CloseHandle(f))
        ++svGameCloseFailures;
}

// Calls into the module still on the stack, and a library closing that waits for them.
int gameCallDepth = 0;
// Set by SV_UnloadGameModule and cleared by FinishGameUnload, which may run much later, when an
// outer call into the module returns.
bool libraryUnloadPending = false;

// Closes the library and frees the module's memory once no call into it is on the stack.
void FinishGameUnload() {
    if (gameCallDepth > 0 || !libraryUnloadPending)
        return;
    // Cleared first, so that one unload request closes the library once.
    libraryUnloadPending = false;
    // The library closes before its memory is freed, so none of its code is left to run against
    // freed blocks.
    serverGameSeam.Unload();
    Z_FreeTagBlocks(ZONE_GAME);
}

}  // namespace

// Calls nest when the module calls the server and the server enters the module again, so this is a
// count and not a flag.
GameModuleCall::GameModuleCall() {
    ++gameCallDepth;
    SV_EntityStatesMayChange();  // the module may change any entity's state
}

// Runs on a normal return and also while an exception unwinds, so the count stays right when an
// error leaves the module. Only the outermost call, bringing the count to 0, may finish a waiting
// unload.
GameModuleCall::~GameModuleCall() {
    if (--gameCallDepth == 0)
        FinishGameUnload();
}

// Copies the text and clears the module's pointer before raising. The raise does not come back and
// can lead to the module being unloaded, so the message must not live in its memory, and a pointer
// left set would raise the same error again at the next check.
void SV_CheckGameError() {
    if (!gameExports || !gameExports->errorText)
        return;
    char text[4096];
    K_strncpyz(text, gameExports->errorText, sizeof(text));
    gameExports->errorText = nullptr;
    // The text goes in as an argument, so a percent sign in it is not read as a format directive.
    Com_RaiseError(SEVERITY_DROP, "%s", text);
}

void SV_FillGameImports(GameImports *t) {
    // Any slot not assigned below reads as null rather than as leftover memory.
    std::memset(t, 0, sizeof(*t));
    t->Print = Com_Print;
    t->DevPrint = Com_DevPrint;
    t->DebugOutput = Com_DebugOutput;
    t->RaiseError = Com_RaiseError;
    t->ClockMsec = ClockMsec;
    t->Malloc = GameTagMalloc;
    t->Free = Z_Free;
    t->CvarGet = Cvar_Get;
    t->CvarSetForced = Cvar_SetForced;
    t->ArgCount = Cmd_ArgCount;
    t->ArgAt = Cmd_ArgAt;
    t->JoinedArgs = Cmd_JoinedArgs;
    t->AddCommand = AddModuleCommand;
    t->ReadFile = ReadFileImport;
    t->FreeFile = FS_FreeFile;
    t->WriteFile = FS_WriteFile;
    t->FOpenFileWrite = FS_FOpenFileWrite;
    t->FOpenFileAppend = FS_FOpenFileAppend;
    t->PrepareWritePath = FS_PrepareWritePath;
    t->Write = FS_Write;
    t->Read = FS_Read;
    t->CloseHandle = CloseHandleImport;
    t->Position = FS_Position;
    t->Seek = FS_Seek;
    t->SetUnbuffered = FS_SetUnbuffered;
    t->SaveGamePath = Com_SaveGamePath;
    t->AddCommandText = Cbuf_AddText;
    t->AddGraphValue = AddGraphValue;
    t->SendCommandFromGame = SV_SendCommandFromGame;
    t->SetConfigstring = SV_SetConfigstring;
    t->GetConfigstring = SV_GetConfigstring;
    t->SetUserinfo = SV_SetUserinfo;
    t->GetUserinfo = SV_GetUserinfo;
    t->SetBrushModel = SV_SetBrushModel;
    t->Trace = SV_TraceBox;
    t->PointContents = SV_ContentsAtPoint;
    t->BrushAtPoint = BrushAtPoint;
    t->PointsInSight = PointsInSight;
    t->PointsInSightNoPortals = PointsInSightNoPortals;
    t->SetEntityPortalState = SetEntityPortalState;
    t->AreasLinked = AreasLinked;
    t->LinkEntity = SV_RelinkEntity;
    t->UnlinkEntity = SV_UnlinkEntity;
    t->EntitiesInBox = EntitiesInBox;
    t->TraceAgainstEntity = SV_TraceAgainstEntity;
    t->FindIndexExtra = SV_FindIndex_Extra;
    t->FindIndexItem = SV_FindIndex_Item;
    t->FindIndexSound = SV_FindIndex_Sound;
    t->ModelIndexForName = PF_ModelIndexForName;
    t->SetConfigstringGame = SV_SetConfigstring_Game;
    t->CurrentGameDir = FS_CurrentGameDir;
    t->IsTikiModel = PF_IsTikiModel;
    t->SetModel = PF_setmodel;
    t->AnimCount = PF_AnimCount;
    t->StubZero = PF_StubZero;
    t->SurfaceCount = PF_SurfaceCount;
    t->TagCount = PF_TagCount;
    t->InitCommandsServer = PF_InitCommands_Server;
    t->ScaledBounds = PF_ScaledBounds;
    t->AnimNameForNum = PF_Anim_NameForNum;
    t->AnimIndexOfName = PF_Anim_IndexOfName;
    t->AnimPickWeighted = PF_Anim_PickWeighted;
    t->AnimNumFrames = PF_Anim_NumFrames;
    t->AnimTime = PF_Anim_Time;
    t->AnimDelta = PF_Anim_Delta;
    t->AnimAbsoluteDelta = PF_Anim_AbsoluteDelta;
    t->AnimFlags = PF_Anim_Flags;
    t->AnimHasServerCommands = PF_Anim_HasServerCommands;
    t->FrameCommandsServer = PF_Frame_Commands_Server;
    t->FrameDelta = PF_Frame_Delta;
    t->FrameTime = PF_Frame_Time;
    t->FrameBounds = PF_Frame_Bounds;
    t->SurfaceIndexOfName = PF_Surface_IndexOfName;
    t->SurfaceNumToName = PF_Surface_NumToName;
    t->SurfaceDamageMultiplier = PF_Surface_DamageMultiplier;
    t->SurfaceNumSkins = PF_Surface_NumSkins;
    t->TagNameToNum = PF_Tag_NameToNum;
    t->TagNumToName = PF_Tag_NumToName;
    t->TagOrientationOf = PF_Tag_Orientation;
    t->TagOrientationEx = PF_Tag_OrientationEx;
    t->ModelAliasAdd = PF_ModelAliasAdd;
    t->ModelAliasPickWeighted = PF_ModelAliasPickWeighted;
    t->ModelAliasPrint = PF_ModelAliasPrint;
    // Two slots of the table share one function.
    t->ModelAliasPrint2 = PF_ModelAliasPrint;
    t->ModelAliasPickUnused = PF_ModelAliasPickUnused;
    t->ModelAliasList = PF_ModelAliasList;
    t->ModelAliasSetUseState = PF_ModelAliasSetUseState;
    t->ModelAliasSetActorUseState = PF_ModelAliasSetActorUseState;
    t->DefForModel = PF_DefForModel;
    t->AliasGlobalAdd = AliasGlobalAdd;
    t->AliasGlobalPickWeighted = AliasGlobalPickWeighted;
    t->AliasGlobalPrint = AliasGlobalPrint;
    t->AliasGlobalEmpty = AliasGlobalEmpty;
    t->CenterPrintToClient = PF_CenterPrintToClient;
    t->LocationPrintToClient = PF_LocationPrintToClient;
    t->BroadcastSound = SV_BroadcastSound;
    t->BroadcastStopSound = SV_BroadcastStopSound;
    t->LipGetValue = Lip_GetValue;
    t->LipGetAmplitudes = Lip_GetAmplitudes;
    t->Crc16Block = Crc16_Block;
    // These two slots hold addresses of server variables, not functions.
    t->debugLines = &svDebugLines;
    t->debugLineCount = &svDebugLineCount;
    t->SetGameEntityArrays = SV_SetGameEntityArrays;
    t->SetFarCullDistance = SetFarCullDistance;
    t->SetSkyPortal = SetSkyPortal;
}

// Raises a drop error when the library has no entry point, reports another API version or leaves
// error text from Init. In the first two cases gameExports stays null, so the rest of the server
// sees no module.
void SV_LoadGameModule() {
    // Only one module is loaded at a time; the old one is shut down before its import table is
    // filled again.
    if (gameExports)
        SV_UnloadGameModule();
    SV_FillGameImports(&imports);
    GameExports *exports = serverGameSeam.Load(&imports);
    if (!exports)
        Com_RaiseError(SEVERITY_DROP, "failed to load game DLL");
    if (exports->apiVersion != GAME_API_VERSION) {
        // Read before Unload, because the exports may lie in the library that is about to close.
        int version = static_cast<int>(exports->apiVersion);
        serverGameSeam.Unload();
        Com_RaiseError(SEVERITY_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    // Must be set before Init is called: SV_CallGame reaches the entry through this pointer.
    gameExports = exports;
    SV_CallGame(&GameExports::Init, svs.time, Com_CurrentTime());
    SV_CheckGameError();
    // These pointers led into the entity array of an earlier module. Before the first level start
    // there are no client records and the loop does nothing.
    for (int i = 0; i < SV_MaxClients(); ++i)
        svs.clients[i].gentity = nullptr;
}

// Does nothing without a module, so it can be called twice. Shutdown runs under a GameModuleCall
// whose end closes the library, unless an outer call is still on the stack; then the outer call's
// end does it.
void SV_UnloadGameModule() {
    if (!gameExports)
        return;
    GameExports *exports = gameExports;
    char kept[4096] = "";
    {
        GameModuleCall call;
        // Cleared before Shutdown, so that server code reached from it finds no module and cannot
        // start a second unload or another console command. The local pointer carries the rest of
        // the work.
        gameExports = nullptr;
        exports->Shutdown();
        // The text has to be copied inside this block, since the module's memory may be gone once
        // the block ends.
        if (exports->errorText) {
            K_strncpyz(kept, exports->errorText, sizeof(kept));
            exports->errorText = nullptr;
        }
        // Set while the guard still holds the count above 0; the guard's destructor at the end of
        // the block is what acts on it.
        libraryUnloadPending = true;
        // The arrays belong to the module, so the server forgets them before that memory is freed.
        sv.moduleEntities = nullptr;
        sv.moduleEntityCount = 0;
        sv.moduleClients = nullptr;
    }
    // While an error is being handled the kept text cannot become a second error; nor while a
    // call into the module is still on the stack.
    if (kept[0] && !Com_InError() && gameCallDepth == 0)
        Com_RaiseError(SEVERITY_DROP, "%s", kept);
}

// Offers the current console command to the module and tells whether the module took it. Outside a
// running level the answer is false and the module is not entered. Error text left by the command
// raises instead of returning.
bool SV_GameConsoleCommand() {
    if (sv.state != SERVER_RUNNING || !gameExports)
        return false;
    bool handled = SV_CallGame(&GameExports::ConsoleCommand) != 0;
    SV_CheckGameError();
    return handled;
}

// The entity number comes from the module's own memory and indexes sv.entities directly, so a null
// entity or a number outside 0 to MAX_GENTITIES - 1 is a drop error here.
ServerEntity *SV_SvEntityForGentity(const GameEntity *entity) {
    if (!entity || entity->netState.number < 0 || entity->netState.number >= MAX_GENTITIES)
        Com_RaiseError(SEVERITY_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.entities[entity->netState.number];
}

// The opposite way: the record's position in sv.entities is the entity number, so the record at
// index 5 gives the module's entity 5. The pointer must point into that array, and the module must
// have registered its entities.
GameEntity *SV_GameEntityOf(const ServerEntity *entity) {
    return SV_GameEntityAt(static_cast<int>(entity - sv.entities));
}

void SV_SetGameEntityArrays(GameEntity *entities, int count, int entitySize, void *clients, int clientSize) {
    // The server indexes these arrays by entity number; sizes that cannot hold the header or a
    // count beyond the server's records would read outside them.
    if (count < 0 || count > MAX_GENTITIES)
        Com_RaiseError(SEVERITY_DROP, "SV_SetGameEntityArrays: bad entity count %i", count);
    // A count of 0 may come with a null array; otherwise each element must be at least as large as
    // the header the server reads.
    if (count > 0 && (!entities || entitySize < static_cast<int>(sizeof(GameEntity))))
        Com_RaiseError(SEVERITY_DROP, "SV_SetGameEntityArrays: bad entity size %i", entitySize);
    if (clients && clientSize < static_cast<int>(sizeof(PlayerNetState)))
        Com_RaiseError(SEVERITY_DROP, "SV_SetGameEntityArrays: bad client size %i", clientSize);
    // Stored only after all checks, so a refused call leaves the earlier arrays in place. The
    // sizes are strides in bytes: the module's records may be longer than the types the server
    // knows, and SV_GameEntityAt steps by the stride given here.
    sv.moduleEntities = entities;
    sv.moduleEntityCount = count;
    sv.moduleEntitySize = entitySize;
    sv.moduleClients = clients;
    sv.moduleClientSize = clientSize;
}

// After this every index answers -1 until a setmodel or name lookup fills it again, because
// SV_TikiForModelIndex does not register a model whose entry is 0.
void SV_ClearTikiCache() { std::memset(tikiCache, 0, sizeof(tikiCache)); }

// Answers the TIKI handle of a model index, or -1. A cached handle is used only while it still
// belongs to the name in the model's configstring; otherwise the model is registered anew and the
// entry replaced.
int SV_TikiForModelIndex(int modelIndex) {
    // Model indices come from the module; one outside the model range names no model.
    if (modelIndex <= 0 || modelIndex >= MAX_MODELS)
        return -1;
    if (tikiCache[modelIndex] == 0)
        return -1;
    // Index 5 is configstring CFG_MODELS + 5 = 37; its first token is the model's name.
    const char *cursor = SV_GetConfigstring(CFG_MODELS + modelIndex);
    char name[MAX_STRING_CHARS];
    K_strncpyz(name, Text_ParseToken(&cursor, true), sizeof(name));
    int handle = tikiCache[modelIndex] - 1;
    if (svTiki.IsTikiNamed(handle, name))
        return handle;
    clientSeam.RefreshLoadingScreen();
    handle = svTiki.RegisterTiki(name);
    // A failed registration gives -1, which is stored as 0, so later queries answer -1 at once
    // instead of trying again.
    tikiCache[modelIndex] = handle + 1;
    return handle;
}

// Gives the stored value itself, handle + 1, and registers nothing; an index outside the range
// answers 0.
int SV_TikiCacheEntry(int modelIndex) {
    return modelIndex > 0 && modelIndex < MAX_MODELS ? tikiCache[modelIndex] : 0;
}

int PF_ModelIndexForName(const char *name) {
    int index = SV_FindIndex_Model(name);
    if (!name || !name[0])
        return index;
    // CacheTikiFor answers -1 both for a failed TIKI and for a model of another kind, so the name
    // is tested again: only the failed TIKI makes the whole lookup fail.
    if (CacheTikiFor(index, name) < 0 && TikiNameEnds(name))
        return -1;
    return index;
}

// Takes a name such as "*12", whose number picks the inline model, and gives the entity that
// model's bounds.
void SV_SetBrushModel(GameEntity *entity, const char *name) {
    if (!name)
        Com_RaiseError(SEVERITY_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*')
        Com_RaiseError(SEVERITY_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
    // The number goes through the collision model's range check, so "*999" is its drop error.
    ClipHandle model = svCollision.InlineModel(std::atoi(name + 1));
    // For a brush model this field holds the collision handle, not an index into the model
    // configstrings; isBrushModel tells the two apart.
    entity->netState.modelindex = model;
    svCollision.InlineModelBounds(model, entity->boundsMin, entity->boundsMax);
    entity->isBrushModel = 1;
    // -1 sets every bit, so an entity that named no contents matches any nonzero content mask.
    // Contents already chosen are kept.
    if (entity->contents == 0)
        entity->contents = -1;
    // The bounds have just changed, so the entity's place in the world has to be worked out again.
    SV_RelinkEntity(entity);
}

// Names starting with '*' go to SV_SetBrushModel. Other names only get a model index; bounds and
// linking are left alone on that path.
void PF_setmodel(GameEntity *entity, const char *name) {
    if (!name)
        Com_RaiseError(SEVERITY_DROP, "PF_setmodel: NULL");
    if (name[0] == '*') {
        SV_SetBrushModel(entity, name);
        return;
    }
    int index = SV_FindIndex_Model(name);
    entity->netState.modelindex = index;
    entity->isBrushModel = 0;
    // The result is not used: if a TIKI fails to register, the entity keeps its index and model
    // queries on it answer as for a model that is not a TIKI.
    CacheTikiFor(index, name);
}

void PF_CenterPrintToClient(GameEntity *entity, const char *format, ...) {
    // Client entities have the lowest numbers, so the entity number is also the client's slot. A
    // null entity becomes -1 and is ignored like any entity that is not a client.
    int n = entity ? entity->netState.number : -1;
    if (n < 0 || n >= SV_MaxClients())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Only a notice for developers: the copy below cuts the text to what the client record holds,
    // so 300 characters become 255.
    if (std::strlen(text) > 256)
        Com_DevPrint("Centerprint text exceeds buffer size\n");
    K_strncpyz(svs.clients[n].centerPrint, text, sizeof(svs.clients[n].centerPrint));
}

void PF_LocationPrintToClient(GameEntity *entity, int x, int y, const char *format, ...) {
    int n = entity ? entity->netState.number : -1;
    if (n < 0 || n >= SV_MaxClients())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (std::strlen(text) > 256)
        Com_DevPrint("Locationprint text exceeds buffer size\n");
    // The record has room for one location print, so a later one replaces the text and position of
    // an earlier one.
    ClientRecord *client = &svs.clients[n];
    K_strncpyz(client->locationPrint, text, sizeof(client->locationPrint));
    client->locationX = x;
    client->locationY = y;
    client->locationPending = true;
}

namespace {
// A broadcast as the console shows it: on one line, each newline written as a backslash and n,
// at most 1021 characters.
const char *BroadcastText(const char *text) {
    // Shared by all calls and overwritten by the next, which is fine because SV_Printable passes
    // the text on in a buffer of its own.
    static char shown[1022];
    int n = 0;
    for (const char *c = text; *c && n < static_cast<int>(sizeof(shown)) - 1; ++c) {
        if (*c == '\n') {
            // A newline needs two places and is never split: with n at 1020 only one place is left
            // before the terminator, so the text ends there.
            if (n + 2 > static_cast<int>(sizeof(shown)) - 1)
                break;
            shown[n++] = '\\';
            shown[n++] = 'n';
        } else {
            shown[n++] = *c;
        }
    }
    shown[n] = 0;
    // Newlines are already spelled out here, so SV_Printable does not turn them into its hex form;
    // other control characters still are.
    return SV_Printable(shown);
}

}  // namespace

void SV_ShowBroadcast(const char *text) {
    // Only commands that begin with "print" are shown, so other broadcasts do not fill the
    // console. The pointer test covers a call made before the variable exists.
    if (com_dedicated && com_dedicated->integer && SV_MaxClients() > 0 && std::strncmp(text, "print", 5) == 0)
        Com_Print("broadcast: %s\n", BroadcastText(text));
}

namespace {

// Each active client gets its own copy. A client whose queue already holds MAX_QUEUED_SOUNDS
// entries misses this one, while the others still get it.
void QueueSound(const SnapSound &sound) {
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->state == CS_ACTIVE && client->soundCount < MAX_QUEUED_SOUNDS)
            client->sounds[client->soundCount++] = sound;
    }
}
}  // namespace

void SV_BroadcastSound(const vec_t *origin, int entityNum, int channel, const char *soundName, float volume,
                       float minDist) {
    // Zeroed first, so a sound without an origin carries 0 0 0 and stop stays 0.
    SnapSound sound{};
    if (origin)
        Vec_Copy(origin, sound.origin);
    sound.entityNum = entityNum;
    sound.channel = channel;
    sound.soundIndex = SV_FindIndex_Sound(soundName);
    sound.volume = volume;
    sound.minDist = minDist;
    QueueSound(sound);
}

// Uses the same queue as starting a sound, so a stop keeps its place behind a start queued before
// it, and is dropped like one when the queue is full.
void SV_BroadcastStopSound(int entityNum, int channel) {
    SnapSound sound{};
    sound.entityNum = entityNum;
    sound.channel = channel;
    sound.stop = 1;
    QueueSound(sound);
}

// Formats the command once, cutting it at 1023 characters, then queues it for one client or, with
// clientNum -1, for every client that is at least primed. Other numbers outside the client array
// are ignored.
void SV_SendCommandFromGame(int clientNum, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (clientNum == -1) {
        SV_ShowBroadcast(text);
        for (int i = 0; i < SV_MaxClients(); ++i)
            if (svs.clients[i].state >= CS_PRIMED)
                SV_SendServerCommand(&svs.clients[i], "%s", text);
        return;
    }
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        return;
    // The finished text is passed on through "%s", so percent signs from player names or chat are
    // not formatted a second time.
    if (svs.clients[clientNum].state >= CS_PRIMED)
        SV_SendServerCommand(&svs.clients[clientNum], "%s", text);
}
