// The client's records, start-up and shut-down, the per-frame order of work, the connection
// handshake, packet reception, out-of-band dispatch, closing, the error hooks, map loading by
// the local server and the client's small console commands.
#include "client/cl_local.h"

#include "collision/cm_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/cvar_seconds.h"
#include "core/console/repeated_lines.h"
#include "core/console/zone.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/startup/com_frame.h"
#include "core/text/info_string.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/wire/seam_sys_net.h"
#include "object/class.h"
#include "object/event_docs.h"
#include "object/listener.h"
#include "object/seam_client.h"
#include "sound/snd_host.h"
#include "sound/snd_public.h"
#include "tiki/tiki_alias.h"
#include "tiki/tiki_public.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstddef>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the client's shared records and drives a connection from the first request to the close.
// CL_RunFrame advances the clock, sends what is due, checks the handshake's timers and draws;
// packets enter through CL_HandlePacket, which parts out-of-band text from the net channel's
// sequenced messages. cls.state ties these together: Connect_f and the reply handlers move it
// forward, and CL_CloseConnection puts it back to CA_OFFLINE. Other modules call in through the
// tables CL_InstallSeams fills. Frames, map loads and closing do nothing until CL_Startup has set
// cl_running.
ClientGlobals cls;
ConnectionRecord clc;
LevelRecord cl;
// Stands outside LevelRecord, so CL_ClearClientState does not zero it.
int clLastFrameSnapFlags = 0;

// Null until Cvar_Get fills them. CL_Startup does that for these variables except cl_nodelta and
// cl_timegraph, so CL_RunFrame tests cl_timegraph before it reads through it.
ConsoleVar *cl_shownet;
ConsoleVar *cl_showSend;
ConsoleVar *cl_showTimeDelta;
ConsoleVar *cl_timeNudge;
ConsoleVar *cl_freezeDemo;
ConsoleVar *cl_maxpackets;
ConsoleVar *cl_packetdup;
ConsoleVar *cl_nodelta;
ConsoleVar *cl_avidemo;
ConsoleVar *cl_timegraph;
ConsoleVar *rconPassword;
ConsoleVar *rconAddress;
ConsoleVar *activeAction;

namespace {

// Size of the whole remote-console packet, with its four marker bytes and closing zero: Rcon_f
// sends a line of 1023 bytes and refuses one of 1024.
constexpr int RCON_TEXT = 1024;
constexpr int DIALOG_TEXT = 64;

// For places that read through the result at once. Cvar_Lookup can give null instead, and its
// callers in this file test for that.
ConsoleVar *Var(const char *name) { return Cvar_Get(name, "", 0); }

// The gate at the head of the entry points that need a started client. It looks the variable up on
// each call, so it turns false as soon as CL_Shutdown writes 0.
bool IsRunning() {
    ConsoleVar *running = Cvar_Lookup("cl_running");
    return running && running->integer;
}

// rconAddress resolved once for each value it takes: a host name there costs one blocking
// lookup when it is set, not one for every "print" packet that arrives from anyone.
struct RconTarget {
    std::string resolvedText;  // the value that was resolved
    // Also false for a value that failed to resolve. Its text is remembered all the same, so a bad
    // name is not looked up again until the variable changes.
    bool valid = false;
    NetAddress address{};
};
RconTarget rconTarget;

// Null when the variable is missing, empty or did not resolve. The result points into rconTarget,
// which the next new value overwrites, so callers use or copy it at once.
const NetAddress *RconAddress() {
    if (!rconAddress || !rconAddress->string[0])
        return nullptr;
    // The remembered text starts empty and an empty variable has returned above, so the first
    // value set differs and gets resolved.
    if (rconTarget.resolvedText != rconAddress->string) {
        rconTarget.resolvedText = rconAddress->string;
        rconTarget.valid = NET_ParseAddress(rconAddress->string, &rconTarget.address);
        // Ports are held in network byte order, hence htons here and ntohs where Connect_f prints
        // one.
        if (rconTarget.valid && rconTarget.address.port == 0)
            rconTarget.address.port = htons(DEFAULT_SERVER_PORT);
    }
    return rconTarget.valid ? &rconTarget.address : nullptr;
}

// Lines that any peer's junk datagrams bring, one per datagram: printed the first time and then
// with their count at every tenfold.
RepeatedLines junkLines;

// Count gives the number to show, or 0 when this occurrence stays silent: the 1st prints the bare
// line, the 2nd to 9th print nothing, the 10th adds "(10 times)".
void PrintRepeated(const char *line) {
    if (int count = junkLines.Count(line); count == 1)
        Com_Print("%s\n", line);
    else if (count)
        Com_Print("%s (%i times)\n", line, count);
}

}  // namespace

int CL_State() { return cls.state; }

bool CL_Developer() {
    ConsoleVar *developer = Cvar_Lookup("developer");
    return developer && developer->integer;
}

bool CL_LocalServerRunning() {
    ConsoleVar *running = Cvar_Lookup("sv_running");
    return running && running->integer;
}

// A pause value left over from a local server that has stopped does not count.
bool CL_LocalServerPaused() {
    ConsoleVar *paused = Cvar_Lookup("paused");
    return CL_LocalServerRunning() && paused && paused->integer;
}

// [SECTION] records

