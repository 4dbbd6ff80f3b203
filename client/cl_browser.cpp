// The server browser and the update server: local network scans, master server lists, pings
// of single servers and the message of the day, all over out-of-band text packets. The answers
// land in the tables of ClientGlobals, which outlive connections.
//
// The host names of the masters (sv_master1, sv_master2, shared with the server's heartbeats)
// and of the update server (cl_motdServer) are settings; an empty name sends nothing and
// resolves nothing. Replies are untrusted: master lists are taken only from the IP of a master
// asked, their records only while whole inside the packet, and every kept text within its
// 1024 characters.
#include "client/cl_local.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/info_string.h"
#include "core/text/msec_clock.h"
#include "core/text/shared_string.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Counted up from DEFAULT_SERVER_PORT, so servers on the default port and the three after it are
// found.
constexpr int LOCAL_SCAN_PORTS = 4;
constexpr int MASTER_PORT = 27950;
constexpr int UPDATE_PORT = 27951;
// Used for two things in CL_GetFreePing: an answer this slow and a wait this long both make a slot
// reusable.
constexpr int PING_STALE_MSEC = 500;
constexpr int MAX_SERVERS_PER_REPLY = 256;
constexpr int MASTER_RECORD_BYTES = 7;  // backslash, four address bytes, the port
constexpr int MASTERS = 2;
// The closing backslash is part of the match and also opens the first record, so the word alone is
// not taken for a list.
constexpr const char *LIST_WORD = "getserversResponse\\";

ConsoleVar *masterNames[MASTERS];
ConsoleVar *motdServer;
ConsoleVar *cl_motd;

// The addresses the masters were last asked from; replies from other IPs are dropped.
NetAddress masterAsked[MASTERS];

// Empties the local table, then sends 2 passes x 4 ports x 2 networks = 16 broadcasts. The second
// pass covers lost datagrams; a server that answers both is listed once, since
// CL_HandleInfoResponse drops addresses it already holds.
void LocalServers_f() {
    Com_Print("Scanning for servers on the local network...\n");
    cls.numLocalServers = 0;
    std::memset(cls.localServers, 0, sizeof(cls.localServers));
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < LOCAL_SCAN_PORTS; ++i) {
            NetAddress to{};
            to.port = htons(static_cast<uint16_t>(DEFAULT_SERVER_PORT + i));
            to.type = ADDR_BROADCAST;
            NET_SendConnectionless(SIDE_CLIENT, to, "getinfo xxx");
            to.type = ADDR_BROADCAST_IPX;
            NET_SendConnectionless(SIDE_CLIENT, to, "getinfo xxx");
        }
    }
}

void GlobalServers_f() {
    if (Cmd_ArgCount() < 3) {
        Com_Print("usage: globalservers <master# 0-1> <protocol> [keywords]\n");
        return;
    }
    Com_Print("Requesting servers from the master...\n");
    // -1 means asked but not yet answered. The first accepted reply turns it into 0, and later
    // replies append. It is set before the host is checked, so it stays -1 when the name is empty
    // or does not resolve.
    cls.numGlobalServers = -1;
    // Anything that does not parse as 1 picks master 0, so the index stays inside masterNames.
    int master = std::atoi(Cmd_ArgAt(1)) == 1 ? 1 : 0;
    const char *host = masterNames[master]->string;
    if (!host[0])
        return;
    NetAddress to{};
    if (!NET_ParseAddress(host, &to) || to.type != ADDR_IP) {
        Com_Print("Couldn't resolve address: %s\n", host);
        return;
    }
    to.port = htons(MASTER_PORT);
    // Recorded before sending, because CL_ServersResponsePacket drops lists from addresses not
    // held here. Each master has its own entry, so replies from both can be taken side by side.
    masterAsked[master] = to;

    char command[MAX_INFO_TEXT];
    std::snprintf(command, sizeof(command), "getservers %s", Cmd_ArgAt(2));
    for (int i = 3; i < Cmd_ArgCount(); ++i) {
        K_strcat(command, sizeof(command), " ");
        K_strcat(command, sizeof(command), Cmd_ArgAt(i));
    }
    // The command holds typed keywords, so it goes through "%s" rather than serving as the format
    // itself; a percent sign in it is then harmless.
    NET_SendConnectionless(SIDE_SERVER, to, "%s", command);
}

