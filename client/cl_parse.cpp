// Server messages: the game state, the system info, configuration string changes, reliable
// server commands, snapshots with their entity merge walk, the two screen texts, and the
// client's time kept from the snapshots.
#include "client/cl_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_sys.h"
#include "core/text/info_string.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/wire/delta.h"
#include "sound/snd_public.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *SVC_NAMES[] = {
    "svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline",
    "svc_serverCommand", "svc_download", "svc_snapshot", "svc_centerprint", "svc_locprint",
};
constexpr int SVC_COUNT = static_cast<int>(sizeof(SVC_NAMES) / sizeof(SVC_NAMES[0]));
// The largest server time a snapshot may carry: a server restarts its clock before 0x70000001,
// and a little room is left for the frame that crosses it.
constexpr int MAX_SNAPSHOT_TIME = 0x70000000 + 0x10000;

int ShowNet() { return cl_shownet ? cl_shownet->integer : 0; }

void ShowNet(BitMessage *msg, const char *text) {
    if (ShowNet() >= 2)
        Com_Print("%3i:%s\n", msg->readCount - 1, text);
}

// Variables a server may never set through the system info, whatever flags they carry: they
// choose code the client loads, where it reads and writes files, what it runs, or are secrets.
constexpr const char *PROTECTED_VARS[] = {
    "cgamedll", "gamedll", "fs_game", "fs_basepath", "fs_cdpath", "fs_homepath", "activeAction",
    "nextdemo", "password", "rconPassword", "rconpassword", "rcon_password", "sv_password",
};

// A full variable table is a fatal error, so a server may create new variables only while
// this many entries stay free for the engine itself.
constexpr int CVAR_RESERVE = 128;

int CvarCount() {
    int n = 0;
    for (ConsoleVar *var = Cvar_ListHead(); var; var = var->next)
        ++n;
    return n;
}

bool SystemInfoMaySet(const char *key, int *count) {
    for (const char *name : PROTECTED_VARS)
        if (K_strcasecmp(key, name) == 0)
            return false;
    ConsoleVar *var = Cvar_Lookup(key);
    if (var)
        return (var->flags & CVF_SYSTEMINFO) != 0;
    if (!Cvar_IsValidName(key) || *count >= MAX_CVARS - CVAR_RESERVE)
        return false;
    ++*count;
    return true;
}

void AddConfigString(GameState *gs, int index, const char *text) {
    int length = static_cast<int>(std::strlen(text));
    if (gs->dataCount + length + 1 > MAX_GAMESTATE_CHARS)
        Com_RaiseError(SEVERITY_DROP, "MAX_GAMESTATE_CHARS exceeded");
    gs->stringOffsets[index] = gs->dataCount;
    std::memcpy(gs->stringData + gs->dataCount, text, length + 1);
    gs->dataCount += length + 1;
}

void ParseServerCommand(BitMessage *msg) {
    int sequence = MSG_ReadInt32(msg);
    const char *text = MSG_ReadText(msg);
    // Sequences step round the int range: one not after the newest is known already.
    if (CL_CounterDistance(clc.serverCommandSequence, sequence) <= 0)
        return;
    clc.serverCommandSequence = sequence;
    K_strncpyz(clc.serverCommands[sequence & (MAX_RELIABLE - 1)], text, RELIABLE_TEXT);
    if (cls.state == CA_AWAITING_GAMESTATE && !clc.demoPlaying)
        CL_RunCommandBeforeTheGame(text);
}

// Entity records are copied through the C library's copy: an inline string move of 488 bytes
// costs several times as much on some processors.
using CopyFn = void *(*)(void *, const void *, size_t);
CopyFn volatile copyRecord = std::memcpy;

