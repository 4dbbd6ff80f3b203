// The server's own state and the routines its files share: the level (ServerLevel), what lives
// from the first level start to shutdown (ServerStatic), client records, world sectors and the
// game-module wrappers. Other folders use server/server.h.
#pragma once

#include "abi/net_state.h"
#include "abi/sv_game_api.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/wire/net_address.h"
#include "core/wire/netchan.h"
#include "server/server.h"
#include "server/sv_collision.h"
#include "server/sv_tiki.h"

constexpr int CFG_SERVERINFO = 0;
constexpr int CFG_SYSTEMINFO = 1;
constexpr int CFG_SAVE_COMMENT = 2;
constexpr int CFG_LOADED_SAVE = 8;
constexpr int CFG_MODELS = 32;
constexpr int MAX_MODELS = 384;
constexpr int CFG_SOUNDS = 416;
constexpr int MAX_SOUNDS = 256;
constexpr int CFG_EXTRA_NAMES = 672;
constexpr int MAX_EXTRA_NAMES = 64;
constexpr int CFG_GAME = 736;
constexpr int MAX_GAME_STRINGS = 160;
constexpr int CFG_ITEMS = 896;
constexpr int MAX_ITEMS = 64;

constexpr int MAX_CLIENTS = 128;
constexpr int PACKET_BACKUP = 32;
constexpr int MAX_RELIABLE_COMMANDS = 64;
constexpr int MAX_QUEUED_SOUNDS = 32;
constexpr int SNAPSHOT_ENTITY_LIMIT = 1024;
// Past this the snapshot ring's running index is moved back (a frame adds far less than the
// distance left to INT_MAX: 128 clients x 1024 entities x a few messages).
constexpr int SNAPSHOT_RING_REBASE = 1 << 30;
constexpr int MAX_ENTITY_CLUSTERS = 16;
constexpr int MAX_TOTAL_ENT_LEAFS = 128;
constexpr int SECTOR_TREE_DEPTH = 4;
constexpr int SECTOR_NODES = 64;
constexpr int TIME_WRAP_MSEC = 0x70000001;
// A client's move command times are held this close to the server's clock: a time far ahead
// would freeze its player until the clock got there, and the game module subtracts them.
constexpr int MAX_COMMAND_LEAD_MSEC = 1000;
constexpr int MAX_COMMAND_LAG_MSEC = 5000;
// A connection that has not sent its first message after "connectResponse" is given up after
// this long, and one address holds at most this many connections that are not yet in the game
// (a further one takes the slot of the address's oldest): a flood of connects from one address
// cannot keep every slot.
constexpr int HANDSHAKE_TIMEOUT_MSEC = 4000;
constexpr int MAX_HANDSHAKES_PER_ADDRESS = 3;
// A new connection that has not entered the game this long after its connect (it may go on
// sending messages, or stop after the gamestate) counts as pending again: its slot is given to a
// newcomer like that of a connection never heard from. A real client takes a few seconds.
constexpr int ENTER_GAME_TIMEOUT_MSEC = 30000;
// Anyone can open a connection with two datagrams, so a new connect that finds no slot free takes
// the slot of the oldest connection that has not completed its handshake: the slots always stay
// in reach of a client that goes on to send its messages.

enum ServerState : int { SERVER_IDLE = 0, SERVER_LOADING = 1, SERVER_RUNNING = 2 };
enum ClientState : int { CS_FREE = 0, CS_ZOMBIE = 1, CS_CONNECTED = 2, CS_PRIMED = 3, CS_ACTIVE = 4 };

struct WorldSectorNode;

// The server's record of one game entity.
struct ServerEntity {
    WorldSectorNode *sector;
    ServerEntity *nextInSector;
    EntityNetState baseline;
    int clusterCount;
    int clusters[MAX_ENTITY_CLUSTERS];
    int overflowCluster;
    int area, area2;
    unsigned stamp;  // the snapshotStamp of the last snapshot that took it; wraps
};

