// Client messages: every packet that reaches the server, matched to its client, passed through
// the client's net channel and read: acknowledgements, reliable client commands and moves.
#include "server/sv_local.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/startup/com_frame.h"
#include "core/text/shared_string.h"
#include "core/wire/delta.h"

#include <algorithm>
#include <cstring>

void SV_ReadPackets(const NetAddress *from, BitMessage *msg) {
    if (msg->curSize >= 4) {
        int32_t first;
        std::memcpy(&first, msg->data, sizeof(first));
        if (first == -1) {
            SV_OutOfBandPacket(*from, msg);
            return;
        }
    }
    MSG_StartRead(msg);
    MSG_ReadInt32(msg);
    int kport = MSG_ReadInt16(msg) & 0xffff;
    if (MSG_ReadOverflowed(msg))
        return;
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->state == CS_FREE || !NET_CompareBaseAdr(*from, client->channel.remote))
            continue;
        if ((client->channel.kport & 0xffff) != kport)
            continue;
        // The channel judges the packet from the address it knows; a translated port is taken
        // only once the packet proved to belong to this connection.
        NetAddress known = client->channel.remote;
        client->channel.remote.port = from->port;
        MSG_StartRead(msg);
        bool accepted = Netchan_Receive(&client->channel, msg);
        if (!accepted) {
            client->channel.remote = known;
            return;
        }
        if (known.port != from->port) {
            Com_Print("SV_ReadPackets: fixing up a translated port\n");
            client->address.port = from->port;
        }
        // Only a message that reads as this connection's counts as hearing from it: a bare
        // datagram that the channel takes (its sequence and kport alone) keeps no slot alive.
        if (client->state != CS_ZOMBIE)
            SV_ParseClientMessage(client, msg);
        return;
    }
    // Unknown connections: a spoofed flood gets a bounded number of answers.
    if (SV_RateLimitAllows(*from, LIMIT_DISCONNECT))
        NET_SendConnectionless(SIDE_SERVER, *from, "disconnect");
}

void SV_ParseClientMessage(ClientRecord *client, BitMessage *msg) {
    int serverId = MSG_ReadInt32(msg);
    int messageAck = MSG_ReadInt32(msg);
    int commandAck = MSG_ReadInt32(msg);
    if (MSG_ReadOverflowed(msg))
        return;
    // Acknowledgements name messages and commands actually sent. A message whose acknowledgements
    // are negative, in the future or older than the command ring is not one of this connection's:
    // it is not read, and it does not count as hearing from the client.
    bool messageAckSent = messageAck >= 0 && messageAck < client->channel.nextToSend;
    bool commandAckSent = commandAck >= 0 && commandAck <= client->reliableSequence &&
                          commandAck >= client->reliableSequence - MAX_RELIABLE_COMMANDS;
    if (!messageAckSent || !commandAckSent)
        return;
    client->messageAcknowledged = messageAck;
    client->reliableAcknowledge = commandAck;
    client->lastHeardTime = svs.time;
    client->heard = true;

    if (serverId != sv.levelId) {
        if (serverId != sv.previousLevelId && client->gamestateMessage < client->messageAcknowledged) {
            Com_DevPrint("%s : dropped gamestate, resending\n", SV_Printable(client->name));
            SV_SendGameState(client);
        }
        return;
    }
    int op;
    for (;;) {
        op = MSG_ReadUInt8(msg);
        if (op != clc_reliableCommand)
            break;
        if (!SV_ReadClientCommand(client, msg) || client->state == CS_ZOMBIE)
            return;
    }
    if (op == clc_userMove)
        SV_ReadMoveCommands(client, msg, true);
    else if (op == clc_userMoveFull)
        SV_ReadMoveCommands(client, msg, false);
    else if (op != -1)
        Com_Print("WARNING: bad command byte for client %i\n", static_cast<int>(client - svs.clients));
    if (msg->readCount != msg->curSize && !MSG_ReadOverflowed(msg))
        Com_Print("WARNING: Junk at end of packet for client %i\n", static_cast<int>(client - svs.clients));
}

bool SV_ReadClientCommand(ClientRecord *client, BitMessage *msg) {
    int sequence = MSG_ReadInt32(msg);
    const char *text = MSG_ReadText(msg);
    if (MSG_ReadOverflowed(msg))
        return false;
    if (sequence <= client->clientCommandSequence)
        return true;
    ConsoleVar *developer = Cvar_Lookup("developer");
    if (developer && developer->integer == 2)
        Com_DevPrint("clientCommand: %s : %i : %s\n", SV_Printable(client->name), sequence, SV_Printable(text));
    if (int64_t(sequence) > int64_t(client->clientCommandSequence) + 1) {
        SV_LostCommands(client, sequence);
        return false;
    }
    bool listen = com_clRunning && com_clRunning->integer;
    // A stalled command is sent again by the client, but a client that leaves sends its
    // disconnect only as it closes: that one is never held back, or the player would stay listed
    // until the timeout.
    bool leaving = K_strcasecmp(text, "disconnect") == 0;
    if (!listen && !leaving && Cvar_FloatValue("sv_floodProtect") != 0 && svs.time < client->commandAllowedTime) {
        Com_DevPrint("stalled clientCommand for %s\n", SV_Printable(client->name));
        return false;
    }
    client->commandAllowedTime = svs.time + 1000;
    char line[1024];
    std::strncpy(line, text, sizeof(line) - 1);
    line[sizeof(line) - 1] = 0;
    SV_RunClientCommand(client, line);
    client->clientCommandSequence = sequence;
    return true;
}

void SV_ReadMoveCommands(ClientRecord *client, BitMessage *msg, bool delta) {
    client->deltaBase = delta ? client->messageAcknowledged : -1;
    int count = MSG_ReadUInt8(msg);
    if (count < 1) {
        Com_Print("cmdCount < 1\n");
        return;
    }
    if (count > MAX_PACKET_USERCMDS) {
        Com_Print("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }
    MoveCommand commands[MAX_PACKET_USERCMDS];
    MoveCommand previous{};
    for (int i = 0; i < count; ++i) {
        MSG_ParseUserCmdDelta(msg, &previous, &commands[i]);
        previous = commands[i];
    }
    if (MSG_ReadOverflowed(msg))
        return;
    for (int i = 0; i < count; ++i)
        commands[i].time = std::clamp(commands[i].time, svs.time - MAX_COMMAND_LAG_MSEC, svs.time + MAX_COMMAND_LEAD_MSEC);
    ClientFrame *frame = &client->frames[client->messageAcknowledged & (PACKET_BACKUP - 1)];
    if (frame->ackTime < 0 || frame->ackTime == 0)
        frame->ackTime = svs.time;
    if (client->state == CS_PRIMED)
        SV_ActivateClient(client, &commands[0]);
    if (client->state != CS_ACTIVE) {
        client->deltaBase = -1;
        return;
    }
    int last = commands[count - 1].time;
    for (int i = 0; i < count; ++i) {
        if (commands[i].time > last)
            continue;
        SV_RunMoveCommand(client, &commands[i]);
        if (client->state != CS_ACTIVE)
            return;
    }
}

void SV_RunMoveCommand(ClientRecord *client, const MoveCommand *command) {
    client->lastMove = *command;
    if (client->state == CS_ACTIVE && client->gentity) {
        SV_CallGame(&GameExports::ClientThink, client->gentity, command);
        SV_CheckGameError();
    }
}