void Ping_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("usage: ping [server]\n");
        return;
    }
    NetAddress to{};
    if (!NET_ParseAddress(Cmd_ArgAt(1), &to))
        return;
    // Port 0 marks a free ping slot, so an address without a port must get one here or its slot
    // would count as unused and its answer be ignored.
    if (to.port == 0)
        to.port = htons(DEFAULT_SERVER_PORT);
    PingSlot *slot = CL_GetFreePing();
    // The slot may still hold an earlier ping's answer and info text, as CL_GetFreePing can hand
    // out one in use.
    std::memset(slot, 0, sizeof(*slot));
    slot->address = to;
    slot->startTime = cls.realTime;
    slot->answerTime = 0;
    NET_SendConnectionless(SIDE_CLIENT, to, "getinfo xxx");
}

bool FromAskedMaster(const NetAddress &from) {
    if (from.type != ADDR_IP)
        return false;
    for (const NetAddress &master : masterAsked)
        if (master.type == ADDR_IP && NET_CompareBaseAdr(from, master))
            return true;
    return false;
}

const char *NetType(NetAddressType type) {
    switch (type) {
    case ADDR_IP:
    case ADDR_BROADCAST:
        return "udp";
    case ADDR_IPX:
    case ADDR_BROADCAST_IPX:
        return "ipx";
    default:
        return "???";
    }
}

}  // namespace

void CL_RegisterBrowserCommands() {
    // Registered as the server registers them, so either side may come first.
    masterNames[0] = Cvar_Get("sv_master1", "", 0);
    masterNames[1] = Cvar_Get("sv_master2", "", CVF_SAVED);
    motdServer = Cvar_Get("cl_motdServer", "", 0);
    cl_motd = Cvar_Get("cl_motd", "1", 0);
    // Forgets earlier requests: master lists are dropped until globalservers is run again.
    std::memset(masterAsked, 0, sizeof(masterAsked));
    Cmd_AddCommand("localservers", LocalServers_f);
    Cmd_AddCommand("globalservers", GlobalServers_f);
    Cmd_AddCommand("ping", Ping_f);
}

bool CL_IsMasterList(const char *word) {
    return K_strncasecmp(word, LIST_WORD, static_cast<int>(std::strlen(LIST_WORD))) == 0;
}

void CL_ServersResponsePacket(const NetAddress *from, BitMessage *msg) {
    if (!FromAskedMaster(*from)) {
        Com_DevPrint("server list from %s, which was not asked\n", NET_AddressToString(*from));
        return;
    }
    Com_Print("CL_ServersResponsePacket\n");
    if (cls.numGlobalServers == -1)
        cls.numGlobalServers = 0;

    const byte *p = msg->data;
    const byte *end = msg->data + msg->curSize;
    // Skips the leading word; p then stands on the backslash of the first record, or at the end if
    // there is none.
    while (p < end && *p != '\\')
        ++p;
    NetAddress found[MAX_SERVERS_PER_REPLY];
    int count = 0;
    // Records are stepped over by their fixed size, not by looking for the next backslash, because
    // an address or port byte may itself be 92, the backslash's code.
    while (count < MAX_SERVERS_PER_REPLY && end - p >= MASTER_RECORD_BYTES && *p == '\\') {
        NetAddress &a = found[count];
        a = {};
        a.type = ADDR_IP;
        std::memcpy(a.ip, p + 1, 4);
        // The port comes high byte first: bytes 0x6d 0x38 give 109 * 256 + 56 = 27960. It is kept
        // in host order for the print, then put in network order like other addresses.
        a.port = static_cast<uint16_t>(p[5] << 8 | p[6]);
        Com_DevPrint("server: %d ip: %d.%d.%d.%d:%d\n", count, a.ip[0], a.ip[1], a.ip[2], a.ip[3], a.port);
        a.port = htons(a.port);
        ++count;
        p += MASTER_RECORD_BYTES;
        // Stops at the end marker, which would otherwise be read as a record when three or more
        // bytes follow it.
        if (end - p >= 4 && p[0] == '\\' && p[1] == 'E' && p[2] == 'O' && p[3] == 'T')
            break;
    }
    Com_Print("%d servers parsed\n", count);
    // Servers beyond the table's size are dropped silently; the count printed above is of those
    // parsed, not those kept.
    for (int i = 0; i < count && cls.numGlobalServers < MAX_GLOBAL_SERVERS; ++i)
        cls.globalServers[cls.numGlobalServers++] = found[i];
}

