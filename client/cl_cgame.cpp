// The client-game module: loading and unloading, the 124-slot import table, the module's calls
// into the client (game state, snapshots with their entities ordered after their parents, parse
// entities, move commands, reliable server commands and their filter) and the calls the client
// makes into the module.
#include "client/cl_local.h"

#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/zone.h"
#include "core/files/files.h"
#include "core/files/lipsync.h"
#include "core/seams/seam_sys.h"
#include "core/text/msec_clock.h"
#include "platform/win32/sys_modules.h"
#include "sound/miles/miles_public.h"
#include "sound/snd_public.h"
#include "tiki/tiki_alias.h"
#include "tiki/tiki_public.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Null while no module is loaded. CL_InitCGame sets it only after the library has loaded,
// CL_UnloadCGame clears it before Shutdown runs, and the calls into the module below test it
// first.
ClientGameExports *cge = nullptr;

// [SECTION] the client's links

namespace {

constexpr ClientLinksSeam kClientLinksSeamDefaults = {
    .ExchangeRendererApi = R_ExchangeApi,
    .LoadCGame = Sys_GetClientGameAPI,
    .UnloadCGame = Sys_UnloadingClientGame,
    .QueueKeyText = Cbuf_AddText,
    .StartMasterFade = S_StartMasterFade,
};

}  // namespace

// Loading, closing and the master fade are called through this copy, so a replaced member takes
// effect at the next call; the constant table above stays intact for the reset.
ClientLinksSeam clientLinksSeam = kClientLinksSeamDefaults;

void ClientLinksSeam_Reset() { clientLinksSeam = kClientLinksSeamDefaults; }

