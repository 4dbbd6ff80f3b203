// Client connections: the connect request, the slot a client takes, the gamestate it receives,
// its entry into the world, userinfo changes, reliable server commands and dropping.
#include "server/sv_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/cvar_seconds.h"
#include "core/console/repeated_lines.h"
#include "core/wire/seam_sys_net.h"
#include "core/startup/com_frame.h"
#include "core/text/info_string.h"
#include "core/text/shared_string.h"
#include "core/wire/delta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A new connection's times start this far ahead of the server time.
constexpr int CONNECT_TIME_LEAD_MSEC = 800;

// Whether the client's connect came in this level. A level start puts the server time back to
// 0, so the time of a connect before it says nothing about how long ago that was.
bool ConnectedThisLevel(const ClientRecord *client) {
    return client->connectLevelId == sv.levelId && client->connectTime <= svs.time + CONNECT_TIME_LEAD_MSEC;
}

// Milliseconds since the client's connect; a connect of an earlier level counts from the level's
// start.
int SinceConnect(const ClientRecord *client) {
    return ConnectedThisLevel(client) ? svs.time - client->connectTime : svs.time;
}

int ConnectedCount() {
    int n = 0;
    for (int i = 0; i < SV_MaxClients(); ++i)
        if (svs.clients[i].state >= CS_CONNECTED)
            ++n;
    return n;
}

void ClientUserinfoCmd(ClientRecord *client) {
    K_strncpyz(client->userinfo, Cmd_ArgAt(1), sizeof(client->userinfo));
    // The address the server saw is the only "ip" a client has; a client cannot set its own.
    Info_SetValueForKey(client->userinfo, "ip", NET_AddressToString(client->channel.remote));
    if (client->gentity) {
        SV_CallGame(&GameExports::ClientUserinfoChanged, client->gentity, client->userinfo);
        SV_CheckGameError();
    }
    SV_ApplyUserinfo(client);
}

void ClientDisconnectCmd(ClientRecord *client) { SV_RemoveClient(client, "disconnected"); }

struct ServerCommandEntry {
    const char *name;
    void (*handler)(ClientRecord *);
};
constexpr ServerCommandEntry kClientCommands[] = {
    {"userinfo", ClientUserinfoCmd},
    {"disconnect", ClientDisconnectCmd},
};

// Sends the pending reliable commands at once, so that a dropped client reads its "disconnect"
// even though a zombie gets no more snapshots. A client in the game runs reliable commands only
// as a snapshot arrives, so one that had its gamestate also gets an empty snapshot (its last
// player state, no entities) in the same message, built from the client's record alone. Its time
// is never before that of the last message sent: a level start that failed, or a loaded game,
// may have put the server's clock back, and a snapshot from the past ends a client's game with
// an error of its own instead of the reason.
void SendFinalCommands(ClientRecord *client, bool inGame) {
    if (client->channel.remote.type == ADDR_BOT || client->channel.nextToSend <= 0)
        return;
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    msg.allowOverflow = true;
    SV_WritePendingCommands(client, &msg);
    if (inGame) {
        const ClientFrame &last = client->frames[(client->channel.nextToSend - 1) & (PACKET_BACKUP - 1)];
        ClientFrame &frame = client->frames[client->channel.nextToSend & (PACKET_BACKUP - 1)];
        PlayerNetState ps = last.playerState;
        int time = last.sentTime > svs.time ? last.sentTime : svs.time;
        frame.entityCount = 0;
        frame.firstEntity = svs.snapshotRingNext;
        frame.areaMaskLength = 0;
        std::memset(frame.areaMask, 0, sizeof(frame.areaMask));
        frame.playerState = ps;
        frame.sentTime = time;
        frame.ackTime = -1;
        SV_WriteSnapshotAt(client, &msg, time);
    }
    if (!msg.overflowed)
        Netchan_Send(&client->channel, msg.curSize, msg.data);
}