void CL_ClearClientState() {
    // The client game is unloaded before the level record is zeroed, so that its shutdown does not
    // meet an emptied record.
    CL_UnloadCGame();
    S_HaltAllSounds(1);
    uiClientSeam.StopSoundFade();
    // Zeroed as a whole but for the parse entity ring and the baselines never written, which
    // are zero already (a clear of the whole record costs more than parsing a level's demo).
    int baselines = cl.baselinesEnd;
    // A count outside the array clears all of it instead of running past its end.
    if (baselines < 0 || baselines > MAX_GENTITIES)
        baselines = MAX_GENTITIES;
    // Three ranges are zeroed: all before parseEntities, the written baselines, and all from cmds
    // on. This rests on LevelRecord keeping parseEntities, baselines and cmds next to each other
    // in that order; a field put between them would keep its old value.
    byte *record = reinterpret_cast<byte *>(&cl);
    // This range includes baselinesEnd, so the count had to be copied out first.
    std::memset(record, 0, offsetof(LevelRecord, parseEntities));
    std::memset(static_cast<void *>(cl.baselines), 0, sizeof(EntityNetState) * baselines);
    std::memset(record + offsetof(LevelRecord, cmds), 0, sizeof(cl) - offsetof(LevelRecord, cmds));
}

// Leaves cl and clc alone, unlike CL_ClearClientState. Clearing the media flag makes the next
// CL_StartSubsystems register the interface's media again.
void CL_ReleaseLevel() {
    CL_UnloadCGame();
    S_HaltAllSounds(1);
    uiClientSeam.StopSoundFade();
    cls.uiMediaRegistered = false;
}

void CL_StartSubsystems() {
    // Brings up whatever is not up yet. Each part has its own flag, so CL_RunFrame can call this
    // on every frame at little cost.
    if (!IsRunning())
        return;
    if (!cls.uiMediaRegistered) {
        // Set before the calls, so that a nested call of this method skips the block.
        cls.uiMediaRegistered = true;
        uiClientSeam.BeginRegistration();
        uiClientSeam.ApplyScreenSize();
    }
    // States are compared by their order: CA_AWAITING_GAMESTATE (5) is too early for the client
    // game, while CA_LOADING_WORLD (6) and later load it.
    if (!cls.cgameLoaded && cls.state >= CA_LOADING_WORLD) {
        CL_InitCGame();
        uiClientSeam.EndRegistration();
    }
    if (!cls.uiStarted) {
        uiClientSeam.Startup();
        cls.uiStarted = true;
    }
}

// [SECTION] closing

void CL_CloseConnection() {
    // The order below matters. Demo files are closed and the disconnect is sent while clc still
    // holds the file handle, the channel and the command ring; only then is clc zeroed.
    if (!IsRunning())
        return;
    if (clc.demoRecording)
        CL_StopDemoRecording();
    CL_CloseDemoFile();
    // Below this state the net channel has not been opened, so there is nothing to send a
    // disconnect on.
    if (cls.state >= CA_AWAITING_GAMESTATE) {
        // Three packets at once, each carrying the disconnect; a full ring cannot take it.
        if (clc.reliableSequence - clc.reliableAcknowledge < MAX_RELIABLE)
            CL_QueueReliableCommand("disconnect");
        CL_SendClientPacket();
        CL_SendClientPacket();
        CL_SendClientPacket();
    }
    clc.demoPlaying = false;
    CL_ClearClientState();
    // A map the client loaded for itself (no local server made it) is freed with the connection;
    // the renderer forgets its visibility rows.
    if (CM_FreeClientMap() && cls.rendererRunning)
        cls.re.SetWorldVisibility(nullptr);
    // This wipes the server address, sequences and reliable commands, so a caller that connects
    // again must set the address afterwards. cls.serverName lies outside the record and survives,
    // which Reconnect_f needs.
    std::memset(&clc, 0, sizeof(clc));
    cls.state = CA_OFFLINE;
    // With no server there is nothing to cheat at. A local server that runs on (the level start
    // of map closes the connection itself) keeps the value its map or devmap set.
    if (!CL_LocalServerRunning())
        Cvar_SetForced("cheats", "1");
    junkLines.Forget();  // a new connection shows its own first lines
}

void CL_DropToMenu() {
    // By the time the menu opens, closing has zeroed clc.serverMessage, so the reason for the drop
    // cannot be read from there.
    CL_CloseConnection();
    CL_ShowMenuOffline();
}

void CL_ShowMenuOffline() {
    uiClientSeam.EndLoading();
    if (CL_Developer())
        uiClientSeam.OpenConsole();
    else
        uiClientSeam.PushMenuNamed("demomain");
    // Comes last, so that the dialog lies on top of what was just opened.
    CL_ShowDropReason();
}

// [SECTION] connecting

namespace {

// Leaves the present server, resolves the new address and sets the state, but sends no handshake
// request itself: CL_CheckForResend does that on a following frame.
void Connect_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("usage: connect [server]\n");
        return;
    }
    char server[128];
    // Copied out, because the server tick and the closing below could split another command line
    // over the arguments.
    K_strncpyz(server, Cmd_ArgAt(1), sizeof(server));
    CL_RequestMotd();
    clc.serverMessage[0] = 0;
    if (CL_LocalServerRunning() && std::strcmp(server, "localhost") == 0)
        serverSeam.StopServer("Server quit\n");
    // With sv_killserver set, the tick of 0 milliseconds gives a local server its turn to act on
    // it now, before the client closes its own side.
    Cvar_SetForced("sv_killserver", "1");
    serverSeam.Tick(0);

    CL_CloseConnection();
    uiClientSeam.CloseConsole();
    CL_ReleaseLevel();

    // A reason noted for the previous connection must not be shown when this one ends, so it is
    // dropped after the close and before anything here can fail.
    CL_ForgetDropReason();
    K_strncpyz(cls.serverName, server, sizeof(cls.serverName));
    if (!NET_ParseAddress(cls.serverName, &clc.serverAddress)) {
        Com_Print("Bad server address\n");
        cls.state = CA_OFFLINE;
        return;
    }
    if (clc.serverAddress.port == 0)
        clc.serverAddress.port = htons(DEFAULT_SERVER_PORT);
    const byte *ip = clc.serverAddress.ip;
    Com_Print("%s resolved to %i.%i.%i.%i:%i\n", cls.serverName, ip[0], ip[1], ip[2], ip[3],
              ntohs(clc.serverAddress.port));
    // Without a socket to send from, the requests would go nowhere for ever: the player is told
    // why, on the console and in the dialog over the main menu.
    const char *why = NET_IsLoopback(clc.serverAddress) ? nullptr : sysNetSeam.NoSocketFor(clc.serverAddress.type);
    if (why) {
        char reason[sizeof(clc.serverMessage)];
        std::snprintf(reason, sizeof(reason), "%s: can't connect to %s.", why, cls.serverName);
        Com_Print("%s\n", reason);
        CL_GiveUpRefusedConnection(reason);
        return;
    }
    // Loopback skips the challenge step; clc.challenge is then still the 0 left by the close, and
    // that is what the connect request carries.
    cls.state = NET_IsLoopback(clc.serverAddress) ? CA_SENDING_CONNECT : CA_REQUESTING_CHALLENGE;
    // Lies far enough back for a request to be due: with the clock at 0 the time passed is 99999,
    // well over RESEND_MSEC (3000).
    clc.connectTime = -99999;
    Cvar_SetForced("cl_currentServerAddress", server);
}

}  // namespace