namespace {

// Calls into the module that are still on the stack. An error raised inside one of them runs
// the client's error hooks, which unload the module, before the exception has left the module's
// frames; the library is closed only once the outermost call has unwound.
int moduleCallDepth = 0;
// Set by CL_UnloadCGame and cleared by CL_FinishModuleCall, so one request closes the library
// once.
bool libraryUnloadPending = false;

// Must surround each call through the export table. If drawing raises an error, the depth is 1;
// the unload it triggers calls Shutdown at depth 2 and returns to 1, so the library stays open.
// Unwinding the draw call then brings the depth to 0, and this destructor closes it.
struct ModuleCall {
    ModuleCall() { ++moduleCallDepth; }
    ~ModuleCall() {
        if (--moduleCallDepth == 0)
            CL_FinishModuleCall();
    }
};

// The tag ties each block to the module: whatever it has not freed itself goes when CL_UnloadCGame
// frees the whole tag.
void *CGameAlloc(int size) { return Z_TagMalloc(size, ZONE_CGAME); }
void FreeMemory(void *block) { Z_Free(block); }
int CurrentTime() { return sysSeam.ClockMsec(); }
void AddModuleCommand(const char *name) { Cmd_AddCommand(name, nullptr); }
int ReadFile(const char *name, void **buffer) { return FS_ReadFile(name, buffer, false); }

// The checksum is required by the call but not used here. The visibility data is handed over after
// the load, since it belongs to the new map, and only to a running renderer.
void LoadCollisionMap(const char *name) {
    int checksum = 0;
    CM_LoadMap(name, 1, &checksum);
    if (cls.rendererRunning)
        cls.re.SetWorldVisibility(CM_GetVisData());
}

void CopyGameState(GameState *out) { std::memcpy(out, &cl.gameState, sizeof(GameState)); }
void CopyDriverInfo(GLDriverInfo *out) { std::memcpy(out, &cls.driverInfo, sizeof(GLDriverInfo)); }

// These are the newest values CL_GetSnapshot accepts: a number ahead of this one raises an error
// there.
void LatestSnapshotNumber(int *number, int *serverTime) {
    *number = cl.snap.messageNum;
    *serverTime = cl.snap.serverTime;
}

int LatestMoveCommandNumber() { return cl.cmdNumber; }

void CM_TraceBoxSlot(TraceResult *result, const float *start, const float *end, const float *mins,
                     const float *maxs, int model, int contentMask, int capsule) {
    CM_TraceBox(result, start, end, mins, maxs, model, contentMask, capsule);
}

void UI_BeginRegistrationSlot() { uiClientSeam.BeginRegistration(); }
void SendClientCommand(const char *text) { CL_QueueReliableCommand(text); }
int AnimCount(int tiki) { return TIKI_AnimCount(tiki); }
const char *AnimNameForNum(int tiki, int anim) { return TIKI_Anim_NameForNum(tiki, anim); }
int AnimIndexOfName(int tiki, const char *name) { return TIKI_Anim_IndexOfName(tiki, name); }
int AnimNumFrames(int tiki, int anim) { return TIKI_Anim_NumFrames(tiki, anim); }
float AnimTime(int tiki, int anim) { return TIKI_Anim_Time(tiki, anim); }
// Gives the slot a function that can be called, where the cleared table would leave a null
// pointer.
void SwipeEndEmpty() {}

// The cast drops the signature, so the compiler does not check slots filled this way. A change to
// such a function's parameters has to be matched by hand in the module's declaration; slots
// assigned directly fail to compile instead.
template <typename F>
CgPassThrough Pass(F f) {
    return reinterpret_cast<CgPassThrough>(f);
}

void CL_InitCGameImport(ClientGameImports *t, ClientGameExports **exports) {
    *exports = clientLinksSeam.LoadCGame();
    // Raised before the table is filled and before cge is assigned, so a failed load leaves no
    // half-made module behind.
    if (!*exports)
        Com_RaiseError(SEVERITY_FATAL, "CL_InitCGameImport failed");
    // A slot without an assignment below stays null rather than holding stack garbage.
    std::memset(t, 0, sizeof(*t));
    t->Print = Com_Print;
    t->DevPrint = Com_DevPrint;
    t->DebugOutput = Com_DebugOutput;
    t->Malloc = CGameAlloc;
    t->Free = FreeMemory;
    t->RaiseError = Com_RaiseError;
    t->CurrentTime = CurrentTime;
    t->CvarGet = Cvar_Get;
    t->CvarSetForced = Cvar_SetForced;
    t->ArgCount = Cmd_ArgCount;
    t->ArgAt = Cmd_ArgAt;
    t->JoinedArgs = Cmd_JoinedArgs;
    t->AddCommand = AddModuleCommand;
    t->ReadFile = ReadFile;
    t->FreeFile = FS_FreeFile;
    t->WriteFile = FS_WriteFile;
    t->WriteTextFile = FS_WriteTextFile;
    t->AddCommandText = Cbuf_AddText;
    t->RefreshLoadingScreen = CL_RefreshLoadingScreen;
    t->SendClientCommand = SendClientCommand;
    t->LoadCollisionMap = LoadCollisionMap;
    t->CM_InlineModel = Pass(CM_InlineModel);
    t->CM_CountInlineModels = Pass(CM_CountInlineModels);
    t->CM_ContentsAtPoint = Pass(CM_ContentsAtPoint);
    t->CM_ContentsAtPointTransformed = Pass(CM_ContentsAtPointTransformed);
    t->CM_TraceBox = CM_TraceBoxSlot;
    t->CM_TraceBoxTransformed = Pass(CM_TraceBoxTransformed);
    t->CM_BoxModelForBounds = Pass(CM_BoxModelForBounds);
    t->CM_DecalFragments = Pass(CM_DecalFragments);
    t->S_StartSound = S_MILES_StartSound;
    t->S_PlayLocalAlias = S_PlayLocalAlias;
    t->S_StopEntitySound = S_StopEntitySound;
    t->S_ResetLoopingSounds = S_ResetLoopingSounds;
    t->S_AddLoopingSound = S_AddLoopingSound;
    t->S_SetListener = S_SetListener;
    t->S_RegistrationBegin = S_RegistrationBegin;
    t->S_RegisterSfx = S_RegisterSfx;
    t->S_RegistrationEnd = S_RegistrationEnd;
    t->S_UpdateEntityPosition = S_UpdateEntityPosition;
    t->S_SetReverb = S_SetReverb;
    t->S_SetLoopVolumeScale = S_SetLoopVolumeScale;
    t->MUSIC_SetSoundtrack = MUSIC_SetSoundtrack;
    t->MUSIC_SetMood = MUSIC_SetMood;
    t->MUSIC_FadeVolume = MUSIC_FadeVolume;
    t->Lip_GetValue = Pass(Lip_GetValue);
    t->Lip_GetAmplitudes = Pass(Lip_GetAmplitudes);
    t->GetCameraLook = Pass(CL_GetCameraLook);
    t->UI_BeginRegistration = UI_BeginRegistrationSlot;
    // The renderer's function pointers are copied by value. The renderer must have filled its
    // table before this point, and a later change to cls.re does not reach a module that already
    // has its imports.
    const RendererExports &re = cls.re;
    t->RE_FinishRegistration = re.FinishRegistration;
    t->RE_ResetScene = re.ResetScene;
    t->RE_RenderScene = re.RenderScene;
    t->RE_LoadWorldMap = re.LoadWorldMap;
    t->RE_RegisterModel = re.RegisterModel;
    t->RE_RegisterSkin = re.RegisterSkin;
    t->RE_RegisterShaderMipped = re.RegisterShaderMipped;
    t->RE_RegisterShaderUnmipped = re.RegisterShaderUnmipped;
    t->RE_AddRefEntityToScene = re.AddRefEntityToScene;
    t->RE_AddSpriteToScene = re.AddSpriteToScene;
    t->RE_AddDynamicLightToScene = Pass(re.AddDynamicLightToScene);
    t->RE_AddPolygonToScene = Pass(re.AddPolygonToScene);
    t->RE_SetDrawColor = re.SetDrawColor;
    t->RE_DrawPicStretched = re.DrawPicStretched;
    t->RE_GetSceneEntity = Pass(re.GetSceneEntity);
    t->RE_ModelBoundingBox = re.ModelBoundingBox;
    t->RE_ModelBoundingRadius = re.ModelBoundingRadius;
    t->RE_SampleNoise = Pass(re.SampleNoise);
    t->R_DebugLine = Pass(re.DebugLine);
    t->RE_SwipeBegin = Pass(re.SwipeBegin);
    t->RE_SwipeAddPoint = Pass(re.SwipeAddPoint);
    t->RE_SwipeEnd = SwipeEndEmpty;
    t->RE_ShaderImageWidth = re.ShaderImageWidth;
    t->RE_ShaderImageHeight = re.ShaderImageHeight;
    t->RE_FillRectBlended = re.FillRectBlended;
    t->CopyGameState = CopyGameState;
    t->GetSnapshot = CL_GetSnapshot;
    t->LatestSnapshotNumber = LatestSnapshotNumber;
    t->CopyDriverInfo = CopyDriverInfo;
    t->GetParseEntityState = CL_GetParseEntityState;
    t->LatestMoveCommandNumber = LatestMoveCommandNumber;
    t->GetUserCmd = CL_GetUserCmd;
    t->GetServerCommand = CL_GetServerCommand;
    t->Alias_Add = Alias_GlobalAdd;
    t->Alias_PickWeighted = Alias_GlobalPickWeighted;
    t->Alias_Print = Alias_GlobalPrint;
    t->Alias_Empty = Alias_GlobalEmpty;
    t->RE_GetModelTiki = re.GetModelTiki;
    t->TIKI_AnimCount = AnimCount;
    t->TIKI_SurfaceCount = Pass(TIKI_SurfaceCount);
    t->TIKI_TagCount = Pass(TIKI_TagCount);
    t->TIKI_InitCommands_Client = Pass(TIKI_InitCommands_Client);
    t->TIKI_ScaledBounds = Pass(TIKI_ScaledBounds);
    t->RE_ReloadTikiModels = re.ReloadTikiModels;
    t->TIKI_DefForHandle = Pass(TIKI_DefForHandle);
    t->TIKI_Anim_NameForNum = AnimNameForNum;
    t->TIKI_Anim_IndexOfName = AnimIndexOfName;
    t->TIKI_Anim_PickWeighted = Pass(TIKI_Anim_PickWeighted);
    t->TIKI_Anim_NumFrames = AnimNumFrames;
    t->TIKI_Anim_Time = AnimTime;
    t->TIKI_Anim_Delta = Pass(TIKI_Anim_Delta);
    t->TIKI_Anim_Flags = Pass(TIKI_Anim_Flags);
    t->TIKI_Anim_CrossblendTime = Pass(TIKI_Anim_CrossblendTime);
    t->TIKI_Anim_HasClientCommands = Pass(TIKI_Anim_HasClientCommands);
    t->TIKI_Frame_Commands_Client = Pass(TIKI_Frame_Commands_Client);
    t->TIKI_Frame_Delta = Pass(TIKI_Frame_Delta);
    t->TIKI_Frame_Time = Pass(TIKI_Frame_Time);
    t->TIKI_Frame_Bounds = Pass(TIKI_Frame_Bounds);
    t->TIKI_Frame_Radius = Pass(TIKI_Frame_Radius);
    t->TIKI_Surface_IndexOfName = Pass(TIKI_Surface_IndexOfName);
    t->TIKI_Surface_NumToName = Pass(TIKI_Surface_NumToName);
    t->TIKI_Surface_DamageMultiplier = Pass(TIKI_Surface_DamageMultiplier);
    t->TIKI_Surface_NumSkins = Pass(TIKI_Surface_NumSkins);
    t->TIKI_Tag_NameToNum = Pass(TIKI_Tag_NameToNum);
    t->TIKI_Tag_NumToName = Pass(TIKI_Tag_NumToName);
    t->TIKI_Tag_Orientation = Pass(TIKI_Tag_Orientation);
    t->TIKI_Tag_OrientationForName = Pass(TIKI_Tag_OrientationForName);
    t->TIKI_Tag_LerpOrientation = Pass(TIKI_Tag_LerpOrientation);
    t->TIKI_ModelAliasAdd = Pass(TIKI_ModelAliasAdd);
    t->TIKI_ModelAliasPickWeighted = Pass(TIKI_ModelAliasPickWeighted);
    t->TIKI_ModelAliasPrint = Pass(TIKI_ModelAliasPrint);
    t->TIKI_ModelAliasEmpty = Pass(TIKI_ModelAliasEmpty);
    t->TIKI_ModelAliasPickUnused = Pass(TIKI_ModelAliasPickUnused);
    // Set before Init has run, so during Init the module already counts as loaded.
    cls.cgameLoaded = true;
}

}  // namespace