// The slot a new connection from `from` takes among [first, sv_maxclients): the first free one;
// when none is free, that of the oldest connection still pending (a newcomer that goes on to send
// its messages always finds a slot, however many connections a flood leaves half made); null when
// players hold every slot. An address that already holds MAX_HANDSHAKES_PER_ADDRESS pending
// connections (players in the game, or on their way back after a level change, do not count)
// takes the slot of its own oldest one instead: a flood from one address holds no more slots than
// that, and a client behind the same address still gets in.
ClientRecord *PickSlot(int first, NetAddress from) {
    ClientRecord *freeSlot = nullptr, *oldestPending = nullptr, *oldestOwn = nullptr;
    int own = 0;
    auto older = [](const ClientRecord *c, const ClientRecord *than) {
        return !than || SinceConnect(c) > SinceConnect(than);
    };
    for (int i = first; i < SV_MaxClients() && i < sv_maxclients->integer; ++i) {
        ClientRecord *c = &svs.clients[i];
        if (c->state == CS_FREE) {
            if (!freeSlot)
                freeSlot = c;
            continue;
        }
        if (!SV_HandshakePending(c))
            continue;
        if (older(c, oldestPending))
            oldestPending = c;
        if (NET_CompareBaseAdr(from, c->channel.remote)) {
            ++own;
            if (older(c, oldestOwn))
                oldestOwn = c;
        }
    }
    if (own >= MAX_HANDSHAKES_PER_ADDRESS)
        return oldestOwn;
    return freeSlot ? freeSlot : oldestPending;
}

// A flood of reconnects prints a line per datagram otherwise.
RepeatedLines reconnectLines;

}  // namespace

void SV_ForgetRepeats() { reconnectLines.Forget(); }

bool SV_HandshakePending(const ClientRecord *client) {
    if (client->state != CS_CONNECTED && client->state != CS_PRIMED)
        return false;
    if (client->enteredGame || client->channel.remote.type == ADDR_LOOPBACK || client->channel.remote.type == ADDR_BOT)
        return false;
    return !client->heard || SinceConnect(client) > ENTER_GAME_TIMEOUT_MSEC;
}

void SV_GiveUpHandshake(ClientRecord *client) {
    // One that sent messages is told, so that a client still loading the level does not wait for
    // snapshots that never come.
    if (client->heard) {
        SV_SendServerCommand(client, "disconnect");
        SendFinalCommands(client, client->state >= CS_PRIMED);
    }
    if (client->gentity && gameExports) {
        SV_CallGame(&GameExports::ClientDisconnect, client->gentity);
        SV_CheckGameError();
    }
    client->gentity = nullptr;
    client->state = CS_FREE;
}

bool SV_ListedAsPlayer(const ClientRecord *client) {
    return client->state >= CS_CONNECTED && !SV_HandshakePending(client);
}

int SV_ConfigstringTotal() {
    int total = 0;
    for (const char *text : sv.configTexts)
        if (text && text[0])
            total += static_cast<int>(std::strlen(text)) + 1;
    return total;
}