// Each state is read or copied straight into the next ring slot; the slot is kept (the counter
// moves on) unless the state came back removed.
void ParsePacketEntities(BitMessage *msg, const ClientSnapshot *oldframe, ClientSnapshot *newframe) {
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;
    int oldIndex = 0;
    const EntityNetState *oldstate = nullptr;
    int oldnum = 99999;
    auto nextOld = [&]() {
        if (!oldframe || oldIndex >= oldframe->numEntities) {
            oldnum = 99999;
            oldstate = nullptr;
            return;
        }
        oldstate = &cl.parseEntities[CL_CounterAdd(oldframe->parseEntitiesNum, oldIndex) & (MAX_PARSE_ENTITIES - 1)];
        oldnum = oldstate->number;
    };
    auto slot = []() { return &cl.parseEntities[cl.parseEntitiesNum & (MAX_PARSE_ENTITIES - 1)]; };
    auto commit = [&](const EntityNetState *state) {
        if (state->number == ENTITYNUM_NONE)
            return;
        cl.parseEntitiesNum = CL_CounterAdd(cl.parseEntitiesNum, 1);
        newframe->numEntities++;
    };
    auto copyOld = [&]() {
        EntityNetState *to = slot();
        if (to != oldstate)
            copyRecord(to, oldstate, sizeof(EntityNetState));
        commit(to);
        ++oldIndex;
        nextOld();
    };
    nextOld();
    for (;;) {
        int newnum = MSG_TakeBits(msg, GENTITYNUM_BITS);
        if (MSG_ReadOverflowed(msg) || msg->readCount > msg->curSize)
            Com_RaiseError(SEVERITY_DROP, "CL_ParsePacketEntities: end of message");
        if (newnum == ENTITYNUM_NONE)
            break;
        while (oldnum < newnum) {
            if (ShowNet() == 3)
                Com_Print("%3i:  unchanged: %i\n", msg->readCount, oldnum);
            copyOld();
        }
        EntityNetState *to = slot();
        if (oldnum == newnum) {
            if (ShowNet() == 3)
                Com_Print("%3i:  delta: %i\n", msg->readCount, newnum);
            if (to == oldstate) {
                EntityNetState from = *oldstate;
                MSG_ParseDeltaEntity(msg, &from, to, newnum);
            } else {
                MSG_ParseDeltaEntity(msg, oldstate, to, newnum);
            }
            ++oldIndex;
            nextOld();
        } else {
            if (ShowNet() == 3)
                Com_Print("%3i:  baseline: %i\n", msg->readCount, newnum);
            MSG_ParseDeltaEntity(msg, &cl.baselines[newnum], to, newnum);
        }
        commit(to);
    }
    while (oldnum != 99999) {
        if (ShowNet() == 3)
            Com_Print("%3i:  unchanged: %i\n", msg->readCount, oldnum);
        copyOld();
    }
}

int SoundsHeld(const ClientSnapshot *snap) {
    return snap->soundCount >= 0 && snap->soundCount <= MAX_SNAP_SOUNDS ? snap->soundCount
                                                                       : MAX_SNAP_SOUNDS;
}

// Every snapshot record keeps its sound entries past its count zero: the records start zeroed
// and are filled only by the parse below and by whole copies. A copy therefore moves the entries
// in use and clears only those the destination held beyond them.
void CopySnapshot(ClientSnapshot *to, const ClientSnapshot *from) {
    int held = SoundsHeld(to);
    int count = SoundsHeld(from);
    copyRecord(to, from, offsetof(ClientSnapshot, sounds));
    std::memcpy(to->sounds, from->sounds, sizeof(SnapSound) * count);
    if (held > count)
        std::memset(static_cast<void *>(to->sounds + count), 0, sizeof(SnapSound) * (held - count));
}

// The parse's record as if zeroed: the player state is left alone, as the player delta reader
// writes all of it before anything reads it.
void ClearForParse(ClientSnapshot *snap) {
    int held = SoundsHeld(snap);
    std::memset(static_cast<void *>(snap), 0, offsetof(ClientSnapshot, ps));
    snap->numEntities = 0;
    snap->parseEntitiesNum = 0;
    snap->serverCommandNum = 0;
    snap->soundCount = 0;
    std::memset(static_cast<void *>(snap->sounds), 0, sizeof(SnapSound) * held);
}