struct WorldSectorNode {
    int axis;  // 0 x, 1 y, -1 leaf
    float split;
    WorldSectorNode *children[2];  // [0] above split, [1] below
    ServerEntity *firstEntity;
};

// One sent message: its snapshot (area mask, player state, its entities in the shared ring) and
// the times used for pings and rate pacing.
struct ClientFrame {
    int sentTime;
    int ackTime;
    int byteCount;
    int areaMaskLength;
    byte areaMask[32];  // a set bit: the area is not visible
    PlayerNetState playerState;
    int entityCount;
    int firstEntity;  // running index into the snapshot ring
};

struct ClientRecord {
    ClientState state;
    char userinfo[1024];
    char name[32];
    NetAddress address;
    int qport;
    int rate;
    int lastHeardTime;
    int timeoutCount;
    int ping;
    GameEntity *gentity;
    ClientFrame frames[PACKET_BACKUP];
    char reliableCommands[MAX_RELIABLE_COMMANDS][1024];
    int reliableSequence;
    int reliableAcknowledge;
    int nextSnapshotTime;
    SnapSound sounds[MAX_QUEUED_SOUNDS];
    int soundCount;
    char centerPrint[256];
    char locationPrint[256];
    int locationX, locationY;
    bool locationPending;
    MoveCommand lastMove;
    NetChannel channel;
    int gamestateMessage;      // channel sequence of the last gamestate; -1 none
    int messageAcknowledged;   // last server message the client acknowledged
    int clientCommandSequence; // last client command run
    int deltaBase;             // message the last moves were built on; -1 no delta
    int commandAllowedTime;    // flood protection
    int connectTime;
    int connectLevelId;  // the level of the connect: a level start puts the server time back
    bool heard;          // a message of this connection came after "connectResponse"
    bool enteredGame;    // it was in the game once: a level change does not make it new again
    bool rateLimited;
    int snapshotInterval;
};

struct ServerLevel {
    ServerState state;
    bool levelRestart;
    int levelId;
    int previousLevelId;
    unsigned snapshotStamp;  // one per snapshot built; wraps (only compared for equality)
    int frameRemainder;
    char *configTexts[MAX_CONFIGSTRINGS];
    ServerEntity entities[MAX_GENTITIES];
    int moduleEntityCount;
    GameEntity *moduleEntities;
    int moduleEntitySize;
    void *moduleClients;
    int moduleClientSize;
    int64_t farCullDistanceSquared;  // 0: no far culling
    bool skyPortalEnabled;
};

struct ServerStatic {
    bool initialized;
    int levelToggleBit;
    int time;
    ClientRecord *clients;
    int snapshotRingSize;    // slots in the ring
    int snapshotRingWindow;  // a sent frame that many states old or more is out of date
    int snapshotRingNext;
    int levelRingStart;  // running index of the level's first state: a frame before it is out of date
    EntityNetState *snapshotRing;
    int heartbeatDue;
};


constexpr int svc_bad = 0, svc_nop = 1, svc_gamestate = 2, svc_configstring = 3, svc_baseline = 4,
              svc_serverCommand = 5, svc_snapshot = 7, svc_centerprint = 8, svc_locprint = 9;
constexpr int clc_userMove = 2, clc_userMoveFull = 3, clc_reliableCommand = 4;
constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int SNAP_RATE_DELAYED = 1, SNAP_NOT_ACTIVE = 2;
// The level toggle's value in the snapshot flags: the client takes a change of it for a restart.
constexpr int SNAP_LEVEL_TOGGLE = 4;
constexpr int DELTA_MAX_AGE = 29;  // deltas only against messages younger than this
// The gamestate must fit what a client keeps of it.
constexpr int GAMESTATE_TEXT_LIMIT = 16000;
// The longest message a receiver reassembles (its sequence word comes in front of it), and room
// to write any gamestate whole: every configstring with its header and every baseline in full.
constexpr int GAMESTATE_MESSAGE_LIMIT = MAX_MSGLEN - 4;
constexpr int GAMESTATE_BUFFER_BYTES =
    MAX_MSGLEN + MAX_CONFIGSTRINGS * 8 + GAMESTATE_TEXT_LIMIT + MAX_GENTITIES * 2 * static_cast<int>(sizeof(EntityNetState));

