// The out-of-band protocol: status and info for server browsers, challenges and connects for
// clients, the remote console, and heartbeats to the master servers. Every reply to outside
// requests is rate-limited per address and overall, so spoofed floods get bounded answers.
#include "server/sv_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/console/repeated_lines.h"
#include "core/startup/com_frame.h"
#include "core/text/info_string.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"
#include "server/server_testing.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int DEFAULT_MASTER_PORT = 27950;
constexpr int MAX_MASTERS = 5;
NetAddress masterAddresses[MAX_MASTERS];

// Token buckets: per address and global. The per-address buckets sit in sets picked by a keyed
// hash of the address, the least recently used bucket of a set reused: thousands of addresses
// each keep a budget of their own, a lookup stays a few comparisons, and a peer cannot aim its
// addresses at the set of another's.
struct Bucket {
    NetAddress address;
    int tokens;  // thousandths of a reply
    int last;
    bool used;
};
struct Limit {
    int burst;      // replies at once
    int perSecond;  // replies a second after that
};
// By kind: queries, connect refusals, remote console passwords, disconnects to unknown peers,
// challenges and the answers to remote console attempts refused unchecked. Challenges have a
// budget of their own, so a flood of status queries cannot keep a client from its challenge. A
// challenge costs the server nothing but the reply, so their global budget is there for the
// bandwidth alone (5,000 replies a second, about 170 KB) and lies above what a thousand addresses
// flooding at their own limit take, bursts included: the clock is the frame's, and a server that
// fell behind reads a long frame's datagrams at one time. The remote console's per-address
// budget is one of passwords checked (a few at once, one a second after that); its global one
// bounds the answers to wrong passwords.
constexpr Limit kPerAddress[LIMIT_KINDS] = {{10, 10}, {5, 5}, {3, 1}, {3, 2}, {5, 2}, {1, 1}};
constexpr Limit kGlobal[LIMIT_KINDS] = {{100, 200}, {50, 100}, {20, 20}, {50, 100}, {5000, 5000}, {20, 20}};
// An address over its remote console budget goes on paying for each attempt, down to this many
// seconds of debt: one that keeps guessing faster than its budget never has a password checked,
// and one that stops is checked again this long after.
constexpr int RCON_DEBT_SECONDS = 5;
constexpr int BUCKET_SETS = 1024;
constexpr int BUCKET_WAYS = 4;
Bucket perAddress[LIMIT_KINDS][BUCKET_SETS][BUCKET_WAYS];
Bucket global[LIMIT_KINDS];

// Repeated lines of refused remote-console attempts, one cause for all senders: a flood from
// many addresses prints a few lines, not one per datagram.
RepeatedLines badRconLines;

bool Take(Bucket *b, const Limit &limit, int now) {
    if (!b->used) {
        b->used = true;
        b->tokens = limit.burst * 1000;
        b->last = now;
    }
    // The frame's clock passes INT_MAX after 24.8 days: the time since the last take is counted
    // across that wrap.
    long elapsed = Msec_Since(now, b->last);
    long tokens = b->tokens + elapsed * limit.perSecond;
    if (tokens > limit.burst * 1000L)
        tokens = limit.burst * 1000L;
    b->tokens = static_cast<int>(tokens);
    b->last = now;
    if (b->tokens < 1000)
        return false;
    b->tokens -= 1000;
    return true;
}

Bucket *BucketFor(int kind, NetAddress from) {
    Bucket *set = perAddress[kind][SV_AddressHash(from) & (BUCKET_SETS - 1)];
    Bucket *oldest = &set[0];
    for (int i = 0; i < BUCKET_WAYS; ++i) {
        Bucket &b = set[i];
        if (b.used && NET_CompareBaseAdr(b.address, from))
            return &b;
        if (!b.used) {
            oldest = &b;
            break;  // a set fills from its first bucket and is never thinned
        }
        if (Msec_Since(comFrameTime, b.last) > Msec_Since(comFrameTime, oldest->last))
            oldest = &b;
    }
    *oldest = Bucket{};
    oldest->address = from;
    return oldest;
}

// Compares without an early exit, so the time taken tells nothing about the password.
bool SecretEquals(const char *given, const char *secret) {
    size_t a = std::strlen(given), b = std::strlen(secret);
    unsigned diff = static_cast<unsigned>(a ^ b);
    for (size_t i = 0; i < a; ++i)
        diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[b ? i % b : 0]);
    return diff == 0 && b != 0;
}

void ChallengeRequest(NetAddress from) {
    if (sv_gametype->integer == 2)
        return;
    NET_SendConnectionless(SIDE_SERVER, from, "challengeResponse %i", SV_ChallengeFor(from));
}