void ParseSnapshot(BitMessage *msg) {
    // Outside the window of commands sent, an acknowledge would make the packets resend
    // commands from slots that were reused, or none at all: such a value is ignored.
    int acknowledge = MSG_ReadInt32(msg);
    if (acknowledge <= clc.reliableSequence && acknowledge >= clc.reliableSequence - MAX_RELIABLE)
        clc.reliableAcknowledge = acknowledge;
    const int serverTime = MSG_ReadInt32(msg);
    // Every later step subtracts times from this one: a server restarts before its clock comes
    // near the top of the range, so a time below zero or past it is a hostile or damaged message.
    if (serverTime < 0 || serverTime > MAX_SNAPSHOT_TIME)
        Com_RaiseError(SEVERITY_DROP, "CL_ParseSnapshot: server time %i out of range", serverTime);
    const int timeResidual = MSG_ReadUInt8(msg);
    const int messageNum = clc.serverMessageSequence;
    int deltaNum = MSG_ReadUInt8(msg);
    const int deltaFrom = deltaNum ? CL_CounterAdd(messageNum, -deltaNum) : -1;
    const int snapFlags = MSG_ReadUInt8(msg);

    const ClientSnapshot *old = nullptr;
    bool valid = false;
    if (deltaNum == 0) {
        valid = true;
        clc.demoWaiting = false;
    } else {
        old = &cl.snapshots[deltaFrom & PACKET_MASK];
        if (!old->valid)
            Com_Print("Delta from invalid frame (not supposed to happen!).\n");
        else if (old->messageNum != deltaFrom)
            Com_Print("Delta frame too old.\n");
        else if (CL_CounterDistance(old->parseEntitiesNum, cl.parseEntitiesNum) > MAX_PARSE_ENTITIES - 128)
            Com_Print("Delta parseEntitiesNum too old.\n");
        else
            valid = true;
    }

    // A snapshot that will be kept is parsed straight into its slot of the ring, unless that slot
    // is the one it is delta'd from; any other is parsed into a record of its own and dropped.
    // The slot counts as valid only once the parse is done.
    static ClientSnapshot scratch;
    ClientSnapshot *slot = &cl.snapshots[messageNum & PACKET_MASK];
    ClientSnapshot &newSnap = valid && slot != old ? *slot : scratch;
    ClearForParse(&newSnap);
    newSnap.serverCommandNum = clc.serverCommandSequence;
    newSnap.serverTime = serverTime;
    newSnap.timeResidual = timeResidual;
    newSnap.messageNum = messageNum;
    newSnap.deltaNum = deltaFrom;
    newSnap.snapFlags = snapFlags;

    int areaBytes = MSG_ReadUInt8(msg);
    if (areaBytes > AREAMASK_BYTES)
        Com_RaiseError(SEVERITY_DROP, "CL_ParseSnapshot: Invalid size %d for areamask", areaBytes);
    if (areaBytes > 0)
        MSG_ReadBytes(msg, newSnap.areamask, areaBytes);

    ShowNet(msg, "playerstate");
    MSG_ParsePlayerStateDelta(msg, old ? &old->ps : nullptr, &newSnap.ps);
    ShowNet(msg, "packet entities");
    ParsePacketEntities(msg, old, &newSnap);
    MSG_ParseSnapSounds(msg, newSnap.sounds, &newSnap.soundCount);

    if (!valid)
        return;
    newSnap.valid = 1;

    // The kept snapshots skipped since the current one: none when the new one does not come after
    // it, at most the ring less the new one's slot.
    int64_t gap = CL_CounterDistance(cl.snap.messageNum, messageNum);
    int skipped = static_cast<int>(std::clamp<int64_t>(gap - 1, 0, PACKET_BACKUP - 1));
    for (int back = skipped; back > 0; --back)
        cl.snapshots[CL_CounterAdd(messageNum, -back) & PACKET_MASK].valid = 0;

    // The newest packet first. Many snapshots (nearly all in demo playback, where no packet was
    // sent) match none, which one plain pass over the records tells; while no packet was kept
    // since the clear, every record is zero, and only a command time of 0 matches them.
    int ping = 999;
    const int commandTime = newSnap.ps.commandTime;
    bool anyMatch = false;
    if (!cl.outPacketsStored)
        anyMatch = commandTime == 0;
    else
        for (const OutPacket &packet : cl.outPackets)
            anyMatch |= packet.serverTime == commandTime;
    for (int i = 0; anyMatch && i < PACKET_BACKUP; ++i) {
        int packetNum = (clc.netchan.nextToSend - 1 - i) & PACKET_MASK;
        if (commandTime == cl.outPackets[packetNum].serverTime) {
            ping = static_cast<int>(Msec_Since(cls.realTime, cl.outPackets[packetNum].realTime));
            break;
        }
    }
    newSnap.ping = ping;
    CopySnapshot(&cl.snap, &newSnap);
    if (&newSnap != slot)
        CopySnapshot(slot, &newSnap);
    if (ShowNet() == 3)
        Com_Print("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    cl.newSnapshots = true;
}

}  // namespace

const char *CL_ConfigString(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "CL_ConfigString: bad index: %i", index);
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

