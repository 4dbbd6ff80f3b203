// Client packets: the ring of reliable commands, the userinfo check, the pacing of packets and
// the packet layout with the move commands that input builds.
#include "client/cl_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/wire/delta.h"
#include "core/wire/seam_sys_net.h"

#include <cstdio>
#include <cstring>

namespace {

// Room kept free for the move commands when reliable commands are written: 32 commands at
// their largest delta form, the operation and the count.
constexpr int MOVE_RESERVE = 2 + MAX_PACKET_USERCMDS * 32;
// A six-character command therefore needs 12 bytes.
constexpr int RELIABLE_OVERHEAD = 1 + 4 + 1;  // operation, number, terminating zero

// Writes the nearer bound back into the variable itself, so callers read its integer again instead
// of using the result.
ConsoleVar *ClampVar(ConsoleVar *var, int low, int high) {
    char text[16];
    if (var->integer < low) {
        std::snprintf(text, sizeof(text), "%i", low);
        Cvar_SetForced(var->name, text);
    } else if (var->integer > high) {
        std::snprintf(text, sizeof(text), "%i", high);
        Cvar_SetForced(var->name, text);
    }
    return var;
}

}  // namespace

void CL_QueueReliableCommand(const char *text) {
    // Each unacknowledged command owns one ring slot. With MAX_RELIABLE of them waiting, one more
    // would overwrite the oldest before the server confirmed it.
    if (clc.reliableSequence - clc.reliableAcknowledge >= MAX_RELIABLE)
        Com_RaiseError(SEVERITY_DROP, "Client command overflow");
    clc.reliableSequence++;
    K_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE - 1)], text, RELIABLE_TEXT);
}

void CL_CheckUserinfo() {
    // Returning before the flag is cleared keeps an early change pending until connecting starts.
    if (cls.state < CA_SENDING_CONNECT)
        return;
    if (!(cvarChangedFlags & CVF_USERINFO))
        return;
    // Only this bit is cleared, so changes of other kinds stay flagged. Several userinfo changes
    // between two calls go out as one command.
    cvarChangedFlags &= ~CVF_USERINFO;
    char text[RELIABLE_TEXT];
    std::snprintf(text, sizeof(text), "userinfo \"%s\"", Cvar_BuildInfoString(CVF_USERINFO));
    CL_QueueReliableCommand(text);
}

bool CL_PacketDue() {
    if (clc.demoPlaying)
        return false;
    if (cls.state != CA_AWAITING_SNAPSHOT && cls.state != CA_IN_GAME) {
        if (Msec_Since(cls.realTime, clc.lastPacketSentTime) < 1000)
            return false;
    }
    if (NET_IsLoopback(clc.netchan.remote) || sysNetSeam.AddressIsLAN(clc.netchan.remote))
        return true;
    // The lower bound also keeps the division below from dividing by zero.
    ClampVar(cl_maxpackets, 15, 100);
    int last = cl.outPackets[(clc.netchan.nextToSend - 1) & PACKET_MASK].realTime;
    // Whole milliseconds: a limit of 30 gives a gap of 33, and 100 gives 10.
    return Msec_Since(cls.realTime, last) >= static_cast<unsigned>(1000 / cl_maxpackets->integer);
}

void CL_SendCommands() {
    if (cls.state < CA_AWAITING_GAMESTATE)
        return;
    if (CL_LocalServerPaused())
        return;
    // Queued even when no packet is due; the next packet picks up the commands gathered meanwhile.
    CL_QueueMoveCommand();
    if (CL_PacketDue())
        CL_SendClientPacket();
    else if (cl_showSend->integer)
        Com_Print(". ");
}

void CL_SendClientPacket() {
    if (clc.demoPlaying)
        return;
    static byte data[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, data, sizeof(data));
    MSG_WriteInt32(&msg, cl.serverId);
    MSG_WriteInt32(&msg, clc.serverMessageSequence);
    MSG_WriteInt32(&msg, clc.serverCommandSequence);
    // Every unacknowledged command, oldest first, as long as it fits beside the moves; the rest
    // go in a later packet.
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; ++i) {
        const char *text = clc.reliableCommands[i & (MAX_RELIABLE - 1)];
        int need = RELIABLE_OVERHEAD + static_cast<int>(std::strlen(text));
        // Stops at the first command that doesn't fit, even if a later one would, so the numbers
        // sent have no gaps.
        if (msg.curSize + need + MOVE_RESERVE > msg.maxSize - MSG_FULL_MARGIN)
            break;
        MSG_WriteInt8(&msg, clc_reliableCommand);
        MSG_WriteInt32(&msg, i);
        MSG_WriteString(&msg, text);
    }

    ClampVar(cl_packetdup, 0, 5);
    // Reaches back past the last packet to repeat its moves. With nextToSend 20 and cl_packetdup
    // 1, counting starts after packet 18, so packet 19's commands go again and its loss costs
    // none.
    int oldPacketNum = (clc.netchan.nextToSend - 1 - cl_packetdup->integer) & PACKET_MASK;
    int count = CL_CounterDistance(cl.outPackets[oldPacketNum].commandNumber, cl.cmdNumber);
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_Print("MAX_PACKET_USERCMDS\n");
    }
    int lastServerTime = 0;
    if (count >= 1) {
        if (cl_showSend->integer)
            Com_Print("(%i)", count);
        // Needs cl.snap to come from the very message acknowledged in the header.
        bool delta = !cl_nodelta->integer && cl.snap.valid && !clc.demoWaiting &&
                     clc.serverMessageSequence == cl.snap.messageNum;
        MSG_WriteInt8(&msg, delta ? clc_userMove : clc_userMoveFull);
        MSG_WriteInt8(&msg, count);
        MoveCommand previous{};
        for (int i = 0; i < count; ++i) {
            // Oldest first, ending at the newest: cmdNumber 50 with count 3 sends 48, 49 and 50.
            // Each is a delta from the one before, the first from zeros.
            const MoveCommand &cmd = cl.cmds[CL_CounterAdd(cl.cmdNumber, i + 1 - count) & CMD_MASK];
            MSG_WriteUserCmdDelta(&msg, &previous, &cmd);
            previous = cmd;
        }
        lastServerTime = previous.time;
    }
    // Filled before Netchan_Send, while nextToSend still names this packet. ParseSnapshot matches
    // serverTime here against the player's command time to work out the ping.
    OutPacket &packet = cl.outPackets[clc.netchan.nextToSend & PACKET_MASK];
    packet.realTime = cls.realTime;
    packet.serverTime = lastServerTime;
    packet.commandNumber = cl.cmdNumber;
    cl.outPacketsStored = 1;
    clc.lastPacketSentTime = cls.realTime;
    if (cl_showSend->integer)
        Com_Print("%i ", msg.curSize);
    Netchan_Send(&clc.netchan, msg.curSize, msg.data);
}