extern ServerLevel sv;
extern ServerStatic svs;
extern GameExports *gameExports;
extern char svCurrentMap[64];
extern char svRestartMap[64];
extern char svLoadedMap[64];
extern char svSaveName[64];

extern ConsoleVar *sv_fps;
extern ConsoleVar *sv_timeout;
extern ConsoleVar *sv_zombietime;
extern ConsoleVar *sv_maxclients;
extern ConsoleVar *sv_maxRate;
extern ConsoleVar *sv_killserver;
extern ConsoleVar *sv_mapname;
extern ConsoleVar *sv_gametype;

// [SECTION] level (sv_main.cpp)
void SV_Startup();
void SV_ClampMaxClients(int minimum);
void SV_ResizeClientArray();
void SV_BuildBaselines();
int SV_MaxClients();  // the size of the client array (0 before the first level start)
void SV_DropClient(ClientRecord *client, const char *reason);

// [SECTION] clients (sv_client.cpp)
void SVC_DirectConnect(NetAddress from);
// A new connection (never a local one, never one back after a level change) that has sent no
// message of its own since "connectResponse", or has not entered the game in time.
bool SV_HandshakePending(const ClientRecord *client);
// Frees a pending connection's slot without telling the players, who never saw it.
void SV_GiveUpHandshake(ClientRecord *client);
// Whether a client counts as a player for server browsers: it completed its handshake.
bool SV_ListedAsPlayer(const ClientRecord *client);
// Forgets the counts of repeated connection lines (with the out-of-band state).
void SV_ForgetRepeats();
void SV_RemoveClient(ClientRecord *client, const char *reason);
// Tells a remote client that the level failed: the message as a print, then "disconnect", in
// messages built from its own record alone (the failed level's entities and module may be half
// made). The local client leaves through the error itself.
void SV_TellLevelFailed(ClientRecord *client, const char *message);
void SV_SendGameState(ClientRecord *client);
void SV_ActivateClient(ClientRecord *client, const MoveCommand *command);
void SV_ApplyUserinfo(ClientRecord *client);
void SV_RunClientCommand(ClientRecord *client, const char *text);
void SV_QueueReliableCommand(ClientRecord *client, const char *text);
// Total characters the gamestate's configstrings would take; a text that would push it past the
// client's limit is refused by SV_SetConfigstring.
int SV_ConfigstringTotal();

// [SECTION] challenges (sv_challenge.cpp)
// The challenge of an address and port for now; one stays good for a few minutes.
int SV_ChallengeFor(NetAddress from);
bool SV_ChallengeValid(NetAddress from, int challenge);
// Draws a new key: every challenge given before is no longer good (tests).
void SV_NewChallengeKey();
// A keyed hash of the address without its port, for tables a peer must not aim at.
uint64_t SV_AddressHash(NetAddress address);

// [SECTION] client messages (sv_net.cpp)
void SV_ReadPackets(const NetAddress *from, BitMessage *msg);
void SV_ParseClientMessage(ClientRecord *client, BitMessage *msg);
bool SV_ReadClientCommand(ClientRecord *client, BitMessage *msg);
void SV_ReadMoveCommands(ClientRecord *client, BitMessage *msg, bool delta);
void SV_RunMoveCommand(ClientRecord *client, const MoveCommand *command);