void CL_ApplySystemInfo() {
    const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CFG_CLIENT_SYSTEMINFO];
    cl.serverId = std::atoi(Info_ValueForKey(info, "sv_serverid"));
    if (clc.demoPlaying)
        return;
    if (std::atoi(Info_ValueForKey(info, "cheats")) == 0)
        Cvar_ResetCheatVars();
    FS_SetPurePaks(Info_ValueForKey(info, "sv_paks"));
    const char *cursor = info;
    char key[1024];
    char value[1024];
    int count = CvarCount();
    for (;;) {
        Info_ReadPair(&cursor, key, value);
        if (!key[0])
            break;
        if (!SystemInfoMaySet(key, &count)) {
            Com_DevPrint("system info: %s is not the server's to set\n", key);
            continue;
        }
        // A variable the system info made keeps following it at later levels.
        Cvar_Get(key, "", CVF_SYSTEMINFO);
        Cvar_SetForced(key, value);
    }
}

void CL_ParseGamestate(BitMessage *msg) {
    uiClientSeam.CloseConsole();
    // A level of a server elsewhere (connect typed at the main menu) takes the screen as the
    // local server's map load does: the loading screen, and no menu left over the game.
    if (!clc.demoPlaying && !NET_IsLoopback(clc.serverAddress)) {
        uiClientSeam.BeginLoading();
        uiClientSeam.ClearMenus(1);
    }
    if (cls.cgameLoaded)
        CL_ReleaseLevel();
    CL_ClearClientState();
    clc.serverCommandSequence = MSG_ReadInt32(msg);
    cl.gameState.dataCount = 1;
    for (;;) {
        int cmd = MSG_ReadUInt8(msg);
        if (cmd <= 0)
            break;
        if (cmd == svc_configstring) {
            int index = MSG_ReadInt16(msg);
            if (index < 0 || index >= MAX_CONFIGSTRINGS)
                Com_RaiseError(SEVERITY_DROP, "configstring > MAX_CONFIGSTRINGS");
            const char *text = MSG_ReadText(msg);
            AddConfigString(&cl.gameState, index, text);
        } else if (cmd == svc_baseline) {
            int number = MSG_TakeBits(msg, GENTITYNUM_BITS);
            if (number < 0 || number >= MAX_GENTITIES)
                Com_RaiseError(SEVERITY_DROP, "Baseline number out of range: %i", number);
            EntityNetState base;
            MSG_InitEntityNetState(&base);
            MSG_ParseDeltaEntity(msg, &base, &cl.baselines[number], number);
            if (number >= cl.baselinesEnd)
                cl.baselinesEnd = number + 1;
        } else {
            Com_RaiseError(SEVERITY_DROP, "CL_ParseGamestate: bad command byte");
        }
    }
    CL_ApplySystemInfo();
    cls.state = CA_LOADING_WORLD;
    CL_StartSubsystems();
    Cvar_SetForced("paused", "0");
}

void CL_ApplyConfigStringChange() {
    int index = std::atoi(Cmd_ArgAt(1));
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "configstring > MAX_CONFIGSTRINGS");
    const char *text = Cmd_ArgAt(2);
    const char *old = cl.gameState.stringData + cl.gameState.stringOffsets[index];
    if (std::strcmp(old, text) == 0)
        return;
    static GameState previous;
    previous = cl.gameState;
    std::memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
        const char *s = i == index ? text : previous.stringData + previous.stringOffsets[i];
        if (!s[0])
            continue;
        AddConfigString(&cl.gameState, i, s);
    }
    if (index == CFG_CLIENT_SYSTEMINFO)
        CL_ApplySystemInfo();
}

void CL_ParseServerMessage(BitMessage *msg) {
    if (ShowNet() == 1)
        Com_Print("%i ", msg->curSize);
    else if (ShowNet() >= 2)
        Com_Print("------------------\n");
    while (msg->readCount <= msg->curSize) {
        int cmd = MSG_ReadUInt8(msg);
        if (cmd == -1) {
            ShowNet(msg, "END OF MESSAGE");
            return;
        }
        if (ShowNet() >= 2) {
            if (cmd >= SVC_COUNT)
                Com_Print("%3i:BAD CMD %i\n", msg->readCount - 1, cmd);
            else
                ShowNet(msg, SVC_NAMES[cmd]);
        }
        switch (cmd) {
        case svc_nop:
            break;
        case svc_serverCommand:
            ParseServerCommand(msg);
            break;
        case svc_gamestate:
            CL_ParseGamestate(msg);
            break;
        case svc_snapshot:
            ParseSnapshot(msg);
            break;
        case svc_centerprint:
            uiClientSeam.CenterPrint(MSG_ReadText(msg), 1.0f);
            break;
        case svc_locprint: {
            int x = MSG_ReadInt16(msg);
            int y = MSG_ReadInt16(msg);
            uiClientSeam.LocationPrint(x, y, MSG_ReadText(msg), 1.0f);
            break;
        }
        default:
            Com_RaiseError(SEVERITY_DROP, "CL_ParseServerMessage: Illegible server message\n");
        }
    }
    Com_RaiseError(SEVERITY_DROP, "CL_ParseServerMessage: read past end of server message");
}