void CL_CheckForResend() {
    if (clc.demoPlaying)
        return;
    if (cls.state != CA_REQUESTING_CHALLENGE && cls.state != CA_SENDING_CONNECT)
        return;
    if (Msec_Since(cls.realTime, clc.connectTime) < RESEND_MSEC)
        return;
    clc.connectTime = cls.realTime;
    if (cls.state == CA_REQUESTING_CHALLENGE) {
        NET_SendConnectionless(SIDE_CLIENT, clc.serverAddress, "getchallenge");
        return;
    }
    char info[1024];
    // A copy, since three keys that belong to this request alone are added to the user's settings.
    K_strncpyz(info, Cvar_BuildInfoString(CVF_USERINFO), sizeof(info));
    char number[32];
    Info_SetValueForKey(info, "protocol", "1");
    // The same variable opens the net channel when connectResponse arrives, so it has to hold the
    // same number at both moments.
    std::snprintf(number, sizeof(number), "%i", Var("net_kport")->integer);
    Info_SetValueForKey(info, "kport", number);
    std::snprintf(number, sizeof(number), "%i", clc.challenge);
    Info_SetValueForKey(info, "challenge", number);
    NET_SendConnectionless(SIDE_CLIENT, clc.serverAddress, "connect \"%s\"", info);
    // The request has just carried the complete user settings, so the mark for changed ones is
    // dropped and they need not be sent a second time.
    cvarChangedFlags &= ~CVF_USERINFO;
}

// [SECTION] waiting for the gamestate

namespace {

// A flag of its own, because the clock can start at 0 and a start time of 0 could not mean "not
// waiting".
bool gamestateWaiting = false;
int gamestateWaitStart = 0;

// Back to asking for a challenge, at once, for a connection whose gamestate never came.
void ConnectAgain() {
    gamestateWaiting = false;
    // Both counters belong to the abandoned connection. The server address is kept for the new
    // request, and the channel is opened afresh by the next connectResponse.
    clc.serverMessageSequence = 0;
    clc.serverCommandSequence = 0;
    cls.state = CA_REQUESTING_CHALLENGE;
    clc.connectTime = -99999;
}

// A remote server whose gamestate never arrives (lost, or the server lost the connection) is
// connected to again after cl_timeout seconds in CA_AWAITING_GAMESTATE, instead of waiting for
// ever. The local server's loopback loses nothing and is not watched.
void CL_CheckGamestateWait() {
    // Any other state disarms the timer, so a later wait is timed from its own first frame and not
    // from an earlier one.
    if (cls.state != CA_AWAITING_GAMESTATE || clc.demoPlaying || NET_IsLoopback(clc.serverAddress)) {
        gamestateWaiting = false;
        return;
    }
    if (!gamestateWaiting) {
        gamestateWaiting = true;
        gamestateWaitStart = cls.realTime;
        return;
    }
    ConsoleVar *timeout = Cvar_Lookup("cl_timeout");
    // A missing, zero or negative cl_timeout turns this watch off. The default of 125 seconds
    // gives 125000 milliseconds.
    if (!timeout || Cvar_SecondsAsMsec(timeout) <= 0 ||
        Msec_Since(cls.realTime, gamestateWaitStart) < Cvar_SecondsAsMsec(timeout))
        return;
    Com_Print("No gamestate from %s after %i seconds, connecting again\n", NET_AddressToString(clc.serverAddress),
              static_cast<int>(Msec_Since(cls.realTime, gamestateWaitStart) / 1000));
    ConnectAgain();
}

}  // namespace

// [SECTION] packets