// [SECTION] snapshots (sv_snapshot.cpp)
void SV_SendSnapshots();
void SV_SendSnapshotToClient(ClientRecord *client);
void SV_BuildSnapshot(ClientRecord *client);
// Writes the client's snapshot of this message, stamped with the server time given (the current
// one by SV_WriteSnapshot).
void SV_WriteSnapshotAt(ClientRecord *client, BitMessage *msg, int serverTime);
inline void SV_WriteSnapshot(ClientRecord *client, BitMessage *msg) { SV_WriteSnapshotAt(client, msg, svs.time); }
void SV_WriteSnapshotEntities(const ClientFrame *from, const ClientFrame *to, BitMessage *msg);
void SV_WritePendingCommands(ClientRecord *client, BitMessage *msg);
void SV_TransmitToClient(BitMessage *msg, ClientRecord *client);

// [SECTION] out-of-band (sv_oob.cpp)
void SV_OutOfBandPacket(NetAddress from, BitMessage *msg);
void SV_SendHeartbeats();
void SV_FinalHeartbeats();
void SV_HeartbeatCmd();
// Token buckets: true when a reply to this address may be sent now.
bool SV_RateLimitAllows(NetAddress from, int kind);
enum : int {
    LIMIT_QUERY = 0,
    LIMIT_CONNECT = 1,
    LIMIT_RCON = 2,
    LIMIT_DISCONNECT = 3,
    LIMIT_CHALLENGE = 4,
    LIMIT_RCON_REFUSED = 5
};
constexpr int LIMIT_KINDS = 6;
// Whether a map or save name holds only letters, digits and _ - . / $ and stays inside the game's
// folders (no "..", no leading '/'): names that come from the console, scripts and saved games.
bool SV_SafeName(const char *name);

// [SECTION] saved games (sv_save.cpp)
void SV_SaveGame(const char *name, bool automatic);
void SV_FindAutoSaveName(const char *base, char *out, int size);
// The steps of a save and a load. Written (read false), the server file, the level file and the
// persistent file copied from "current" (toCurrent false) are the pending files of the save
// being written (SV_SaveGame), and the server file's rename commits it; the persistent file of
// "current" (SV_ArchivePersistantFile) and the copy into it (toCurrent) replace theirs at once.
// False when a file could not be written.
bool SV_ArchiveServerFile(bool read, bool automatic);
bool SV_ArchiveLevelFile(bool read);
bool SV_ArchivePersistantFile(bool read);
bool SV_CopyPersistentFile(bool toCurrent);
void SV_AddSaveCommands();
// Finishes the saves a kill stopped after their commit (their files still pending), so that the
// saves listed show their own files.
void SV_CompletePendingSaves();

// [SECTION] game module (sv_game.cpp)
void SV_LoadGameModule();
void SV_UnloadGameModule();
// Raises the module's pending error text, if any, as a drop error (after every call).
void SV_CheckGameError();
// Marks a call into the game module for as long as it is on the stack. An error raised inside the
// call (by the server code the module called) stops the server, which unloads the module before
// the exception has left the module's frames: the library is closed, and the module's memory
// freed, only once the outermost call has unwound.
struct GameModuleCall {
    GameModuleCall();
    ~GameModuleCall();
    GameModuleCall(const GameModuleCall &) = delete;
    GameModuleCall &operator=(const GameModuleCall &) = delete;
};
// Calls an entry of the loaded game module as a marked call; answers what the entry answers.
template <typename Entry, typename... Args>
auto SV_CallGame(Entry GameExports::*entry, Args... args) {
    GameModuleCall call;
    return (gameExports->*entry)(args...);
}
// The module's entity and client records by number (inline: the snapshot build reads every
// entity for every client).
inline GameEntity *SV_GameEntityAt(int n) {
    return reinterpret_cast<GameEntity *>(reinterpret_cast<char *>(sv.moduleEntities) +
                                          static_cast<ptrdiff_t>(sv.moduleEntitySize) * n);
}
inline void *SV_GameClientAt(int n) {
    return static_cast<char *>(sv.moduleClients) + static_cast<ptrdiff_t>(sv.moduleClientSize) * n;
}
// Closes of the module's file handles that failed (a write or the close itself): the module's
// close slot answers nothing, so a saved game compares this count before and after it writes.
extern int svGameCloseFailures;
ServerEntity *SV_SvEntityForGentity(const GameEntity *entity);
GameEntity *SV_GameEntityOf(const ServerEntity *entity);
void SV_ClearTikiCache();
int SV_TikiForModelIndex(int modelIndex);
void SV_FillGameImports(GameImports *imports);
void SV_SetBrushModel(GameEntity *entity, const char *name);
void PF_setmodel(GameEntity *entity, const char *name);
int PF_ModelIndexForName(const char *name);
void SV_SetGameEntityArrays(GameEntity *entities, int count, int entitySize, void *clients, int clientSize);
void PF_CenterPrintToClient(GameEntity *entity, const char *format, ...);
void PF_LocationPrintToClient(GameEntity *entity, int x, int y, const char *format, ...);
void SV_BroadcastSound(const vec_t *origin, int entityNum, int channel, const char *soundName, float volume,
                       float minDist);