void SVC_DirectConnect(NetAddress from) {
    Com_DevPrint("SVC_DirectConnect ()\n");
    char userinfo[1024];
    K_strncpyz(userinfo, Cmd_ArgAt(1), sizeof(userinfo));
    int protocol = std::atoi(Info_ValueForKey(userinfo, "protocol"));
    if (protocol != 1) {
        NET_SendConnectionless(SIDE_SERVER, from, "print\nServer uses protocol version %i.\n", 1);
        Com_DevPrint("    rejected connect from version %i\n", protocol);
        return;
    }
    int kport = std::atoi(Info_ValueForKey(userinfo, "kport"));
    int challenge = std::atoi(Info_ValueForKey(userinfo, "challenge"));
    char addressText[MAX_ADDRESS_TEXT];
    if (NET_IsLoopback(from)) {
        K_strncpyz(addressText, "localhost", sizeof(addressText));
    } else {
        if (!SV_ChallengeValid(from, challenge)) {
            if (SV_RateLimitAllows(from, LIMIT_CONNECT))
                NET_SendConnectionless(SIDE_SERVER, from, challenge ? "print\nBad challenge.\n"
                                                                    : "print\nNo challenge for address.\n");
            return;
        }
        K_strncpyz(addressText, NET_AddressToString(from), sizeof(addressText));
    }
    Info_SetValueForKey(userinfo, "ip", addressText);

    ClientRecord *slot = nullptr;
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *c = &svs.clients[i];
        if (c->state == CS_FREE || !NET_CompareBaseAdr(from, c->channel.remote))
            continue;
        if (c->channel.kport != kport && c->channel.remote.port != from.port)
            continue;
        // A connect of an earlier level is long past, whatever the server time says now.
        if (ConnectedThisLevel(c) &&
            svs.time - c->connectTime < Cvar_SecondsAsMsec(Cvar_Get("sv_reconnectlimit", "3", 0))) {
            Com_DevPrint("%s:reconnect rejected : too soon\n", addressText);
            return;
        }
        if (int count = reconnectLines.Count(addressText); count == 1)
            Com_Print("%s:reconnect\n", addressText);
        else if (count)
            Com_Print("%s:reconnect (%i times)\n", addressText, count);
        slot = c;
        break;
    }
    if (!slot) {
        // Private slots need a password the operator actually set; an empty one opens nothing.
        const char *privatePassword = Cvar_StringValue("sv_privatePassword");
        bool isPrivate = privatePassword[0] && std::strcmp(Info_ValueForKey(userinfo, "password"), privatePassword) == 0;
        int first = isPrivate ? 0 : static_cast<int>(Cvar_FloatValue("sv_privateClients"));
        slot = PickSlot(first < 0 ? 0 : first, from);
        if (!slot) {
            if (SV_RateLimitAllows(from, LIMIT_CONNECT))
                NET_SendConnectionless(SIDE_SERVER, from, "print\nServer is full.\n");
            Com_DevPrint("Rejected a connection.\n");
            return;
        }
        if (slot->state != CS_FREE) {
            Com_DevPrint("%s: connection never completed, its slot given to a new one\n",
                         NET_AddressToString(slot->channel.remote));
            SV_GiveUpHandshake(slot);
        }
    }

    int n = static_cast<int>(slot - svs.clients);
    std::memset(static_cast<void *>(slot), 0, sizeof(*slot));
    slot->gentity = SV_GameEntityAt(n);
    slot->soundCount = 0;
    Netchan_Open(&slot->channel, SIDE_SERVER, from, kport);
    slot->address = from;
    slot->qport = kport;
    K_strncpyz(slot->userinfo, userinfo, sizeof(slot->userinfo));
    const char *refusal = SV_CallGame(&GameExports::ClientConnect, n, 1);
    SV_CheckGameError();
    if (refusal) {
        NET_SendConnectionless(SIDE_SERVER, from, "print\n%s\n", refusal);
        Com_DevPrint("Game rejected a connection: %s.\n", refusal);
        slot->state = CS_FREE;
        return;
    }
    SV_ApplyUserinfo(slot);
    Com_DevPrint("Going from CS_FREE to CS_CONNECTED for %s\n", SV_Printable(slot->name));
    NET_SendConnectionless(SIDE_SERVER, from, "connectResponse");
    slot->state = CS_CONNECTED;
    slot->nextSnapshotTime = slot->lastHeardTime = slot->connectTime = svs.time + CONNECT_TIME_LEAD_MSEC;
    slot->connectLevelId = sv.levelId;
    slot->gamestateMessage = -1;
    slot->deltaBase = -1;
    if (ConnectedCount() == 1 || ConnectedCount() == SV_MaxClients())
        svs.heartbeatDue = -9999999;
}

void SV_RemoveClient(ClientRecord *client, const char *reason) {
    if (client->state == CS_ZOMBIE || client->state == CS_FREE)
        return;
    char text[1024];
    std::snprintf(text, sizeof(text), "print \"%s %s\n\"", client->name, reason);
    SV_ShowBroadcast(text);
    for (int i = 0; i < SV_MaxClients(); ++i)
        if (svs.clients[i].state >= CS_PRIMED)
            SV_SendServerCommand(&svs.clients[i], "%s", text);
    // One still joining (a gamestate refused) hears its reason too, before its disconnect.
    if (client->state < CS_PRIMED)
        SV_SendServerCommand(client, "%s", text);
    Com_DevPrint("Going to CS_ZOMBIE for %s\n", SV_Printable(client->name));
    bool inGame = client->state >= CS_PRIMED;
    client->state = CS_ZOMBIE;
    if (client->gentity && gameExports) {
        SV_CallGame(&GameExports::ClientDisconnect, client->gentity);
        SV_CheckGameError();
    }
    SV_SendServerCommand(client, "disconnect");
    SendFinalCommands(client, inGame);
    client->gentity = nullptr;
    if (client->channel.remote.type == ADDR_BOT && client->address.type == ADDR_BOT)
        client->state = CS_FREE;  // a bot leaves no late packets behind
    if (ConnectedCount() == 0)
        svs.heartbeatDue = -9999999;
}

void SV_TellLevelFailed(ClientRecord *client, const char *message) {
    if (client->state < CS_CONNECTED || NET_IsLoopback(client->channel.remote) ||
        client->channel.remote.type == ADDR_BOT)
        return;
    // Queued without the overflow drop, which would call into the module: a client without room
    // for the two commands is left to its own timeout.
    if (client->reliableSequence - client->reliableAcknowledge > MAX_RELIABLE_COMMANDS - 2)
        return;
    SV_SendServerCommand(client, "print \"%s\"", message);
    SV_SendServerCommand(client, "disconnect");
    bool inGame = client->state >= CS_PRIMED;
    client->state = CS_ZOMBIE;
    // Twice, as a stopping server does: one lost datagram must not leave the player waiting.
    SendFinalCommands(client, inGame);
    SendFinalCommands(client, inGame);
}