// [SECTION] client time

namespace {

void MapRestart() {
    S_HaltAllSounds(0);
    uiClientSeam.EndLoading();
    uiClientSeam.StopSoundFade();
    cl.viewangles[0] = cl.viewangles[1] = cl.viewangles[2] = 0;
}

void TuneServerTimeDelta() {
    cl.newSnapshots = false;
    if (clc.demoPlaying)
        return;
    // The delta is server time less real time, taken as the clocks wrap: the real time may have
    // passed its wrap, the server time never does.
    int newDelta = Msec_Diff(cl.snap.serverTime, cls.realTime);
    int64_t deltaDelta = Msec_Diff(newDelta, cl.serverTimeDelta);
    if (deltaDelta < 0)
        deltaDelta = -deltaDelta;
    bool show = cl_showTimeDelta && cl_showTimeDelta->integer;
    if (deltaDelta > 500) {
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show)
            Com_Print("<RESET> ");
    } else if (deltaDelta > 100) {
        cl.serverTimeDelta = Msec_Add(cl.serverTimeDelta, Msec_Diff(newDelta, cl.serverTimeDelta) >> 1);
        if (show)
            Com_Print("<FAST> ");
    } else if (cl.extrapolatedSnapshot) {
        cl.extrapolatedSnapshot = false;
        cl.serverTimeDelta = Msec_Add(cl.serverTimeDelta, -2);
    } else {
        cl.serverTimeDelta = Msec_Add(cl.serverTimeDelta, 1);
    }
    if (show)
        Com_Print("%i ", cl.serverTimeDelta);
}

void OnFirstSnapshot() {
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE)
        return;
    cls.state = CA_IN_GAME;
    uiClientSeam.EndLoading();
    cl.serverTimeDelta = Msec_Diff(cl.snap.serverTime, cls.realTime);
    cl.oldServerTime = cl.snap.serverTime;
    cl.timedemoBase = cl.snap.serverTime;
    if (activeAction && activeAction->string[0]) {
        Cbuf_AddText(activeAction->string);
        Cvar_SetForced("activeAction", "");
    }
    uiClientSeam.FocusGameView();
}

}  // namespace

void CL_SetCGameTime() {
    if (cls.state != CA_AWAITING_SNAPSHOT && cls.state != CA_IN_GAME)
        return;
    if (cls.state == CA_AWAITING_SNAPSHOT) {
        CL_DemoAwaitingSnapshotFrame();
        if (cl.newSnapshots) {
            cl.newSnapshots = false;
            OnFirstSnapshot();
        }
        if (cls.state != CA_IN_GAME)
            return;
    }
    if (!cl.snap.valid)
        Com_RaiseError(SEVERITY_DROP, "CL_SetCGameTime: !cl.snap.valid");
    // The paused local server's clock stands still, and the client's with it: the offset follows
    // the real time, or the first frame after the pause would leap ahead by the pause's length
    // (ending every sound started before the leap) until the next snapshot set it back.
    if (CL_LocalServerPaused()) {
        cl.serverTimeDelta = Msec_Add(cl.serverTimeDelta, -cls.frameTime);
        return;
    }
    if ((cl.snap.snapFlags ^ clLastFrameSnapFlags) & SNAPFLAG_SERVERCOUNT) {
        MapRestart();
    } else if (cl.snap.serverTime < cl.oldFrameServerTime) {
        Com_RaiseError(SEVERITY_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    }
    clLastFrameSnapFlags = cl.snap.snapFlags;
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!(clc.demoPlaying && cl_freezeDemo && cl_freezeDemo->integer)) {
        int nudge = cl_timeNudge ? cl_timeNudge->integer : 0;
        cl.serverTime = Msec_Add(Msec_Add(cls.realTime, cl.serverTimeDelta), -nudge);
        if (cl.serverTime < cl.oldServerTime)
            cl.serverTime = cl.oldServerTime;
        cl.oldServerTime = cl.serverTime;
        if (Msec_Add(cls.realTime, cl.serverTimeDelta) >= cl.snap.serverTime - 5)
            cl.extrapolatedSnapshot = true;
    }
    if (cl.newSnapshots)
        TuneServerTimeDelta();
    CL_DemoInGameFrame();
}