// Reached from the guard's destructor and from CL_UnloadCGame. Whichever comes last, the end of
// the outermost call or the request, does the closing.
void CL_FinishModuleCall() {
    if (moduleCallDepth == 0 && libraryUnloadPending) {
        // Cleared first, so that coming back here during the close finds nothing left to do.
        libraryUnloadPending = false;
        clientLinksSeam.UnloadCGame();
    }
}

void CL_InitCGame() {
    int start = sysSeam.ClockMsec();
    S_RegistrationBegin();
    // The old module has to be gone before the new one is loaded: this call clears cge and
    // cgameLoaded and frees every block under the module's tag, which would otherwise hit the new
    // module.
    CL_UnloadCGame();
    // The table lives on this stack frame, so its address is good only until this function
    // returns; a module that calls the client later needs its own copy from Init.
    ClientGameImports imports;
    ClientGameExports *exports = nullptr;
    CL_InitCGameImport(&imports, &exports);
    cge = exports;
    cls.state = CA_LOADING_WORLD;
    {
        // The inner scope ends the guard right after Init, so an unload requested during it is
        // completed before the state moves on.
        ModuleCall call;
        cge->Init(&imports, clc.serverMessageSequence, clc.serverCommandSequence);
    }
    cls.state = CA_AWAITING_SNAPSHOT;
    // The milliseconds are scaled to seconds: 2340 prints as 2.34.
    Com_Print("CL_InitCGame: %5.2f seconds\n", Msec_Since(sysSeam.ClockMsec(), start) * 0.001);
}

