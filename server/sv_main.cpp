// Server start, level spawn and stop; configstrings, index ranges and userinfo.
#include "server/sv_local.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/repeated_lines.h"
#include "core/files/files.h"
#include "core/text/info_string.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sound.h"
#include "core/text/shared_string.h"
#include "core/text/text_parse.h"
#include "core/console/zone.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ServerLevel sv;
ServerStatic svs;
char svCurrentMap[64];
char svRestartMap[64];
char svLoadedMap[64];
char svSaveName[64] = "current";

ConsoleVar *sv_fps;
ConsoleVar *sv_timeout;
ConsoleVar *sv_zombietime;
ConsoleVar *sv_maxclients;
ConsoleVar *sv_maxRate;
ConsoleVar *sv_killserver;
ConsoleVar *sv_mapname;
ConsoleVar *sv_gametype;

namespace {

int clientCount = 0;  // size of svs.clients
// Refused configstrings of the level being loaded: a module that fills a range with long names
// is told once and at every tenfold, not once per name.
RepeatedLines longConfigstrings;

void ClearLevel() { std::memset(&sv, 0, sizeof(sv)); }

void RegisterVariables() {
    Cvar_Get("dmflags", "0", CVF_SERVERINFO);
    Cvar_Get("fraglimit", "20", CVF_SERVERINFO);
    Cvar_Get("timelimit", "0", CVF_SERVERINFO);
    sv_gametype = Cvar_Get("g_gametype", "0", CVF_SERVERINFO | CVF_LATCHED);
    Cvar_Get("sv_keywords", "", CVF_SERVERINFO);
    Cvar_Get("protocol", "1", CVF_SERVERINFO | CVF_READONLY);
    sv_mapname = Cvar_Get("mapname", "nomap", CVF_SERVERINFO | CVF_READONLY);
    Cvar_Get("sv_privateClients", "0", CVF_SERVERINFO);
    Cvar_Get("sv_hostname", "noname", CVF_SAVED | CVF_SERVERINFO);
    sv_maxclients = Cvar_Get("sv_maxclients", "1", CVF_SERVERINFO | CVF_LATCHED);
    sv_maxRate = Cvar_Get("sv_maxRate", "0", CVF_SAVED | CVF_SERVERINFO);
    Cvar_Get("sv_floodProtect", "1", CVF_SAVED | CVF_SERVERINFO);
    Cvar_Get("cheats", "1", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_serverid", "0", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("sv_pure", "0", CVF_SYSTEMINFO);
    Cvar_Get("sv_paks", "", CVF_SYSTEMINFO | CVF_READONLY);
    Cvar_Get("rconPassword", "", CVF_SCRATCH);
    Cvar_Get("sv_privatePassword", "", CVF_SCRATCH);
    sv_fps = Cvar_Get("sv_fps", "20", CVF_SCRATCH);
    sv_timeout = Cvar_Get("sv_timeout", "120", CVF_SCRATCH);
    sv_zombietime = Cvar_Get("sv_zombietime", "2", CVF_SCRATCH);
    Cvar_Get("nextmap", "", CVF_SCRATCH);
    Cvar_Get("sv_allowdownload", "1", 0);
    // No master is named by default: an operator who wants the server listed sets one.
    Cvar_Get("sv_master1", "", 0);
    for (int i = 2; i <= 5; ++i)
        Cvar_Get(Com_Format("sv_master%i", i), "", CVF_SAVED);
    Cvar_Get("sv_reconnectlimit", "3", 0);
    Cvar_Get("sv_padPackets", "0", 0);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    Cvar_Get("sv_mapChecksum", "", CVF_READONLY);
}

void SetSnapshotRingSize() {
    bool dedicated = com_dedicated && com_dedicated->integer;
    int window = clientCount * (dedicated ? 2048 : 256);
    SV_SetSnapshotRingWindow(window < SNAPSHOT_ENTITY_LIMIT ? SNAPSHOT_ENTITY_LIMIT : window);
}

void FreeConfigstrings() {
    for (char *&text : sv.configTexts) {
        if (text)
            Z_Free(text);
        text = nullptr;
    }
}

// Offers every connected client to the module again; fullReload sends the gamestate again
// (CS_CONNECTED), a restart puts them straight back into the game.
void ReconnectClients(bool fullReload) {
    for (int i = 0; i < clientCount; ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->state < CS_CONNECTED)
            continue;
        if (fullReload && client->address.type == ADDR_BOT && sv_gametype->integer == 2) {
            SV_DropClient(client, "");
            continue;
        }
        const char *refusal = SV_CallGame(&GameExports::ClientConnect, i, 0);
        SV_CheckGameError();
        if (refusal) {
            SV_DropClient(client, refusal);
            continue;
        }
        if (fullReload) {
            // No gamestate of this level was sent yet: the client's next packet, which names the
            // old level, brings it even when no message reached it since its last gamestate. The
            // module was loaded again: its entity array may have moved.
            client->state = CS_CONNECTED;
            client->gamestateMessage = -1;
            client->gentity = SV_GameEntityAt(i);
            continue;
        }
        client->state = CS_ACTIVE;
        client->gentity = SV_GameEntityAt(i);
        // As on entering the game: a loaded game puts the server time back, and a snapshot due
        // time left from before would hold snapshots back for as long as was played since the save.
        client->nextSnapshotTime = sv_maxclients->integer == 1 ? svs.time + 500 : svs.time;
        // The last move was made on the level before, at a time a loaded game or a restart put
        // back: the player enters at the level's own time, or every move until the clock caught
        // up again would be older than this one and dropped (the player frozen).
        client->lastMove.time = svs.time;
        SV_CallGame(&GameExports::ClientBegin, client->gentity, &client->lastMove);
        SV_CheckGameError();
    }
}

// [SECTION] the steps of a level start, in the order SV_StartLevel runs them

// Unpauses, remembers the text for restarts and "nextmap", and keeps the map name (the text up
// to its first '$') as the current map; answers the map name.
void TakeLevelText(const char *text, char (&mapName)[64]) {
    if (Cvar_FloatValue("paused") != 0)
        Cvar_Set2("paused", "0", true);
    K_strncpyz(svRestartMap, text, sizeof(svRestartMap));
    Cvar_Set2("nextmap", Com_Format("map %s", text), true);
    K_strncpyz(mapName, text, sizeof(mapName));
    if (char *dollar = std::strchr(mapName, '$'))
        *dollar = 0;
    K_strncpyz(svCurrentMap, mapName, sizeof(svCurrentMap));
}

// Whether the level needs a full reload (anything but a restart or a load of the level already
// loaded), starting the server on its first level and resizing its client array when
// sv_maxclients changed; a first start is never a restart.
bool DecideFullReload(const char *text, const char *mapName, bool loadGame, bool &restart) {
    bool fullReload = !(gameExports && K_strcasecmp(mapName, svLoadedMap) == 0 && (restart || loadGame));
    Com_Print("------ Server Initialization ------\n");
    Com_Print("Server: %s\n", text);
    if (!svs.initialized) {
        fullReload = true;
        SV_Startup();
        restart = false;
    } else if (sv_maxclients->modified) {
        int before = clientCount;
        SV_ResizeClientArray();
        // The snapshot ring and the module's arrays were sized by the last full reload.
        if (clientCount != before)
            fullReload = true;
    }
    return fullReload;
}

// Tells the client a level is loading; a full reload loads the game module again into a cleared
// level with empty configstrings, and the snapshot ring marks the level's start.
void ClearForLevel(const char *mapName, bool fullReload) {
    K_strncpyz(svLoadedMap, mapName, sizeof(svLoadedMap));
    clientSeam.BeginMapLoad(fullReload ? 1 : 0);
    if (!fullReload)
        return;
    SV_UnloadGameModule();
    FreeConfigstrings();
    Z_FreeStatic();
    SV_LoadGameModule();
    SV_ReserveSnapshotRing();
    // The module announced its arrays while it started; they outlive the cleared level.
    GameEntity *entities = sv.moduleEntities;
    int count = sv.moduleEntityCount, entitySize = sv.moduleEntitySize, clientSize = sv.moduleClientSize;
    void *moduleClients = sv.moduleClients;
    ClearLevel();
    SV_SetGameEntityArrays(entities, count, entitySize, moduleClients, clientSize);
    for (char *&cs : sv.configTexts)
        cs = Com_DupString("");
}

// The loaded game module cleans up its level; without one, one is loaded.
void CleanUpOrLoadModule() {
    if (gameExports) {
        SV_CallGame(&GameExports::Cleanup);
        SV_CheckGameError();
    } else {
        SV_LoadGameModule();
    }
}

// A full reload loads the map's collision model; either way the level gets a new id, its portals
// closed, its world sectors and alias usage anew, and the state SERVER_LOADING.
void LoadLevelWorld(const char *text, const char *mapName, bool fullReload, bool loadGame, bool restart) {
    if (fullReload) {
        SV_ClearTikiCache();
        int checksum = svCollision.LoadMap(Com_Format("maps/%s.bsp", mapName), 0);
        Cvar_Set2("sv_mapChecksum", Com_Format("%i", checksum), true);
        Cvar_Set2("mapname", text, true);
        sv.levelId = sv.previousLevelId = comFrameTime;
    } else {
        sv.previousLevelId = sv.levelId;
        sv.levelId = comFrameTime;
    }
    Cvar_Set2("sv_serverid", Com_Format("%i", sv.levelId), true);
    svs.levelToggleBit ^= SNAP_LEVEL_TOGGLE;
    svCollision.ClearAreaPortals();
    if (!loadGame)
        SV_SetConfigstring(CFG_LOADED_SAVE, "none");
    SV_BuildWorldSectors();
    svTiki.ResetAliasUsage();
    sv.state = SERVER_LOADING;
    if (restart)
        sv.levelRestart = true;
}

// A saved game's level file replaces the spawn; answers whether it did (one that cannot be read
// falls back to the spawn).
bool ReadSavedLevel(bool loadGame, bool fullReload) {
    if (!loadGame)
        return false;
    if (!fullReload)
        sv.levelRestart = true;
    bool fromSave = SV_ArchiveLevelFile(true);
    if (!fromSave)
        sv.levelRestart = false;
    return fromSave;
}

// The map's entities from its own text, the player's state from the persistent file, and three
// frames of 100 ms to settle them.
void SpawnLevel() {
    svs.time = 0;
    SV_CallGame(&GameExports::SpawnEntities, sv_mapname->string, svCollision.EntityText(), 0);
    SV_CheckGameError();
    SV_ArchivePersistantFile(true);
    sv_gametype->modified = 0;
    for (int i = 0; i < 3; ++i) {
        SV_CallGame(&GameExports::RunFrame, svs.time, 100);
        SV_CheckGameError();
        svs.time += 100;
    }
}

// The level runs: after a full reload with baselines, the clients offered a new gamestate and the
// info configstrings rebuilt; otherwise the clients go straight back into the game.
void StartRunning(bool fullReload) {
    if (fullReload) {
        SV_BuildBaselines();
        ReconnectClients(true);
        Cvar_Set2("sv_paks", Cvar_FloatValue("sv_pure") != 0 ? FS_PackChecksumList() : "", true);
        char systemInfo[1024];
        K_strncpyz(systemInfo, Cvar_BuildInfoString(CVF_SYSTEMINFO), sizeof(systemInfo));
        SV_SetConfigstring(CFG_SYSTEMINFO, systemInfo);
        SV_SetConfigstring(CFG_SERVERINFO, Cvar_BuildInfoString(CVF_SERVERINFO));
        cvarChangedFlags &= ~(CVF_SYSTEMINFO | CVF_SERVERINFO);
        sv.state = SERVER_RUNNING;
        svs.heartbeatDue = -9999999;
    } else {
        sv.levelRestart = false;
        sv.state = SERVER_RUNNING;
        ReconnectClients(false);
    }
}

void FinishLevelStart() {
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
    EmptyFunction();
    Com_Print("-----------------------------------\n");
}

void StartLevelSteps(const char *text, bool loadGame, bool restart) {
    longConfigstrings.Forget();
    char mapName[64];
    TakeLevelText(text, mapName);
    bool fullReload = DecideFullReload(text, mapName, loadGame, restart);
    ClearForLevel(mapName, fullReload);
    CleanUpOrLoadModule();
    LoadLevelWorld(text, mapName, fullReload, loadGame, restart);
    if (!ReadSavedLevel(loadGame, fullReload))
        SpawnLevel();
    StartRunning(fullReload);
    FinishLevelStart();
}

}  // namespace

