// The server frame: real time turned into fixed game frames of 1000/sv_fps milliseconds, the
// info configstrings kept current, pings, pause and client timeouts.
#include "server/sv_local.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/cvar_seconds.h"
#include "core/seams/seam_sys.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "core/wire/net_address.h"
#include "server/sv_entity_deltas.h"

#include <cstring>

bool SV_PauseActive() {
    ConsoleVar *paused = Cvar_Get("paused", "0", 0);
    if (!paused->integer)
        return false;
    int players = 0;
    for (int i = 0; i < SV_MaxClients(); ++i)
        if (svs.clients[i].state >= CS_CONNECTED && svs.clients[i].address.type != ADDR_BOT)
            ++players;
    if (players > 1) {
        // More than one real player: the game cannot be paused; the value is written directly.
        paused->integer = 0;
        paused->value = 0;
        return false;
    }
    paused->integer = 1;
    return true;
}

void SV_UpdatePings() {
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->state != CS_ACTIVE || !client->gentity) {
            client->ping = 999;
            continue;
        }
        if (client->gentity->serverFlags & SVFLAG_BOT) {
            client->ping = 0;
        } else {
            int total = 0, count = 0;
            for (const ClientFrame &frame : client->frames) {
                if (frame.ackTime <= 0)
                    continue;
                total += frame.ackTime - frame.sentTime;
                ++count;
            }
            client->ping = count ? total / count : 999;
            if (client->ping >= 1000)
                client->ping = 999;
        }
        if (sv.moduleClients && i < sv.moduleEntityCount)
            static_cast<PlayerNetState *>(SV_GameClientAt(i))->ping = client->ping;
    }
}

void SV_ExpireClients() {
    // Connections that never sent a message after their connect hold a slot for nothing.
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (SV_HandshakePending(client) && svs.time - client->lastHeardTime > HANDSHAKE_TIMEOUT_MSEC) {
            Com_DevPrint("%s: connection never completed\n", NET_AddressToString(client->channel.remote));
            SV_GiveUpHandshake(client);
        }
    }
    // A listen server's one player is never timed out; a dedicated server's one slot is freed as
    // any other, or the first player to leave would keep it for ever.
    if (SV_MaxClients() == 1 && !(com_dedicated && com_dedicated->integer))
        return;
    int64_t zombieMsec = Cvar_SecondsAsMsec(sv_zombietime);
    int64_t timeoutMsec = Cvar_SecondsAsMsec(sv_timeout);
    for (int i = 0; i < SV_MaxClients(); ++i) {
        ClientRecord *client = &svs.clients[i];
        if (client->lastHeardTime > svs.time)
            client->lastHeardTime = svs.time;
        int silent = svs.time - client->lastHeardTime;
        if (client->state == CS_ZOMBIE) {
            if (silent > zombieMsec) {
                Com_DevPrint("Going from CS_ZOMBIE to CS_FREE for %s\n", SV_Printable(client->name));
                client->state = CS_FREE;
            }
            continue;
        }
        if (client->state < CS_CONNECTED)
            continue;
        if (silent > timeoutMsec) {
            if (++client->timeoutCount > 5) {
                SV_DropClient(client, "timed out");
                client->state = CS_FREE;
            }
        } else {
            client->timeoutCount = 0;
        }
    }
}

int SV_RateDelay(const ClientRecord *client, int size) {
    if (size > 1500)
        size = 1500;
    int rate = client->rate;
    if (sv_maxRate->integer) {
        if (sv_maxRate->integer < 1000)
            Cvar_Set2("sv_MaxRate", "1000", true);
        if (sv_maxRate->integer < rate)
            rate = sv_maxRate->integer;
    }
    // A rate never set (or set to nothing) paces at the lowest rate a client can ask for,
    // never by a division by zero.
    if (rate < 1000)
        rate = 1000;
    return (size * 1000 + 48000) / rate;
}

void SV_LostCommands(ClientRecord *client, int sequence) {
    // The commands between the last one run and the one that arrived are the lost ones; in 64
    // bits, as both numbers come from the client and may sit at the ends of the range.
    long long lost = static_cast<long long>(sequence) - client->clientCommandSequence - 1;
    Com_Print("Client %s lost %lli clientCommands\n", SV_Printable(client->name), lost);
    SV_DropClient(client, "Lost reliable commands");
}

void SV_RebaseSnapshotRing() {
    // The running index grows by every entity of every snapshot to every client and a level can
    // run for weeks. Long before it could overflow it is moved back by whole rings, and every sent
    // frame's reference with it: each reference still names the same slot, and one older than a
    // ring still reads as out of date.
    int size = svs.snapshotRingSize;
    if (svs.snapshotRingNext < SNAPSHOT_RING_REBASE || size <= 0)
        return;
    int shift = (svs.snapshotRingNext / size - 1) * size;
    svs.snapshotRingNext -= shift;
    SV_RebaseRingVersions(shift);
    svs.levelRingStart = SV_ShiftedRingIndex(svs.levelRingStart, shift);
    // Out of date stays out of date (at or below next - size) without running away.
    for (int i = 0; i < SV_MaxClients(); ++i)
        for (ClientFrame &frame : svs.clients[i].frames)
            frame.firstEntity = SV_ShiftedRingIndex(frame.firstEntity, shift);
}

void SV_Tick(int msec) {
    if (sv_killserver->integer) {
        SV_StopServer("Server was killed.\n");
        Cvar_Set2("sv_killserver", "0", true);
        return;
    }
    if (!com_svRunning || !com_svRunning->integer || SV_PauseActive())
        return;
    if (sv_fps->integer <= 0)
        Cvar_Set2("sv_fps", "10", true);
    sv.frameRemainder += msec;
    bool dedicated = com_dedicated && com_dedicated->integer;
    if (dedicated && sv.frameRemainder < 1000 / sv_fps->integer)
        return;
    int step = 1000 / sv_fps->integer;
    if (step <= 0)
        step = 1;  // sv_fps above 1000 still runs one-millisecond steps

    if (svs.time >= TIME_WRAP_MSEC) {
        SV_StopServer("Restarting server due to time wrapping");
        Cbuf_AddText("vstr nextmap\n");
        return;
    }
    if (cvarChangedFlags & CVF_SERVERINFO) {
        SV_SetConfigstring(CFG_SERVERINFO, Cvar_BuildInfoString(CVF_SERVERINFO));
        cvarChangedFlags &= ~CVF_SERVERINFO;
    }
    if (cvarChangedFlags & CVF_SYSTEMINFO) {
        char systemInfo[1024];
        K_strncpyz(systemInfo, Cvar_BuildInfoString(CVF_SYSTEMINFO), sizeof(systemInfo));
        SV_SetConfigstring(CFG_SYSTEMINFO, systemInfo);
        cvarChangedFlags &= ~CVF_SYSTEMINFO;
    }
    bool speeds = com_speeds && com_speeds->integer;
    int started = speeds ? sysSeam.ClockMsec() : 0;
    SV_UpdatePings();
    while (sv.frameRemainder >= step && gameExports) {
        sv.frameRemainder -= step;
        svs.time += step;
        SV_CallGame(&GameExports::RunFrame, svs.time, step);
        SV_CheckGameError();
    }
    if (speeds)
        comTimeGameMsec = Msec_Diff(sysSeam.ClockMsec(), started);
    SV_ExpireClients();
    SV_RebaseSnapshotRing();
    SV_SendSnapshots();
    SV_SendHeartbeats();
}