void CL_HandleConnectionlessPacket(const NetAddress *from, BitMessage *msg) {
    // Any host can send these packets, so the branches here that touch clc or cls.state first
    // check the state, the sender or both.
    MSG_StartRead(msg);
    // Steps over the marker that CL_HandlePacket has already matched as -1.
    MSG_ReadInt32(msg);
    const char *line = MSG_ReadTextLine(msg);
    // The line is split like a console command, so the branches read its fields with Cmd_ArgAt.
    // The message's read position stays just after the line, where print and the server lists find
    // their body.
    Cmd_SplitArgs(line);
    const char *c = Cmd_ArgAt(0);
    Com_DevPrint("CL packet %s: %s\n", NET_AddressToString(*from), c);

    if (K_strcasecmp(c, "challengeResponse") == 0) {
        if (cls.state != CA_REQUESTING_CHALLENGE) {
            PrintRepeated("Unwanted challenge response received.  Ignored.");
            return;
        }
        // Only the host asked may answer; a new port on it re-targets the connection.
        if (!NET_CompareBaseAdr(*from, clc.serverAddress)) {
            Com_DevPrint("challengeResponse from a different address.  Ignored.\n");
            return;
        }
        clc.challenge = std::atoi(Cmd_ArgAt(1));
        // Makes the connect request due at the next check instead of after the rest of the three
        // seconds.
        clc.connectTime = -99999;
        cls.state = CA_SENDING_CONNECT;
        clc.serverAddress = *from;
        return;
    }
    if (K_strcasecmp(c, "connectResponse") == 0) {
        // Repeated connect requests can bring more than one acceptance. A second one must not open
        // the channel again, which would lose the sequence numbers already in use.
        if (cls.state >= CA_AWAITING_GAMESTATE) {
            PrintRepeated("Dup connect received.  Ignored.");
            return;
        }
        if (cls.state != CA_SENDING_CONNECT) {
            PrintRepeated("connectResponse packet while not connecting.  Ignored.");
            return;
        }
        if (!NET_CompareBaseAdr(*from, clc.serverAddress)) {
            Com_Print("connectResponse from a different address.  Ignored.\n");
            // The first address is copied because the second call of NET_AddressToString may reuse
            // the buffer of the first.
            char sender[MAX_ADDRESS_TEXT];
            K_strncpyz(sender, NET_AddressToString(*from), sizeof(sender));
            Com_Print("%s should have been %s\n", sender, NET_AddressToString(clc.serverAddress));
            return;
        }
        // The channel is bound to the address that answered. From the state set below on,
        // CL_HandlePacket accepts sequenced packets, and only from that address and port.
        Netchan_Open(&clc.netchan, SIDE_CLIENT, *from, Var("net_kport")->integer);
        clc.lastConnectionPacketTime = cls.realTime;
        cls.state = CA_AWAITING_GAMESTATE;
        // Makes the last send look long past, so that the first packet on the new channel is not
        // held back.
        clc.lastPacketSentTime = -9999;
        return;
    }
    if (K_strcasecmp(c, "infoResponse") == 0) {
        CL_HandleInfoResponse(from, msg);
        return;
    }
    if (CL_IsMasterList(c)) {
        CL_ServersResponsePacket(from, msg);
        return;
    }
    if (K_strcasecmp(c, "motd") == 0) {
        CL_HandleMotd(from);
        return;
    }
    if (K_strcasecmp(c, "disconnect") == 0) {
        // The server answers so a packet of a connection it does not have. Before the gamestate
        // that is the one being made, given up when its first messages were lost: asked for
        // again at once. In the game only the connection's own traffic counts (a level that
        // replaced a failed one answers the stale packets so).
        if (cls.state == CA_AWAITING_GAMESTATE && !clc.demoPlaying && NET_CompareAdr(*from, clc.serverAddress)) {
            Com_Print("%s has no connection for this client, connecting again\n", NET_AddressToString(*from));
            ConnectAgain();
        }
        return;
    }
    if (std::strcmp(c, "echo") == 0) {
        // Answered only to the server being connected to, so the client cannot be made to
        // reflect packets at a third party.
        if (cls.state < CA_REQUESTING_CHALLENGE || !NET_CompareAdr(*from, clc.serverAddress))
            return;
        // Text from a packet is passed as an argument and not as the format, because it may
        // contain percent signs; print below does the same.
        NET_SendConnectionless(SIDE_CLIENT, *from, "%s", Cmd_ArgAt(1));
        return;
    }
    if (K_strcasecmp(c, "print") == 0) {
        const char *text = MSG_ReadText(msg);
        // Before a connection is begun clc.serverAddress names no server being talked to, so it is
        // not compared then.
        bool fromServer = cls.state >= CA_REQUESTING_CHALLENGE && NET_CompareBaseAdr(*from, clc.serverAddress);
        const NetAddress *rcon = RconAddress();
        // A remote-console reply is accepted in any state, since Rcon_f can send without a
        // connection.
        bool fromRcon = rcon && NET_CompareBaseAdr(*from, *rcon);
        if (!fromServer && !fromRcon)
            return;
        // Only the last 255 characters are kept as the server message, but the whole text is
        // shown: a remote-console reply (a status table) runs far longer than that.
        K_strncpyz(clc.serverMessage, text, sizeof(clc.serverMessage));
        Com_Print("%s", text);
        // While the connection is being made the server prints only to refuse it.
        if (fromServer && (cls.state == CA_REQUESTING_CHALLENGE || cls.state == CA_SENDING_CONNECT))
            CL_GiveUpRefusedConnection(text);
        return;
    }
    Com_DevPrint("Unknown connectionless packet command.\n");
}

void CL_HandlePacket(const NetAddress *from, BitMessage *msg) {
    // Counts every packet, even one dropped further down. Within this method
    // lastConnectionPacketTime moves only after the channel has accepted the packet.
    clc.lastPacketTime = cls.realTime;
    if (msg->curSize >= 4) {
        int32_t first;
        // Copied byte by byte, since packet data need not be aligned for a 32-bit read. The value
        // -1 is all ones, so byte order does not matter to the test.
        std::memcpy(&first, msg->data, 4);
        if (first == -1) {
            CL_HandleConnectionlessPacket(from, msg);
            return;
        }
    }
    // Before the channel opens, and while a demo plays, sequenced packets are not for us.
    if (cls.state < CA_AWAITING_GAMESTATE || clc.demoPlaying)
        return;
    // Only reached with an open channel, so short junk that arrives before a connection is dropped
    // without a line on the console.
    if (msg->curSize < 4) {
        Com_Print("%s: Runt packet\n", NET_AddressToString(*from));
        return;
    }
    // Compares the port as well, where the handshake replies need only come from the right host.
    if (!NET_CompareAdr(*from, clc.netchan.remote)) {
        Com_DevPrint("%s:sequenced packet without connection\n", NET_AddressToString(*from));
        return;
    }
    // When the channel does not pass a packet on, the sequence and the connection time must stay
    // as they are, and nothing may be parsed.
    if (!Netchan_Receive(&clc.netchan, msg))
        return;
    int32_t sequence;
    std::memcpy(&sequence, msg->data, 4);
    clc.serverMessageSequence = sequence;
    clc.lastPacketTime = cls.realTime;
    clc.lastConnectionPacketTime = cls.realTime;
    // Taken before parsing moves the read position: it marks where the message body starts, and
    // the demo leaves out the bytes before it.
    int headerSize = msg->readCount;
    CL_ParseServerMessage(msg);
    // Tested after parsing, so a message whose parsing ends the wait is itself recorded.
    if (clc.demoRecording && !clc.demoWaiting)
        CL_RecordDemoMessage(msg, headerSize);
}