int SV_MaxClients() { return clientCount; }

void SV_InitServer() {
    SV_AddOperatorCommands();
    RegisterVariables();
    K_strncpyz(svSaveName, "current", sizeof(svSaveName));
    SV_CompletePendingSaves();
}

void SV_ClampMaxClients(int minimum) {
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    sv_maxclients->modified = 0;
    if (sv_maxclients->integer < minimum)
        Cvar_Set2("sv_maxclients", Com_Format("%i", minimum), true);
    else if (sv_maxclients->integer > MAX_CLIENTS)
        Cvar_Set2("sv_maxclients", Com_Format("%i", MAX_CLIENTS), true);
    sv_maxclients->modified = 0;
}

void SV_Startup() {
    if (svs.initialized)
        Com_RaiseError(SEVERITY_FATAL, "SV_Startup: svs.initialized");
    SV_ClampMaxClients(1);
    clientCount = sv_maxclients->integer;
    svs.clients = static_cast<ClientRecord *>(Z_AllocZeroed(clientCount * static_cast<int>(sizeof(ClientRecord))));
    SV_SetSnapshotRingWindow(clientCount * 2048);
    svs.initialized = true;
    Cvar_Set2("sv_running", "1", true);
}

void SV_ResizeClientArray() {
    int highest = -1;
    for (int i = 0; i < clientCount; ++i)
        if (svs.clients[i].state >= CS_CONNECTED)
            highest = i;
    // Never below one slot, as at the first level start: a server of none refuses everyone.
    SV_ClampMaxClients(highest + 1 > 1 ? highest + 1 : 1);
    int count = sv_maxclients->integer;
    if (count == clientCount)
        return;
    auto *clients = static_cast<ClientRecord *>(Z_AllocZeroed(count * static_cast<int>(sizeof(ClientRecord))));
    for (int i = 0; i < clientCount && i < count; ++i)
        if (svs.clients[i].state >= CS_CONNECTED)
            clients[i] = svs.clients[i];
    Z_Free(svs.clients);
    svs.clients = clients;
    clientCount = count;
    SetSnapshotRingSize();
}