// May be called with no module loaded: Shutdown is then skipped, but the library close and the
// freeing of the tag still run.
void CL_UnloadCGame() {
    cls.cgameLoaded = false;
    if (cge) {
        ClientGameExports *exports = cge;
        // Cleared before Shutdown, so an error raised inside it that leads back here does not call
        // Shutdown a second time.
        cge = nullptr;
        ModuleCall call;
        exports->Shutdown();
    }
    // With no module call on the stack the next line closes the library at once; otherwise the
    // close waits for the outermost guard.
    libraryUnloadPending = true;
    CL_FinishModuleCall();
    // Comes after Shutdown, which may still use these blocks.
    Z_FreeTagBlocks(ZONE_CGAME);
}

int CL_CGameConsoleCommand() {
    if (!cge)
        return 0;
    ModuleCall call;
    // The result is taken before the guard is destroyed, so a waiting library close cannot happen
    // until the module has returned.
    return cge->ConsoleCommand();
}

void CL_DrawCGameFrame(int stereoFrame) {
    if (!cge)
        return;
    ModuleCall call;
    cge->DrawActiveFrame(cl.serverTime, stereoFrame, clc.demoPlaying ? 1 : 0);
}

void CL_CGameVideoModeChanged() {
    if (!cge)
        return;
    ModuleCall call;
    cge->VideoModeChanged();
}