// [SECTION] map loading by the local server

void CL_BeginMapLoad(int keepConnection) {
    if (!IsRunning())
        return;
    uiClientSeam.BeginLoading();
    uiClientSeam.ClearMenus(1);
    // Drawn here and not left to CL_RunFrame, so the loading screen is visible before the caller
    // goes on with the map.
    SCR_UpdateScreen();
    // With 0 only the loading screen is put up; connection and level stay as they are.
    if (!keepConnection)
        return;
    // A client already on this machine's server keeps its channel and goes back to waiting for a
    // gamestate. One that is offline or on another server is closed and connects anew over
    // loopback.
    if (cls.state >= CA_AWAITING_GAMESTATE && K_strcasecmp(cls.serverName, "localhost") == 0) {
        cls.state = CA_AWAITING_GAMESTATE;
        cls.updateInfo[0] = 0;
        clc.serverMessage[0] = 0;
        // The old map's configuration strings must not be read while the new gamestate is awaited.
        std::memset(&cl.gameState, 0, sizeof(cl.gameState));
        clc.lastPacketSentTime = -9999;
        SCR_UpdateScreen();
    } else {
        Cvar_SetForced("nextmap", "");
        CL_CloseConnection();
        K_strncpyz(cls.serverName, "localhost", sizeof(cls.serverName));
        cls.state = CA_SENDING_CONNECT;
        SCR_UpdateScreen();
        // With the clock at 0 the time passed is exactly 3000, which is not below RESEND_MSEC, so
        // the call of CL_CheckForResend sends at once. That call also needs the state and address
        // set just before it.
        clc.connectTime = -3000;
        NET_ParseAddress(cls.serverName, &clc.serverAddress);
        CL_CheckForResend();
    }
    // The first branch has not gone through CL_CloseConnection, so the client game and sounds are
    // still there to be stopped. After either branch the interface registers its media again.
    CL_ReleaseLevel();
}

void CL_PassCommandToServer() {
    const char *cmd = Cmd_ArgAt(0);
    // Words starting with - or + stay off the network: the - form is dropped silently, the + form
    // is reported as unknown below.
    if (cmd[0] == '-')
        return;
    if (clc.demoPlaying || cls.state != CA_IN_GAME || cmd[0] == '+') {
        Com_Print("Unknown command \"%s\"\n", cmd);
        return;
    }
    // The word and its arguments, each quoted where it must be to stay one argument on the
    // server (an item name with a blank).
    CL_QueueReliableCommand(Cmd_QuotedArgs(0));
}

// [SECTION] commands

namespace {

// Sends its arguments without its own name: "cmd say hi" queues "say hi". CL_PassCommandToServer,
// by contrast, keeps the first word.
void Cmd_f() {
    if (cls.state != CA_IN_GAME || clc.demoPlaying) {
        Com_Print("Not connected to a server.\n");
        return;
    }
    if (Cmd_ArgCount() < 2)
        return;
    CL_QueueReliableCommand(Cmd_QuotedArgs(1));
}

void Configstrings_f() {
    if (cls.state != CA_IN_GAME) {
        Com_Print("Not connected to a server.\n");
        return;
    }
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
        // Offset 0 marks a string that is not set; other offsets lead into the shared block of
        // text.
        int offset = cl.gameState.stringOffsets[i];
        if (offset)
            Com_Print("%4i: %s\n", i, cl.gameState.stringData + offset);
    }
}

void Clientinfo_f() {
    Com_Print("--------- Client Information ---------\n");
    Com_Print("state: %i\n", cls.state);
    Com_Print("Server: %s\n", cls.serverName);
    Com_Print("User info settings:\n");
    // The password travels to the server, but is never shown on the screen or in a log.
    char info[1024];
    K_strncpyz(info, Cvar_BuildInfoString(CVF_USERINFO), sizeof(info));
    // Tested first, because writing the mask for an unset password would make it look as if there
    // were one. Only the copy is changed, so the server still gets the real value.
    if (Info_ValueForKey(info, "password")[0])
        Info_SetValueForKey(info, "password", CVAR_SECRET_MASK);
    Info_PrintTable(info);
    Com_Print("--------------------------------------\n");
}

// Does not close the connection itself: it raises a drop, so leaving on purpose takes the same way
// out as an error. When already offline it does nothing.
void Disconnect_f() {
    if (cls.state != CA_OFFLINE)
        Com_RaiseError(SEVERITY_DROP, "Disconnected from server");
}

void Reconnect_f() {
    if (!cls.serverName[0] || std::strcmp(cls.serverName, "localhost") == 0) {
        Com_Print("Can't reconnect to localhost.\n");
        return;
    }
    // Large enough for any stored name: 8 characters of "connect ", up to 127 of name, a newline
    // and the closing zero make 137.
    char text[160];
    std::snprintf(text, sizeof(text), "connect %s\n", cls.serverName);
    // Queued and not called directly, so Connect_f gets its own split arguments once this command
    // has ended.
    Cbuf_AddText(text);
}