void SV_BuildBaselines() {
    for (int i = 1; i < sv.moduleEntityCount && i < MAX_GENTITIES; ++i) {
        GameEntity *entity = SV_GameEntityAt(i);
        ServerEntity *sent = &sv.entities[i];
        if (entity->active && entity->inWorld) {
            sent->baseline = entity->netState;
            sent->baseline.number = i;
        } else {
            sent->baseline.number = -1;
        }
    }
}

void SV_DropClient(ClientRecord *client, const char *reason) { SV_RemoveClient(client, reason ? reason : ""); }

void SV_StartLevel(const char *text, bool loadGame, bool restart) { StartLevelSteps(text, loadGame, restart); }

void SV_StopServer(const char *message) {
    if (!com_svRunning || !com_svRunning->integer)
        return;
    Com_Print("----- Server Shutdown -----\n");
    if (Com_InError() && svs.clients) {
        // The level failed: its snapshots cannot be built any more, but its remote players are
        // told at once instead of waiting in a frozen game for their timeout.
        for (int i = 0; i < clientCount; ++i)
            SV_TellLevelFailed(&svs.clients[i], message);
    } else if (svs.clients) {
        // Every connection hears it, one still waiting for its gamestate too, and twice over: one
        // lost datagram must not leave a remote client on a level that no longer exists.
        for (int i = 0; i < clientCount; ++i) {
            ClientRecord *client = &svs.clients[i];
            if (client->state >= CS_CONNECTED) {
                SV_SendServerCommand(client, "print \"%s\"", message);
                SV_SendServerCommand(client, "disconnect");
            }
        }
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < clientCount; ++i)
                if (svs.clients[i].state >= CS_CONNECTED) {
                    svs.clients[i].nextSnapshotTime = 0;
                    SV_SendSnapshotToClient(&svs.clients[i]);
                }
    }
    SV_FinalHeartbeats();
    SV_UnloadGameModule();
    FreeConfigstrings();
    ClearLevel();
    SV_ClearWorldSectors();
    if (svs.clients)
        Z_Free(svs.clients);
    SV_ReleaseSnapshotRing();
    svs = ServerStatic{};
    clientCount = 0;
    svLoadedMap[0] = 0;
    Cvar_Set2("sv_running", "0", true);
    Com_Print("---------------------------\n");
}