void StatusRequest(NetAddress from) {
    if (sv_gametype->integer == 2)
        return;
    char info[1024];
    K_strncpyz(info, Cvar_BuildInfoString(CVF_SERVERINFO), sizeof(info));
    Info_SetValueForKey(info, "challenge", Cmd_ArgAt(1));
    static char players[49152];
    players[0] = 0;
    size_t used = 0;
    for (int i = 0; i < SV_MaxClients(); ++i) {
        const ClientRecord *c = &svs.clients[i];
        if (!SV_ListedAsPlayer(c))
            continue;
        const char *line = Com_Format("%i %i \"%s\"\n", 0, c->ping, c->name);
        size_t length = std::strlen(line);
        if (used + length >= sizeof(players))
            break;
        std::memcpy(players + used, line, length + 1);
        used += length;
    }
    NET_SendConnectionless(SIDE_SERVER, from, "statusResponse\n%s\n%s", info, players);
}

void InfoRequest(NetAddress from) {
    if (sv_gametype->integer == 2)
        return;
    int privateClients = static_cast<int>(Cvar_FloatValue("sv_privateClients"));
    int count = 0;
    for (int i = privateClients < 0 ? 0 : privateClients; i < SV_MaxClients(); ++i)
        if (SV_ListedAsPlayer(&svs.clients[i]))
            ++count;
    char info[1024] = "";
    Info_SetValueForKey(info, "challenge", Cmd_ArgAt(1));
    Info_SetValueForKey(info, "protocol", "1");
    Info_SetValueForKey(info, "hostname", Cvar_StringValue("sv_hostname"));
    Info_SetValueForKey(info, "mapname", sv_mapname->string);
    Info_SetValueForKey(info, "clients", Com_Format("%i", count));
    Info_SetValueForKey(info, "sv_maxclients", Com_Format("%i", sv_maxclients->integer - privateClients));
    Info_SetValueForKey(info, "gametype", Com_Format("%i", sv_gametype->integer));
    NET_SendConnectionless(SIDE_SERVER, from, "infoResponse\n%s", info);
}

NetAddress rconReplyAddress;
void FlushRcon(const char *text) { NET_SendConnectionless(SIDE_SERVER, rconReplyAddress, "print\n%s", text); }

// The remote console. Each password checked from an address costs it one of its budget, given
// back when the password was right; an address with nothing left has every attempt refused
// unchecked, right or wrong, and each such attempt deepens its debt. So one address tries at most
// a few passwords a second however fast it sends, a guess cannot tell from the answer whether it
// was right while the address is over budget, and the operator, at an address that has not
// failed, is answered at once however many other addresses guess.
void RemoteConsole(NetAddress from) {
    const char *password = Cvar_StringValue("rconPassword");
    Bucket *bucket = NET_IsLoopback(from) ? nullptr : BucketFor(LIMIT_RCON, from);
    if (bucket && !Take(bucket, kPerAddress[LIMIT_RCON], comFrameTime)) {
        if (bucket->tokens > -RCON_DEBT_SECONDS * 1000 + 1000)
            bucket->tokens -= 1000;
        if (int count = badRconLines.Count("refused rcon"); count == 1)
            Com_Print("Refused rcon from %s: too many bad passwords\n", NET_AddressToString(from));
        else if (count)
            Com_Print("Refused rcon from %s: too many bad passwords (%i times)\n", NET_AddressToString(from), count);
        if (SV_RateLimitAllows(from, LIMIT_RCON_REFUSED))
            NET_SendConnectionless(SIDE_SERVER, from, "print\nToo many bad rconpasswords from your address: wait a "
                                                      "few seconds.\n");
        return;
    }
    bool right = password[0] && SecretEquals(Cmd_ArgAt(1), password);
    if (right && bucket)
        bucket->tokens += 1000;
    // The answers to wrong passwords from many addresses are bounded together; the operator's
    // right one is always answered.
    if (!right && bucket && !Take(&global[LIMIT_RCON], kGlobal[LIMIT_RCON], comFrameTime))
        return;
    if (right)
        Com_DevPrint("Rcon from %s:\n%s\n", NET_AddressToString(from), Cmd_ArgAt(2));
    else if (int count = badRconLines.Count("bad rcon"); count == 1)
        Com_Print("Bad rcon from %s:\n%s\n", NET_AddressToString(from), SV_Printable(Cmd_ArgAt(2)));
    else if (count)
        Com_Print("Bad rcon from %s (%i times):\n%s\n", NET_AddressToString(from), count, SV_Printable(Cmd_ArgAt(2)));
    char line[1024] = "";
    for (int i = 2; i < Cmd_ArgCount(); ++i) {
        K_strcat(line, sizeof(line), Cmd_ArgAt(i));
        K_strcat(line, sizeof(line), " ");
    }
    rconReplyAddress = from;
    static char buffer[49136];
    // A command that raises an error ends the capture too, and its sender gets the error's text.
    ScopedRedirect capture(buffer, sizeof(buffer), FlushRcon);
    if (!password[0])
        Com_Print("No rconpassword set.\n");
    else if (!right)
        Com_Print("Bad rconpassword.\n");
    else
        Cmd_RunLine(line);
}

}  // namespace