void Rcon_f() {
    if (!rconPassword->string[0]) {
        Com_Print("You must set 'rcon_password' before\nissuing an rcon command.\n");
        return;
    }
    char text[RCON_TEXT];
    // The four leading bytes mark the packet as out-of-band; read as one 32-bit number they are
    // the -1 that CL_HandlePacket tests for on packets coming in.
    std::string line = "\xff\xff\xff\xffrcon ";
    line += rconPassword->string;
    line += ' ';
    for (int i = 1; i < Cmd_ArgCount(); ++i) {
        line += Cmd_ArgAt(i);
        line += ' ';
    }
    if (line.size() + 1 > sizeof(text)) {
        Com_Print("rcon command too long\n");
        return;
    }
    std::memcpy(text, line.data(), line.size());
    text[line.size()] = 0;
    NetAddress to;
    // Once a channel is open the command goes to that server, whatever rconAddress says.
    if (cls.state >= CA_AWAITING_GAMESTATE) {
        to = clc.netchan.remote;
    } else {
        if (!rconAddress->string[0]) {
            Com_Print("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
            return;
        }
        const NetAddress *target = RconAddress();
        // Here the variable has a value that did not resolve, so there is nowhere to send.
        if (!target)
            return;
        to = *target;
    }
    NET_SendPacket(SIDE_CLIENT, static_cast<int>(line.size()) + 1, text, to);
}

// With a name alone it shows the variable, with further words it sets it and replaces an old
// value, and without arguments it does nothing.
void Setenv_f() {
    int argc = Cmd_ArgCount();
    if (argc > 2) {
        std::string value;
        for (int i = 2; i < argc; ++i) {
            value += Cmd_ArgAt(i);
            value += ' ';
        }
        setenv(Cmd_ArgAt(1), value.c_str(), 1);
    } else if (argc == 2) {
        const char *value = std::getenv(Cmd_ArgAt(1));
        if (value)
            Com_Print("%s=%s\n", Cmd_ArgAt(1), value);
        else
            Com_Print("%s undefined\n", Cmd_ArgAt(1));
    }
}

void Tiki_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("usage: tiki tikiname\n");
        return;
    }
    char name[64];
    const char *arg = Cmd_ArgAt(1);
    // A bare name gets both folder and ending, so "foo" becomes "models/foo.tik"; "a/b.tik" is
    // used as written.
    if (!std::strchr(arg, '/'))
        std::snprintf(name, sizeof(name), "models/%s", arg);
    else
        K_strncpyz(name, arg, sizeof(name));
    if (!std::strchr(name, '.'))
        K_strcat(name, sizeof(name), ".tik");
    // The model is looked up through the renderer's table of functions, which can be called only
    // while the renderer runs.
    if (!cls.rendererRunning)
        return;
    int model = cls.re.RegisterModel(name);
    ModelInfo(cls.re.GetModelTiki(model));
}

void Dialog_f() {
    int argc = Cmd_ArgCount();
    if (argc < 4) {
        Com_Print("usage: dialog title cvar_name command [width] [height]\n");
        return;
    }
    // Every text fits in 63 characters; a longer one refuses the whole dialog.
    for (int i = 1; i < argc && i <= 8; ++i) {
        // These two are width and height. They are read as numbers and not kept as text, so their
        // length is of no concern.
        if (i == 4 || i == 5)
            continue;
        if (std::strlen(Cmd_ArgAt(i)) >= DIALOG_TEXT) {
            Com_Print("dialog: argument %i is longer than %i characters\n", i, DIALOG_TEXT - 1);
            return;
        }
    }
    int width = argc > 4 ? std::atoi(Cmd_ArgAt(4)) : 300;
    int height = argc > 5 ? std::atoi(Cmd_ArgAt(5)) : 200;
    uiClientSeam.CreateDialog(Cmd_ArgAt(1), Cmd_ArgAt(2), Cmd_ArgAt(3), width, height,
                              argc > 6 ? Cmd_ArgAt(6) : "", argc > 7 ? Cmd_ArgAt(7) : "",
                              argc > 8 ? Cmd_ArgAt(8) : "");
}


struct CvarRow {
    const char *name;
    const char *value;
    int flags;
};

// CL_Startup registers these in one pass. The variables whose pointers it keeps are named there a
// second time with default and flags, so a change to such a row has to be made in both places.
constexpr CvarRow CVARS[] = {
    {"cl_motd", "1", 0},
    {"cl_timeout", "125", 0},
    {"cl_timeNudge", "0", CVF_SCRATCH},
    {"cl_shownet", "0", CVF_SCRATCH},
    {"cl_showSend", "0", CVF_SCRATCH},
    {"cl_showTimeDelta", "0", CVF_SCRATCH},
    {"cl_freezeDemo", "0", CVF_SCRATCH},
    {"rconPassword", "", CVF_SCRATCH},
    {"activeAction", "", CVF_SCRATCH},
    {"timedemo", "0", 0},
    {"cl_avidemo", "0", 0},
    {"rconAddress", "", 0},
    {"cl_yawspeed", "140", CVF_SAVED},
    {"cl_pitchspeed", "140", CVF_SAVED},
    {"cl_anglespeedkey", "1.5", 0},
    {"cl_maxpackets", "30", CVF_SAVED},
    {"cl_packetdup", "1", CVF_SAVED},
    {"cl_run", "0", CVF_SAVED},
    {"freelook", "1", CVF_SAVED},
    {"sensitivity", "5", CVF_SAVED},
    {"cl_mouseAccel", "0", CVF_SAVED},
    {"cl_showmouserate", "0", 0},
    {"cl_altbindings", "0", CVF_SAVED},
    {"cl_ctrlbindings", "0", CVF_SAVED},
    {"m_pitch", "0.022", CVF_SAVED},
    {"m_yaw", "0.022", CVF_SAVED},
    {"m_forward", "0.25", CVF_SAVED},
    {"m_up", "0", CVF_SAVED},
    {"m_side", "0.25", CVF_SAVED},
    {"m_filter", "0", CVF_SAVED},
    {"cl_updateInfoString", "", CVF_READONLY},
    {"cg_autoswitch", "1", CVF_SAVED},
    {"cl_maxPing", "800", CVF_SAVED},
    {"name", "UnnamedPlayer", CVF_SAVED | CVF_USERINFO},
    {"rate", "3000", CVF_SAVED | CVF_USERINFO},
    {"snaps", "20", CVF_SAVED | CVF_USERINFO},
    {"password", "", CVF_USERINFO},
    {"cg_predictItems", "1", CVF_SAVED | CVF_USERINFO},
    {"com_blood", "1", CVF_SAVED | CVF_USERINFO | CVF_SERVERINFO},
    {"s_milesdriver", "auto", CVF_SAVED | CVF_SOUND_LATCHED},
    {"s_reverb", "0", CVF_SAVED | CVF_SOUND_LATCHED},
    {"s_speaker_type", "0", CVF_SAVED},
};