void CL_CGameDraw2D() {
    if (!cge)
        return;
    ModuleCall call;
    cge->Draw2D();
}

namespace {

// Entity records are copied through the C library's copy: an inline string move of 488 bytes
// costs several times as much on some processors.
using CopyFn = void *(*)(void *, const void *, size_t);
// A volatile pointer must be read again at each call, which keeps the compiler from recognising
// memcpy and expanding it inline.
CopyFn volatile copyRecord = std::memcpy;

inline void CopyEntity(EntityNetState *to, const EntityNetState &from) { copyRecord(to, &from, sizeof(EntityNetState)); }

// The module's numbers name slots of rings whose counters step round the int range (message and
// command sequences from the server or a demo, the parse entity counter, the move command
// number): a number lies behind its counter by the steps the counter took since it, when those are
// fewer than 2^31, and ahead of it otherwise.
int StepsBehind(int number, int counter) { return CL_CounterDistance(number, counter); }

// Whether a ring of `size` slots still holds the number `behind` steps behind a counter that
// started at 0 with the level: until the counter has stepped past INT_MAX, the numbers below 0
// were never written.
bool RingHolds(int behind, int counter, int size) {
    // With the counter at 1, a number 3 steps behind is -2, never written: 3 <= 1 fails. Once the
    // counter has wrapped to a negative value, it reads as at least 2^31 unsigned, and only the
    // ring size limits the answer.
    return behind >= 0 && behind < size && static_cast<uint32_t>(behind) <= static_cast<uint32_t>(counter);
}

}  // namespace