void SV_SendGameState(ClientRecord *client) {
    Com_DevPrint("SV_SendGameState() for %s\n", SV_Printable(client->name));
    // Written whole before anything is sent: the buffer holds every configstring and every
    // baseline a module can have, so a gamestate too big for one message is measured, not cut.
    static byte buffer[GAMESTATE_BUFFER_BYTES];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    MSG_WriteInt8(&msg, svc_gamestate);
    MSG_WriteInt32(&msg, client->reliableSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; ++i) {
        const char *text = sv.configTexts[i];
        if (!text || !text[0])
            continue;
        MSG_WriteInt8(&msg, svc_configstring);
        MSG_WriteInt16(&msg, i);
        MSG_WriteString(&msg, text);
    }
    EntityNetState nullState;
    MSG_InitEntityNetState(&nullState);
    for (int i = 0; i < sv.moduleEntityCount && i < MAX_GENTITIES; ++i) {
        if (sv.entities[i].baseline.number < 0 || sv.entities[i].baseline.number != i || i == 0)
            continue;
        MSG_WriteInt8(&msg, svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullState, &sv.entities[i].baseline, true);
    }
    MSG_WriteInt8(&msg, svc_bad);
    if (msg.overflowed || msg.curSize > GAMESTATE_MESSAGE_LIMIT) {
        // A receiver refuses a message this long; a cut one would leave it without baselines.
        Com_Print("WARNING: gamestate for %s is %s%i bytes, more than a message holds (%i)\n",
                  SV_Printable(client->name), msg.overflowed ? "over " : "", msg.curSize,
                  GAMESTATE_MESSAGE_LIMIT);
        SV_DropClient(client, "gamestate too large");
        return;
    }
    Com_DevPrint("Going from CS_CONNECTED to CS_PRIMED for %s\n", SV_Printable(client->name));
    client->state = CS_PRIMED;
    client->gamestateMessage = client->channel.nextToSend;
    // The slot's entity, numbered: a primed client is sent snapshots, and after a full reload the
    // module's arrays may lie elsewhere than the entity this record last held.
    int n = static_cast<int>(client - svs.clients);
    client->gentity = SV_GameEntityAt(n);
    client->gentity->netState.number = n;
    SV_TransmitToClient(&msg, client);
}

void SV_ActivateClient(ClientRecord *client, const MoveCommand *command) {
    Com_DevPrint("Going from CS_PRIMED to CS_ACTIVE for %s\n", SV_Printable(client->name));
    client->state = CS_ACTIVE;
    client->enteredGame = true;
    int n = static_cast<int>(client - svs.clients);
    GameEntity *entity = SV_GameEntityAt(n);
    entity->netState.number = n;
    client->gentity = entity;
    client->deltaBase = -1;
    client->nextSnapshotTime = sv_maxclients->integer == 1 ? svs.time + 500 : svs.time;
    client->lastMove = *command;
    SV_CallGame(&GameExports::ClientBegin, entity, command);
    SV_CheckGameError();
}

void SV_ApplyUserinfo(ClientRecord *client) {
    K_strncpyz(client->name, Info_ValueForKey(client->userinfo, "name"), sizeof(client->name));
    bool dedicatedPublic = com_dedicated && com_dedicated->integer == 2;
    if (sysNetSeam.AddressIsLAN(client->channel.remote) && !dedicatedPublic) {
        client->rate = 99999;
    } else {
        const char *rate = Info_ValueForKey(client->userinfo, "rate");
        if (!rate[0]) {
            client->rate = 3000;
        } else {
            client->rate = std::atoi(rate);
            client->rate = client->rate < 1000 ? 1000 : client->rate > 90000 ? 90000 : client->rate;
        }
    }
    const char *snaps = Info_ValueForKey(client->userinfo, "snaps");
    if (!snaps[0]) {
        client->snapshotInterval = 50;
    } else {
        int n = std::atoi(snaps);
        client->snapshotInterval = n <= 0 ? 1000 : n > 30 ? 1000 / 30 : 1000 / n;
    }
}

void SV_RunClientCommand(ClientRecord *client, const char *text) {
    Cmd_SplitArgs(text);
    for (const ServerCommandEntry &entry : kClientCommands)
        if (std::strcmp(Cmd_ArgAt(0), entry.name) == 0) {
            entry.handler(client);
            return;
        }
    if (sv.state == SERVER_RUNNING && client->gentity) {
        SV_CallGame(&GameExports::ClientCommand, client->gentity);
        SV_CheckGameError();
    }
}

void SV_QueueReliableCommand(ClientRecord *client, const char *text) { SV_SendServerCommand(client, "%s", text); }