struct CommandRow {
    const char *name;
    CommandHandler handler;
};

const CommandRow COMMANDS[] = {
    {"cmd", Cmd_f},
    {"configstrings", Configstrings_f},
    {"clientinfo", Clientinfo_f},
    {"disconnect", Disconnect_f},
    {"connect", Connect_f},
    {"reconnect", Reconnect_f},
    {"rcon", Rcon_f},
    {"setenv", Setenv_f},
    {"tikilist", TIKI_ListResident},
    {"tiki", Tiki_f},
    {"cachealltikis", TIKI_CacheAll},
    {"dialog", Dialog_f},
    {"aliasdump", Alias_GlobalPrint},
};

// Kept by hand, apart from COMMANDS: it also holds names such as record and ping that do not stand
// in that table.
constexpr const char *REMOVED_AT_SHUTDOWN[] = {
    "cmd", "configstrings", "userinfo", "snd_restart", "vid_restart", "disconnect", "record", "demo",
    "cinematic", "stoprecord", "connect", "localservers", "globalservers", "rcon", "setenv", "ping",
    "tikilist", "tiki", "vidmode", "saveshot", "dialog", "aliasdump",
};

// These read the records when called, so a module that keeps the function gets the current value
// each time.
int RealTimeMsec() { return cls.realTime; }
int ServerTimeMsec() { return cl.serverTime; }
int SnapshotStat14() { return cl.snap.ps.stats[14]; }
bool SavingShot() { return cls.savingShot; }

// Zero extents shrink the traced box to a point. The result is the part of the way covered before
// something is hit, so 0.5 means halfway and 1 an open path; entityNum may be null when the caller
// does not need it.
float TracePoint(const float *start, const float *end, int *entityNum) {
    TraceResult trace{};
    const vec3_t zero = {0, 0, 0};
    CM_TraceBox(&trace, start, end, zero, zero, 0, 1, 0);
    if (entityNum)
        *entityNum = trace.entityNum;
    return trace.fraction;
}

}  // namespace

void CL_Startup() {
    Com_Print("----- Client Initialization -----\n");
    // The whole record, unlike CL_ClearClientState, which relies on baselines that were never
    // written being zero already.
    std::memset(&cl, 0, sizeof(cl));
    std::memset(&clc, 0, sizeof(clc));
    cls.state = CA_OFFLINE;
    cls.keyCatchers = CATCH_UI;
    cls.realTime = Msec_TestClockStart();  // 0, unless a test starts the clocks near their wrap
    // Filled before the event system starts, so object code can reach the clock and register
    // commands from then on.
    objectClientSeam.RealTimeMsec = RealTimeMsec;
    objectClientSeam.AddCommand = Cmd_AddCommand;

    CL_RegisterInputCommands();
    EventSystem_Init();

    for (const CvarRow &row : CVARS)
        Cvar_Get(row.name, row.value, row.flags);
    Cvar_Get("m_invert_pitch", "0", 0);
    // Derived from the sign of m_pitch: 0.022 gives "0" and -0.022 gives "1". It follows the loop,
    // which has made sure that m_pitch exists.
    Cvar_SetForced("m_invert_pitch", Cvar_FloatValue("m_pitch") < 0 ? "1" : "0");
    cl_shownet = Cvar_Get("cl_shownet", "0", CVF_SCRATCH);
    cl_showSend = Cvar_Get("cl_showSend", "0", CVF_SCRATCH);
    cl_showTimeDelta = Cvar_Get("cl_showTimeDelta", "0", CVF_SCRATCH);
    cl_timeNudge = Cvar_Get("cl_timeNudge", "0", CVF_SCRATCH);
    cl_freezeDemo = Cvar_Get("cl_freezeDemo", "0", CVF_SCRATCH);
    cl_maxpackets = Cvar_Get("cl_maxpackets", "30", CVF_SAVED);
    cl_packetdup = Cvar_Get("cl_packetdup", "1", CVF_SAVED);
    cl_avidemo = Cvar_Get("cl_avidemo", "0", 0);
    rconPassword = Cvar_Get("rconPassword", "", CVF_SCRATCH);
    rconAddress = Cvar_Get("rconAddress", "", 0);
    activeAction = Cvar_Get("activeAction", "", CVF_SCRATCH);

    for (const CommandRow &row : COMMANDS)
        Cmd_AddCommand(row.name, row.handler);
    CL_RegisterDemoCommands();
    // Runs before the queued commands below, so that the temporary of a recording started by one
    // of them is not taken for an unfinished one.
    CL_RecoverUnfinishedDemos();
    CL_RegisterBrowserCommands();
    CL_RegisterScreenCommands();
    EventDocs_RegisterCommands();

    CL_StartRenderer();
    SCR_RegisterCvars();
    Cbuf_Run(0);

    // Opens the IsRunning gates. It has to precede CL_StartSubsystems, which would otherwise
    // return at its first line.
    Cvar_SetForced("cl_running", "1");
    CL_StartSubsystems();
    Com_Print("----- Client Initialization Complete -----\n");
}

