// The client's records and the routines its source files share.
#pragma once

#include "abi/cl_cgame_api.h"
#include "abi/key_numbers.h"
#include "abi/r_public.h"
#include "client/client.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/seams/seam_ui_client.h"
#include "core/wire/msg.h"
#include "core/wire/net_address.h"
#include "core/wire/netchan.h"

enum ConnectionState : int32_t {
    CA_UNINITIALIZED = 0,
    CA_OFFLINE = 1,
    CA_REQUESTING_CHALLENGE = 3,
    CA_SENDING_CONNECT = 4,
    CA_AWAITING_GAMESTATE = 5,
    CA_LOADING_WORLD = 6,
    CA_AWAITING_SNAPSHOT = 7,
    CA_IN_GAME = 8,
};

// Server message operations and client packet operations.
constexpr int svc_bad = 0, svc_nop = 1, svc_gamestate = 2, svc_configstring = 3, svc_baseline = 4,
              svc_serverCommand = 5, svc_download = 6, svc_snapshot = 7, svc_centerprint = 8,
              svc_locprint = 9;
constexpr int clc_userMove = 2, clc_userMoveFull = 3, clc_reliableCommand = 4;

constexpr int MAX_RELIABLE = 64;
constexpr int RELIABLE_TEXT = 1024;
constexpr int PACKET_BACKUP = 32;
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int MAX_PARSE_ENTITIES = 2048;
constexpr int CMD_BACKUP = 64;
constexpr int CMD_MASK = CMD_BACKUP - 1;
constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int RESEND_MSEC = 3000;
constexpr int AREAMASK_BYTES = 32;