// Returns 1 with the snapshot filled in, or 0 when it can't be had; each 0 is returned before
// anything is written to out. A number ahead of the newest is an error rather than a 0.
int CL_GetSnapshot(int number, ClientGameSnapshot *out) {
    int behind = StepsBehind(number, cl.snap.messageNum);
    if (behind < 0)
        Com_RaiseError(SEVERITY_DROP, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
    if (behind >= PACKET_BACKUP)
        return 0;
    // The slot holds the number's snapshot only if that one was received (the sequence is the
    // server's: it need not start at 0).
    const ClientSnapshot *snap = &cl.snapshots[number & PACKET_MASK];
    if (!snap->valid || snap->messageNum != number)
        return 0;
    // The XOR leaves the bits that differ, and only the server count bit matters: a snapshot from
    // the other side of its change is refused, while other flag differences pass.
    if ((snap->snapFlags ^ cl.snap.snapFlags) & SNAPFLAG_SERVERCOUNT)
        return 0;
    // The first entity is the snapshot's oldest, so if the ring still holds it, the ones after it
    // are held too.
    if (CL_CounterDistance(snap->parseEntitiesNum, cl.parseEntitiesNum) >= MAX_PARSE_ENTITIES)
        return 0;

    out->snapFlags = snap->snapFlags;
    out->ping = snap->ping;
    out->serverTime = snap->serverTime;
    std::memcpy(out->areamask, snap->areamask, sizeof(out->areamask));
    out->ps = snap->ps;
    out->serverCommandSequence = snap->serverCommandNum;
    // The whole sound array is copied, but only the first numSounds entries have meaning.
    out->numSounds = snap->soundCount;
    std::memcpy(out->sounds, snap->sounds, sizeof(out->sounds));

    int count = snap->numEntities;
    // The limit protects the output array and both waiting lists. The cut takes entities from the
    // end, so a child whose parent lay there ends up among those without one.
    if (count > CG_MAX_ENTITIES_IN_SNAPSHOT) {
        Com_DevPrint("CL_GetSnapshot: truncated %i entities to %i\n", count, CG_MAX_ENTITIES_IN_SNAPSHOT);
        count = CG_MAX_ENTITIES_IN_SNAPSHOT;
    }
    // Marks by entity number: placed ones may be parents of later ones. The entities that wait
    // for their parent are kept as a list of indices that shrinks with every pass.
    bool placed[MAX_GENTITIES] = {};
    int waitingList[CG_MAX_ENTITIES_IN_SNAPSHOT];
    int waitingParent[CG_MAX_ENTITIES_IN_SNAPSHOT];  // kept beside the index: the passes touch no record
    int waiting = 0;
    int delivered = 0;
    const int first = snap->parseEntitiesNum;
    // The index steps round the int range with the counter, and the mask, which needs a
    // power-of-two ring, turns even a negative number into a valid slot.
    auto entityAt = [&](int i) -> const EntityNetState & {
        return cl.parseEntities[CL_CounterAdd(first, i) & (MAX_PARSE_ENTITIES - 1)];
    };
    // A parent number outside the entity range other than "none" can never be placed, so the
    // child counts as one whose parent is absent.
    auto parentPlaced = [&](int parent) { return parent >= 0 && parent < ENTITYNUM_NONE && placed[parent]; };
    // Take entity 5 with parent 7, then 7 with none, then 9 with parent 5. This loop delivers 7
    // and leaves 5 and 9 waiting; the first pass below delivers 5 and, as it is now marked, 9 too.
    // The output order is 7, 5, 9.
    for (int i = 0; i < count; ++i) {
        const EntityNetState &ent = entityAt(i);
        if (ent.parent == ENTITYNUM_NONE || parentPlaced(ent.parent)) {
            CopyEntity(&out->entities[delivered++], ent);
            // The mask keeps an out-of-range entity number from writing outside the marks.
            placed[ent.number & (MAX_GENTITIES - 1)] = true;
        } else {
            waitingList[waiting] = i;
            waitingParent[waiting++] = ent.parent;
        }
    }
    // A chain listed deepest child first gains just one level per pass, so eight passes settle
    // eight levels below a parent placed above. The bound also ends the search when parents form a
    // loop or are absent.
    for (int pass = 0; pass < 8 && waiting > 0; ++pass) {
        int still = 0;
        for (int w = 0; w < waiting; ++w) {
            if (parentPlaced(waitingParent[w])) {
                const EntityNetState &ent = entityAt(waitingList[w]);
                CopyEntity(&out->entities[delivered++], ent);
                placed[ent.number & (MAX_GENTITIES - 1)] = true;
            } else {
                // The list is packed in place: still never exceeds w, so no unread entry is
                // overwritten and the order is kept.
                waitingParent[still] = waitingParent[w];
                waitingList[still++] = waitingList[w];
            }
        }
        waiting = still;
    }
    // Entities still waiting are reported and left out of the output, so numEntities may be
    // smaller than the snapshot's own count.
    if (waiting > 0) {
        Com_DevPrint("CL_GetSnapshot: Not all children could find their parents.\n");
        for (int w = 0; w < waiting; ++w) {
            const EntityNetState &ent = entityAt(waitingList[w]);
            // The index comes from entity data, so it is checked against both ends of the model
            // range before a string is looked up.
            int index = CFG_CLIENT_MODELS + ent.modelindex;
            const char *model = index >= CFG_CLIENT_MODELS && index < MAX_CONFIGSTRINGS ? CL_ConfigString(index) : "";
            Com_DevPrint("CL_GetSnapshot: entity %d with parent %d and model '%s' at %.2f %.2f %.2f, could not "
                         "find parent.\n",
                         ent.number, ent.parent, model, ent.origin[0], ent.origin[1], ent.origin[2]);
        }
    }
    out->numEntities = delivered;
    return 1;
}

int CL_GetParseEntityState(int index, EntityNetState *out) {
    // The counter is one past the newest entity.
    int behind = StepsBehind(index, cl.parseEntitiesNum);
    // With the counter at 10, index 9 is one step behind and the newest; index 10 is 0 steps
    // behind, a slot not filled yet, and raises the error.
    if (behind <= 0)
        Com_RaiseError(SEVERITY_DROP, "CL_GetParseEntityState: %i >= %i", index, cl.parseEntitiesNum);
    if (!RingHolds(behind, cl.parseEntitiesNum, MAX_PARSE_ENTITIES))
        return 0;
    *out = cl.parseEntities[index & (MAX_PARSE_ENTITIES - 1)];
    return 1;
}

int CL_GetUserCmd(int number, MoveCommand *out) {
    // The command number is the newest command's.
    int behind = StepsBehind(number, cl.cmdNumber);
    // Unlike the parse entity counter, this one names an existing entry, so 0 steps behind is a
    // valid request.
    if (behind < 0)
        Com_RaiseError(SEVERITY_DROP, "CL_GetUserCmd: %i >= %i", number, cl.cmdNumber);
    if (!RingHolds(behind, cl.cmdNumber, CMD_BACKUP))
        return 0;
    *out = cl.cmds[number & CMD_MASK];
    return 1;
}

namespace {

// Reads the words split by CL_GetServerCommand, so it must run before anything splits another
// line. Text that is not a number gives 0, which passes the check and starts a fade of no length.
void FadeSound() {
    float msec = static_cast<float>(std::atof(Cmd_ArgAt(1)));
    // A negative or non-finite time would leave the master volume in a fade that never ends.
    if (!std::isfinite(msec) || msec < 0)
        return;
    clientLinksSeam.StartMasterFade(msec);
}

}  // namespace

// Returns 1 to leave the command to the module, whose words are then still split for ArgCount and
// ArgAt, and 0 when the client has dealt with it or it does not apply.
int CL_GetServerCommand(int number) {
    int behind = StepsBehind(number, clc.serverCommandSequence);
    // The ring holds the newest MAX_RELIABLE commands. An older slot has been reused, and
    // returning its text would run a different command under this number.
    if (behind >= MAX_RELIABLE)
        Com_RaiseError(SEVERITY_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    if (behind < 0)
        Com_RaiseError(SEVERITY_DROP, "CL_GetServerCommand: requested a command not received");
    const char *text = clc.serverCommands[number & (MAX_RELIABLE - 1)];
    ConsoleVar *developer = Cvar_Lookup("developer");
    if (developer && developer->integer == 2)
        Com_DevPrint("serverCommand: %i : %s\n", number, text);
    Cmd_SplitArgs(text);
    const char *cmd = Cmd_ArgAt(0);
    // Only noted here: no return follows, so the module still receives the print.
    if (std::strcmp(cmd, "print") == 0)
        CL_NoteServerPrint(Cmd_ArgAt(1));
    if (std::strcmp(cmd, "disconnect") == 0) {
        CL_NoteServerDisconnect();
        Com_RaiseError(SEVERITY_DISCONNECT, "Server disconnected\n");
    }
    if (std::strcmp(cmd, "cs") == 0) {
        CL_ApplyConfigStringChange();
        // Applying the change may have split other text, so the command is split again for the
        // module to read its own words.
        Cmd_SplitArgs(text);
        return 1;
    }
    if (std::strcmp(cmd, "fadesound") == 0) {
        FadeSound();
        return 0;
    }
    if (std::strcmp(cmd, "updatemenus") == 0) {
        uiClientSeam.RefreshMenus();
        return 0;
    }
    if (std::strcmp(cmd, "restart") == 0) {
        // Only the contents are cleared; cl.cmdNumber stays, so CL_GetUserCmd keeps accepting the
        // same numbers but yields zeroed commands.
        std::memset(cl.cmds, 0, sizeof(cl.cmds));
        return 1;
    }
    if (std::strcmp(cmd, "clientLevelShot") == 0) {
        if (!CL_LocalServerRunning())
            return 0;
        // Queued rather than run here, so the screenshot comes after the module has been handed
        // this command.
        Cbuf_AddText("wait ; wait ; wait ; wait ; screenshot levelshot\n");
        return 1;
    }
    return 1;
}