void SV_SetConfigstring(int index, const char *text) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!text)
        text = "";
    if (!sv.configTexts[index] || std::strcmp(sv.configTexts[index], text) == 0)
        return;
    // Every configstring must fit a reliable "cs" command and all of them the client's gamestate.
    int length = static_cast<int>(std::strlen(text));
    int old = static_cast<int>(std::strlen(sv.configTexts[index]));
    if (length > 1000 || SV_ConfigstringTotal() - (old ? old + 1 : 0) + (length ? length + 1 : 0) > GAMESTATE_TEXT_LIMIT) {
        if (int count = longConfigstrings.Count("configstring"); count == 1)
            Com_Print("WARNING: configstring %i is too long, not changed\n", index);
        else if (count)
            Com_Print("WARNING: configstring %i is too long, not changed (%i times)\n", index, count);
        return;
    }
    Z_Free(sv.configTexts[index]);
    sv.configTexts[index] = Com_DupString(text);
    if (sv.state == SERVER_RUNNING || sv.levelRestart) {
        for (int i = 0; i < clientCount; ++i)
            if (svs.clients[i].state >= CS_PRIMED)
                SV_SendServerCommand(&svs.clients[i], "cs %i \"%s\"\n", index, text);
    }
}

const char *SV_GetConfigstring(int index) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_GetConfigstring: bad index %i\n", index);
    return sv.configTexts[index] ? sv.configTexts[index] : "";
}