void CL_Shutdown() {
    Com_Print("----- CL_Shutdown -----\n");
    // Stops a second call made while the first is still at work, so that nothing is taken down
    // twice.
    if (cls.shuttingDown) {
        std::printf("recursive shutdown\n");
        return;
    }
    cls.shuttingDown = true;
    // Has to come while cl_running is still set, because CL_CloseConnection returns at once
    // without it, and before the renderer goes, which it may still call.
    CL_CloseConnection();
    S_ShutdownSound(1);
    // Covers the case where cl_running was already off and the close above did nothing.
    CL_UnloadCGame();
    CL_ShutdownRenderer();
    uiClientSeam.Teardown();
    // Both flags are cleared so that a later CL_Startup brings the interface up again.
    cls.uiStarted = false;
    cls.uiMediaRegistered = false;
    for (const char *name : REMOVED_AT_SHUTDOWN)
        Cmd_DropCommand(name);
    Cvar_SetForced("cl_running", "0");
    cls.shuttingDown = false;
    Com_Print("-----------------------\n");
    // Event tables and the client's tagged memory go last, after the parts above have been closed.
    EventSystem_Shutdown();
    FreeAllDispatchTables();
    Z_FreeTagBlocks(ZONE_CLIENT);
}

void CL_RunFrame(int msec) {
    if (!IsRunning())
        return;
    CL_FinishModuleCall();
    // Acts on what packets changed since the last frame: once the state has reached
    // CA_LOADING_WORLD, the client game is loaded here.
    CL_StartSubsystems();
    if (cl_avidemo->integer) {
        if (cls.state == CA_IN_GAME)
            Cbuf_ExecuteText(WHEN_NOW, "screenshot silent\n");
        // Gives each frame the same length however long it really took, so the screenshots lie
        // evenly apart: a value of 25 makes every frame 40 milliseconds.
        msec = 1000 / cl_avidemo->integer;
    }
    cls.frameTime = msec;
    // Advanced before the steps below, which measure their waits against it. Msec_Add is used
    // because this clock can run up to the end of its range and wrap.
    cls.realTime = Msec_Add(cls.realTime, msec);
    // Four milliseconds make one unit of the graph, so a frame of 40 is drawn as 10.
    if (cl_timegraph && cl_timegraph->integer)
        SCR_AddGraphValue(msec * 0.25f, 0);
    // Comes before the send, so that changed user settings can leave with this frame's packet.
    CL_CheckUserinfo();
    CL_SendCommands();
    CL_CheckForResend();
    CL_CheckGamestateWait();
    CL_CheckServerTimeout();
    // The level's time is settled before scheduled events, picture and sound, so all three work
    // from the same moment.
    CL_SetCGameTime();
    RunScheduledEvents();
    SCR_UpdateScreen();
    S_FrameUpdate();
}

namespace {

// Adapters between the seam slots and the client's own signatures, such as an int result turned
// into a bool or an int value into a float.
void SeamPacket(const NetAddress *from, BitMessage *message) { CL_HandlePacket(from, message); }
bool SeamCGameCommand() { return CL_CGameConsoleCommand() != 0; }
void SeamAddGraphValue(int a, int b) { SCR_AddGraphValue(static_cast<float>(a), b); }
void SeamBeginMapLoad(int full) { CL_BeginMapLoad(full); }

}  // namespace

// Only stores addresses, so it needs nothing to be started. It has to run first, because
// CL_Startup itself is reached through clientSeam.
void CL_InstallSeams() {
    clientSeam.Startup = CL_Startup;
    clientSeam.Shutdown = CL_Shutdown;
    clientSeam.RunFrame = CL_RunFrame;
    clientSeam.HandleKey = CL_HandleKey;
    clientSeam.HandleChar = CL_HandleChar;
    clientSeam.MouseMotionEvent = CL_MouseMotionEvent;
    clientSeam.JoystickEvent = CL_JoystickEvent;
    clientSeam.ReleaseAllKeys = CL_ReleaseAllKeys;
    clientSeam.RegisterBindCommands = CL_RegisterBindCommands;
    clientSeam.SaveBindings = CL_SaveBindings;
    clientSeam.HandlePacket = SeamPacket;
    clientSeam.DropToMenu = CL_DropToMenu;
    clientSeam.ReleaseLevel = CL_ReleaseLevel;
    clientSeam.StartSubsystems = CL_StartSubsystems;
    clientSeam.PassCommandToServer = CL_PassCommandToServer;
    clientSeam.CGameConsoleCommand = SeamCGameCommand;
    clientSeam.UpdateScreen = SCR_UpdateScreen;
    clientSeam.RefreshLoadingScreen = CL_RefreshLoadingScreen;
    clientSeam.BeginMapLoad = SeamBeginMapLoad;
    clientSeam.AddGraphValue = SeamAddGraphValue;

    soundHostSeam.RealTime = RealTimeMsec;
    soundHostSeam.ServerTime = ServerTimeMsec;
    soundHostSeam.SnapshotStat14 = SnapshotStat14;
    soundHostSeam.SavingShot = SavingShot;
    soundHostSeam.TracePoint = TracePoint;
}