bool SV_RateLimitAllows(NetAddress from, int kind) {
    if (NET_IsLoopback(from))
        return true;
    Bucket *b = BucketFor(kind, from);
    if (!Take(b, kPerAddress[kind], comFrameTime))
        return false;
    return Take(&global[kind], kGlobal[kind], comFrameTime);
}

void SV_ResetOutOfBand() {
    SV_NewChallengeKey();
    std::memset(static_cast<void *>(perAddress), 0, sizeof(perAddress));
    std::memset(static_cast<void *>(global), 0, sizeof(global));
    std::memset(masterAddresses, 0, sizeof(masterAddresses));
    SV_ForgetRepeats();
    badRconLines.Forget();
}

bool SV_SafeName(const char *name) {
    // A name that climbs out of its folder ("..") or starts at the root leaves the game's files.
    if (!name || !name[0] || name[0] == '/' || std::strstr(name, ".."))
        return false;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == '/' || c == '$';
        if (!ok)
            return false;
    }
    return true;
}

void SV_OutOfBandPacket(NetAddress from, BitMessage *msg) {
    MSG_StartRead(msg);
    MSG_ReadInt32(msg);
    const char *line = MSG_ReadTextLine(msg);
    Cmd_SplitArgs(line);
    const char *request = Cmd_ArgAt(0);
    Com_DevPrint("SV packet %s : %s\n", NET_AddressToString(from), request);
    if (K_strcasecmp(request, "getstatus") == 0) {
        if (SV_RateLimitAllows(from, LIMIT_QUERY))
            StatusRequest(from);
    } else if (K_strcasecmp(request, "getinfo") == 0) {
        if (SV_RateLimitAllows(from, LIMIT_QUERY))
            InfoRequest(from);
    } else if (K_strcasecmp(request, "getchallenge") == 0) {
        if (SV_RateLimitAllows(from, LIMIT_CHALLENGE))
            ChallengeRequest(from);
    } else if (K_strcasecmp(request, "connect") == 0) {
        if (sv.state == SERVER_RUNNING)
            SVC_DirectConnect(from);
    } else if (K_strcasecmp(request, "rcon") == 0) {
        RemoteConsole(from);
    } else if (K_strcasecmp(request, "disconnect") == 0) {
    } else {
        Com_DevPrint("bad connectionless packet from %s:\n%s\n", NET_AddressToString(from), line);
    }
}

void SV_PacketWhileIdle(const NetAddress *from, BitMessage *msg) {
    int32_t first = 0;
    if (msg->curSize < 4)
        return;
    std::memcpy(&first, msg->data, sizeof(first));
    if (first == -1)
        SV_OutOfBandPacket(*from, msg);
}

void SV_SendHeartbeats() {
    if (!com_dedicated || com_dedicated->integer != 2)
        return;
    if (svs.time < svs.heartbeatDue)
        return;
    svs.heartbeatDue = svs.time + 300000;
    for (int i = 0; i < MAX_MASTERS; ++i) {
        ConsoleVar *master = Cvar_Get(Com_Format("sv_master%i", i + 1), "", 0);
        if (!master->string[0])
            continue;
        if (master->modified) {
            master->modified = 0;
            Com_Print("Resolving %s\n", master->string);
            if (!NET_ParseAddress(master->string, &masterAddresses[i])) {
                Com_Print("Couldn't resolve address: %s\n", master->string);
                Cvar_Set2(master->name, "", true);
                master->modified = 0;
                continue;
            }
            if (!std::strchr(master->string, ':'))
                masterAddresses[i].port = htons(DEFAULT_MASTER_PORT);
            const NetAddress &a = masterAddresses[i];
            Com_Print("%s resolved to %i.%i.%i.%i:%i\n", master->string, a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                      ntohs(a.port));
        }
        if (masterAddresses[i].type == ADDR_INVALID || masterAddresses[i].type == ADDR_BOT)
            continue;
        Com_Print("Sending heartbeat to %s\n", master->string);
        NET_SendConnectionless(SIDE_SERVER, masterAddresses[i], "heartbeat %s\n", "VortanArena-1");
    }
}

void SV_FinalHeartbeats() {
    svs.heartbeatDue = -9999;
    SV_SendHeartbeats();
    svs.heartbeatDue = -9999;
    SV_SendHeartbeats();
}

void SV_HeartbeatCmd() { svs.heartbeatDue = -9999999; }