// Counters that run without bound or come from outside (message and command sequences read from
// a server or a demo file, the parse entity counter) step and are compared round the 32-bit
// range: a step never overflows, and the ring slot a counter picks (its value modulo a power of
// two) is the same as ever.
inline int CL_CounterAdd(int counter, int steps) {
    return static_cast<int>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(steps));
}
// How many steps `to` lies after `from` (negative: before), for counters less than 2^31 apart.
inline int CL_CounterDistance(int from, int to) {
    return static_cast<int>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

struct ClientSnapshot {
    int valid;
    int snapFlags;
    int serverTime;
    int timeResidual;
    int messageNum;
    int deltaNum;
    int ping;
    byte areamask[AREAMASK_BYTES];
    PlayerNetState ps;
    int numEntities;
    int parseEntitiesNum;
    int serverCommandNum;
    int soundCount;
    SnapSound sounds[MAX_SNAP_SOUNDS];
};

constexpr int MAX_LOCAL_SERVERS = 128;
constexpr int MAX_GLOBAL_SERVERS = 2048;
constexpr int MAX_PINGREQUESTS = 16;
constexpr int MAX_INFO_TEXT = 1024;
constexpr int DEMO_NAME_TEXT = 64;

// One pinged server: a slot whose address port is 0 is free; answer time 0 means no answer yet.
struct PingSlot {
    NetAddress address;
    int startTime;
    int answerTime;
    char info[MAX_INFO_TEXT];
};

struct OutPacket {
    int commandNumber;
    int serverTime;
    int realTime;
};

// Lives for the program.
struct ClientGlobals {
    ConnectionState state;
    int keyCatchers;
    bool savingShot;
    char serverName[128];
    bool uiMediaRegistered;
    bool cgameLoaded;
    bool uiStarted;
    int frameTime;
    int realTime;
    GLDriverInfo driverInfo;
    int renderCounts[6];
    bool shuttingDown;
    bool rendererRunning;
    RendererExports re;
    // Server browser tables (cl_browser.cpp); they survive disconnects.
    int numLocalServers;
    NetAddress localServers[MAX_LOCAL_SERVERS];
    int numGlobalServers;  // -1 from a master request until its first reply
    NetAddress globalServers[MAX_GLOBAL_SERVERS];
    PingSlot pings[MAX_PINGREQUESTS];
    // The update server and its message of the day.
    NetAddress updateServer;
    char updateChallenge[MAX_INFO_TEXT];
    char updateInfo[MAX_INFO_TEXT];
};

// Lives for one connection.
struct ConnectionRecord {
    int lastPacketSentTime;
    int lastPacketTime;
    // Time the last packet of the connection itself arrived (its opening reply, then what its
    // net channel took): the connection timeout counts only these, never out-of-band replies
    // that anyone, or a server that forgot the connection, may keep sending.
    int lastConnectionPacketTime;
    NetAddress serverAddress;
    int connectTime;
    char serverMessage[256];
    int challenge;
    int reliableSequence;
    int reliableAcknowledge;
    char reliableCommands[MAX_RELIABLE][RELIABLE_TEXT];
    int serverMessageSequence;
    int serverCommandSequence;
    char serverCommands[MAX_RELIABLE][RELIABLE_TEXT];
    bool demoRecording;
    bool demoPlaying;
    bool demoWaiting;
    bool firstDemoFrameSkipped;
    int demoFile;  // file handle, 0 when none is open
    char demoName[DEMO_NAME_TEXT];
    int timedemoFrames;
    int timedemoStart;  // clock at the first timed frame
    NetChannel netchan;
};

// Lives for one level.
struct LevelRecord {
    ClientSnapshot snap;
    ClientSnapshot snapshots[PACKET_BACKUP];
    GameState gameState;
    int serverId;
    int serverTime;
    int oldServerTime;
    int oldFrameServerTime;
    int serverTimeDelta;
    bool extrapolatedSnapshot;
    bool newSnapshots;
    int parseEntitiesNum;
    // One past the highest baseline number written since the record was cleared: the clear
    // zeroes only the baselines below it (whoever writes a baseline raises it).
    int baselinesEnd;
    // Not zeroed by the clear: a slot is only ever read below the counter, and every slot
    // below it was written after the clear.
    EntityNetState parseEntities[MAX_PARSE_ENTITIES];
    EntityNetState baselines[MAX_GENTITIES];
    MoveCommand cmds[CMD_BACKUP];
    int cmdNumber;
    OutPacket outPackets[PACKET_BACKUP];
    int outPacketsStored;  // packets whose times were kept since the record was cleared
    vec3_t viewangles;
    int mouseDx[2], mouseDy[2];
    int mouseIndex;    // the pair being filled
    int mouseButtons;  // bit k: MOUSE1 + k held
    int cursorX, cursorY;
    int joystickAxes[6];
    int timedemoBase;
};

extern ClientGlobals cls;
extern ConnectionRecord clc;
extern LevelRecord cl;
extern int clLastFrameSnapFlags;
extern ClientGameExports *cge;

// Console variables the client reads often.
extern ConsoleVar *cl_shownet;
extern ConsoleVar *cl_showSend;
extern ConsoleVar *cl_showTimeDelta;
extern ConsoleVar *cl_timeNudge;
extern ConsoleVar *cl_freezeDemo;
extern ConsoleVar *cl_maxpackets;
extern ConsoleVar *cl_packetdup;
extern ConsoleVar *cl_nodelta;
extern ConsoleVar *cl_avidemo;
extern ConsoleVar *cl_timegraph;
extern ConsoleVar *rconPassword;
extern ConsoleVar *rconAddress;
extern ConsoleVar *activeAction;

bool CL_Developer();
bool CL_LocalServerRunning();
bool CL_LocalServerPaused();

// cl_main.cpp
void CL_CheckForResend();
// What the player sees once a connection has closed: the main menu (the console with
// developer), with the reason of a drop in a dialog over it.
void CL_ShowMenuOffline();
// cl_drop_reason.cpp: why the connection ended, shown once the drop has opened the main menu
void CL_NoteServerPrint(const char *text);
void CL_NoteServerDisconnect();
void CL_CheckServerTimeout();
void CL_ShowDropReason();
// A server that refused the connection while it was being made: the attempt ends at once and the
// refusal is the reason shown (a client that went on asking would wait behind the intro for ever).
void CL_GiveUpRefusedConnection(const char *refusal);
void CL_ForgetDropReason();
void CL_HandleConnectionlessPacket(const NetAddress *from, BitMessage *msg);
// A reliable server command that arrives before the client-game module runs (while the client
// waits for its gamestate): its print is shown and its disconnect taken at once, so that a server
// that refuses a joining client is heard with its reason.
void CL_RunCommandBeforeTheGame(const char *text);
// cl_cgame.cpp
void CL_InitCGame();
void CL_UnloadCGame();
int CL_CGameConsoleCommand();
int CL_GetSnapshot(int number, ClientGameSnapshot *out);
int CL_GetParseEntityState(int index, EntityNetState *out);
int CL_GetUserCmd(int number, MoveCommand *out);
int CL_GetServerCommand(int number);
void CL_FinishModuleCall();
// cl_parse.cpp
void CL_ApplyConfigStringChange();
void CL_ApplySystemInfo();
void CL_ParseGamestate(BitMessage *msg);
// cl_packets.cpp
void CL_CheckUserinfo();
void CL_SendCommands();
bool CL_PacketDue();
// cl_input.cpp: one move command per frame into the ring, from CA_AWAITING_SNAPSHOT on.
void CL_QueueMoveCommand();
// cl_demo.cpp
void CL_RegisterDemoCommands();
// Makes the temporaries of recordings that never finished (demos/*.dm3.tmp in the write folder)
// the demos of their names, cut after their last whole record; one without any is removed.
void CL_RecoverUnfinishedDemos();
// Appends the message past its first headerSize bytes to the demo being recorded.
void CL_RecordDemoMessage(const BitMessage *msg, int headerSize);
void CL_StopDemoRecording();
void CL_ReadDemoMessage();
void CL_FinishDemoPlayback();
void CL_NextDemo();
// Closes a demo file that is open for playback.
void CL_CloseDemoFile();
// Demo pacing inside CL_SetCGameTime: the frames while waiting for the first snapshot, and the
// messages read once the client's server time reaches the current snapshot.
void CL_DemoAwaitingSnapshotFrame();
void CL_DemoInGameFrame();
// cl_browser.cpp
void CL_RegisterBrowserCommands();
void CL_HandleInfoResponse(const NetAddress *from, BitMessage *msg);
// The master's list reply: its first word starts with "getserversResponse\" (the first address
// byte may run on into the word when it is printable).
bool CL_IsMasterList(const char *word);
void CL_ServersResponsePacket(const NetAddress *from, BitMessage *msg);
void CL_HandleMotd(const NetAddress *from);
void CL_RequestMotd();
PingSlot *CL_GetFreePing();
// cl_keys.cpp
// The number of keys held.
int CL_KeysDownCount();
// cl_keys_names.cpp
struct KeyName {
    const char *name;
    int key;
};
extern const KeyName keyNames[];
extern const int keyNameCount;
// cl_input.cpp
// Milliseconds between the last two move commands (1..200).
extern int clCommandFrameMsec;
// cl_scrn.cpp
void CL_StartRenderer();
void CL_ShutdownRenderer();
void SCR_RegisterCvars();
void CL_RegisterScreenCommands();
void CL_SetRenderStats(int a, int b, int c, int d, int e, int f);
extern bool scrCvarsRegistered;
// Real time after which the low-frame-rate warning sounds next.
extern int clLowFrameRateNext;