void SV_BroadcastStopSound(int entityNum, int channel);
void SV_SendCommandFromGame(int clientNum, const char *format, ...);
// A print sent to every client, shown on a dedicated server's console as "broadcast: %s" (on one
// line: newlines as \n).
void SV_ShowBroadcast(const char *text);
void SV_SendServerCommand(ClientRecord *client, const char *format, ...);

// [SECTION] printable text (sv_printable.cpp)
// Text a client sent, as the operator's console shows it: control characters become "\xHH", so a
// name cannot ring the terminal or rub out what was printed before it. The result is one of a few
// buffers used in turn; at most MAX_PRINTABLE_INPUT characters of the text are shown.
constexpr int MAX_PRINTABLE_INPUT = 1024;
const char *SV_Printable(const char *text);

// [SECTION] world (sv_world.cpp)
void SV_BuildWorldSectors();
void SV_ClearWorldSectors();  // no world: queries find nothing
void SV_RelinkEntity(GameEntity *entity);
void SV_UnlinkEntity(GameEntity *entity);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int max);
ClipHandle SV_EntityClipHandle(const GameEntity *entity);
void SV_TraceAgainstEntity(TraceResult *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                           const vec3_t end, int entityNum, int contentMask);
void SV_TraceBox(TraceResult *result, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                 const vec3_t end, int passEntityNum, int contentMask, int capsule);
int SV_ContentsAtPoint(const vec3_t point, int passEntityNum);
void SV_SectorListCmd();

// [SECTION] frame (sv_frame.cpp)
bool SV_PauseActive();
void SV_UpdatePings();
void SV_ExpireClients();
int SV_RateDelay(const ClientRecord *client, int size);
// Moves the snapshot ring's running index back by whole rings once it passes
// SNAPSHOT_RING_REBASE (every server frame, before the snapshots are sent).
void SV_RebaseSnapshotRing();
// A running ring index moved back by `shift` (whole rings), held at one ring below 0 so that an
// index already out of date stays so without running away.
inline int SV_ShiftedRingIndex(int index, int shift) {
    int64_t moved = static_cast<int64_t>(index) - shift;
    return moved < -svs.snapshotRingSize ? -svs.snapshotRingSize : static_cast<int>(moved);
}
// Gives the level a snapshot ring of svs.snapshotRingSize states (the last level's when the size
// is unchanged, not emptied) and marks the level's first running index; sent frames from before
// it are out of date. SV_ReleaseSnapshotRing frees it when the server stops.
void SV_ReserveSnapshotRing();
void SV_ReleaseSnapshotRing();
// Sizes the ring for a window of `window` states a sent frame stays usable for, and the reach
// beyond it within which a slot may read an equal state stored in an earlier slot.
void SV_SetSnapshotRingWindow(int window);
// A reliable command arrived after a gap: reports how many were lost and drops the client.
void SV_LostCommands(ClientRecord *client, int sequence);

// [SECTION] commands (sv_commands.cpp)
void SV_AddOperatorCommands();
ClientRecord *SV_FindPlayer();