int SV_FindIndex(const char *name, int start, int max, bool create) {
    if (!name || !name[0])
        return 0;
    if (start < 0 || start >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_FindIndex: bad start index %i\n", start);
    if (max < 0 || max >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_FindIndex: bad max index %i\n", max);
    int i = 1;
    for (; i < max && start + i < MAX_CONFIGSTRINGS; ++i) {
        const char *text = sv.configTexts[start + i];
        if (!text || !text[0])
            break;
        if (K_strcasecmp(text, name) == 0)
            return i;
    }
    if (!create)
        return 0;
    if (i >= max || start + i >= MAX_CONFIGSTRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_FindIndex: overflow");
    SV_SetConfigstring(start + i, name);
    return i;
}

int SV_FindIndex_Model(const char *name) { return SV_FindIndex(name, CFG_MODELS, MAX_MODELS, true); }
int SV_FindIndex_Sound(const char *name) { return SV_FindIndex(name, CFG_SOUNDS, MAX_SOUNDS, true); }
int SV_FindIndex_Extra(const char *name) { return SV_FindIndex(name, CFG_EXTRA_NAMES, MAX_EXTRA_NAMES, true); }
int SV_FindIndex_Item(const char *name) { return SV_FindIndex(name, CFG_ITEMS, MAX_ITEMS, true); }

void SV_SetConfigstring_Game(int n, const char *text) {
    // The game range is 736..895; an index outside it would write another range.
    if (n < 0 || n >= MAX_GAME_STRINGS)
        Com_RaiseError(SEVERITY_DROP, "SV_SetConfigstring: bad index %i\n", CFG_GAME + n);
    SV_SetConfigstring(CFG_GAME + n, text);
}

void SV_SetUserinfo(int clientNum, const char *text) {
    if (clientNum < 0 || clientNum >= clientCount)
        Com_RaiseError(SEVERITY_DROP, "SV_SetUserinfo: bad index %i\n", clientNum);
    if (!text)
        text = "";
    ClientRecord *client = &svs.clients[clientNum];
    K_strncpyz(client->userinfo, text, sizeof(client->userinfo));
    K_strncpyz(client->name, Info_ValueForKey(text, "name"), sizeof(client->name));
}

void SV_GetUserinfo(int clientNum, char *buffer, int size) {
    if (size <= 0)
        Com_RaiseError(SEVERITY_DROP, "SV_GetUserinfo: bufferSize == %i", size);
    if (clientNum < 0 || clientNum >= clientCount)
        Com_RaiseError(SEVERITY_DROP, "SV_GetUserinfo: bad index %i\n", clientNum);
    K_strncpyz(buffer, svs.clients[clientNum].userinfo, size);
}

void SV_SendServerCommand(ClientRecord *client, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The reliable ring; a client that cannot keep up is dropped once its ring overflows.
    if (client->reliableSequence - client->reliableAcknowledge >= MAX_RELIABLE_COMMANDS) {
        client->reliableAcknowledge = client->reliableSequence;
        SV_DropClient(client, "Server command overflow");
        return;
    }
    client->reliableSequence++;
    K_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], text,
               sizeof(client->reliableCommands[0]));
}

void SV_InstallSeam() {
    serverSeam.InitServer = SV_InitServer;
    serverSeam.Tick = SV_Tick;
    serverSeam.StopServer = SV_StopServer;
    serverSeam.GameConsoleCommand = SV_GameConsoleCommand;
    serverSeam.ReadPackets = SV_ReadPackets;
}