// Serves both pings and local scans. A reply first goes to a waiting ping slot with the same
// address, and only when none matches is it taken as a scan answer and added to the local table.
void CL_HandleInfoResponse(const NetAddress *from, BitMessage *msg) {
    char info[MAX_INFO_TEXT];
    K_strncpyz(info, MSG_ReadTextLine(msg), sizeof(info));
    if (std::strcmp(Info_ValueForKey(info, "protocol"), "1") != 0) {
        Com_DevPrint("Different protocol info packet: %s\n", info);
        return;
    }
    for (PingSlot &slot : cls.pings) {
        if (slot.address.port == 0 || slot.answerTime || !NET_CompareAdr(*from, slot.address))
            continue;
        // The added 1 keeps the time above zero, as 0 means unanswered: a reply within the same
        // frame counts as 1 ms, one after 40 ms as 41.
        slot.answerTime = static_cast<int>(Msec_Since(cls.realTime, slot.startTime)) + 1;
        Com_Print("ping time %dms from %s\n", slot.answerTime, NET_AddressToString(*from));
        K_strncpyz(slot.info, info, sizeof(slot.info));
        Info_SetValueForKey(slot.info, "nettype", NetType(from->type));
        return;
    }
    for (int i = 0; i < cls.numLocalServers; ++i)
        if (NET_CompareAdr(*from, cls.localServers[i]))
            return;
    if (cls.numLocalServers >= MAX_LOCAL_SERVERS) {
        Com_Print("MAX_LOCAL_SERVERS hit, dropping infoResponse\n");
        return;
    }
    cls.localServers[cls.numLocalServers++] = *from;
    char rest[MAX_INFO_TEXT];
    K_strncpyz(rest, MSG_ReadText(msg), sizeof(rest));
    Com_Print("%s: %s", NET_AddressToString(*from), rest);
}

// Never returns null, but does not reserve the slot either: until the caller stores an address
// with a port, another call may return the same one. Preference goes to the first slot that is
// free or stale, in table order.
PingSlot *CL_GetFreePing() {
    for (PingSlot &slot : cls.pings) {
        if (slot.address.port == 0)
            return &slot;
        // An answer of 80 ms is kept for display while other slots can be had; one of 620 ms gives
        // up its slot at once.
        bool answeredSlowly = slot.answerTime && slot.answerTime >= PING_STALE_MSEC;
        bool waitedLong = !slot.answerTime && Msec_Since(cls.realTime, slot.startTime) >= PING_STALE_MSEC;
        if (answeredSlowly || waitedLong) {
            slot.address.port = 0;
            return &slot;
        }
    }
    // All slots hold quick answers or recent waits, so the ping started longest ago is given up,
    // answered or not.
    PingSlot *oldest = &cls.pings[0];
    for (PingSlot &slot : cls.pings)
        if (Msec_Since(cls.realTime, slot.startTime) > Msec_Since(cls.realTime, oldest->startTime))
            oldest = &slot;
    return oldest;
}

void CL_RequestMotd() {
    // motdServer needs no null test of its own: it is registered just before cl_motd, so a set
    // cl_motd implies it.
    if (!cl_motd || !cl_motd->integer || !motdServer->string[0])
        return;
    Com_Print("Resolving %s\n", motdServer->string);
    NetAddress to{};
    if (!NET_ParseAddress(motdServer->string, &to) || to.type != ADDR_IP) {
        Com_Print("Couldn't resolve address\n");
        return;
    }
    to.port = htons(UPDATE_PORT);
    // Kept with the port, and together with the challenge below, for CL_HandleMotd to check the
    // reply against.
    cls.updateServer = to;
    Com_Print("%s resolved to %i.%i.%i.%i:%i\n", motdServer->string, to.ip[0], to.ip[1], to.ip[2], to.ip[3],
              UPDATE_PORT);

    // The challenge is the only thing that ties a reply to this request, so it is drawn from
    // the system's random source rather than a predictable sequence.
    std::random_device random;
    std::uniform_int_distribution<int> number(1, 0x7fffffff);
    std::snprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%i", number(random));

    char info[MAX_INFO_TEXT] = "";
    Info_SetValueForKey(info, "challenge", cls.updateChallenge);
    Info_SetValueForKey(info, "renderer", cls.driverInfo.rendererString);
    Info_SetValueForKey(info, "version", Cvar_StringValue("version"));
    NET_SendConnectionless(SIDE_CLIENT, to, "getmotd \"%s\"\n", info);
}

void CL_HandleMotd(const NetAddress *from) {
    // Without the empty-challenge test, a reply carrying no challenge could match before any
    // request had been made.
    if (cls.updateServer.type != ADDR_IP || !cls.updateChallenge[0] || !NET_CompareAdr(*from, cls.updateServer))
        return;
    char info[MAX_INFO_TEXT];
    K_strncpyz(info, Cmd_ArgAt(1), sizeof(info));
    if (std::strcmp(Info_ValueForKey(info, "challenge"), cls.updateChallenge) != 0)
        return;
    K_strncpyz(cls.updateInfo, info, sizeof(cls.updateInfo));
    Cvar_SetForced("cl_updateInfoString", cls.updateInfo);
}
