// POSIX form of the win32 platform layer.
// Sockets: the console variables of networking, opening and closing the UDP socket (and the
// IPX socket, which this kernel never grants), sending and receiving datagrams, the local
// address list and the names of socket errors.
#include "platform/win32/sys_net.h"
#include "core/text/msec_clock.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_clock.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/wire/seam_sys_net.h"
#include "core/text/shared_string.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <initializer_list>
#include <netdb.h>
#include <netinet/in.h>
#include <netipx/ipx.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int NO_SOCKET = -1;
using sys_net_detail::HOST_ERROR_BASE;

bool networkingEnabled = false;
int ipSocket = NO_SOCKET;
int ipxSocket = NO_SOCKET;
int lastError = 0;
int oversizeDropped = 0;
// Oversize datagrams are reported at most once a second (a flood must not flood the console);
// the ones not reported are counted in the next report.
constexpr int OVERSIZE_REPORT_MSEC = 1000;
int oversizeReportedAt = 0;
bool oversizeReported = false;
int oversizeUnreported = 0;

void ReportOversize(const NetAddress &sender) {
    oversizeDropped++;
    int now = Sys_ClockMsec();
    if (oversizeReported && Msec_Since(now, oversizeReportedAt) < OVERSIZE_REPORT_MSEC) {
        oversizeUnreported++;
        return;
    }
    if (oversizeUnreported > 0)
        Com_Print("%i more oversize packets in the last second\n", oversizeUnreported);
    Com_Print("Oversize packet from %s\n", NET_AddressToString(sender));
    oversizeReported = true;
    oversizeReportedAt = now;
    oversizeUnreported = 0;
}

byte localAddresses[MAX_LOCAL_ADDRESSES][4];
int localAddressCount = 0;

// The cvars Sock_ReadCvars creates; null before its first call.
ConsoleVar *net_noudp = nullptr;
ConsoleVar *net_noipx = nullptr;
ConsoleVar *net_socksEnabled = nullptr;
ConsoleVar *net_socksServer = nullptr;
ConsoleVar *net_socksPort = nullptr;
ConsoleVar *net_socksUsername = nullptr;
ConsoleVar *net_socksPassword = nullptr;

struct ErrorName {
    int code;
    const char *name;
};

// errno values under the names of the Winsock errors they stand for, as the warnings have
// always shown them (the ECONNABORTED entry's odd text included). EPIPE has no Winsock
// counterpart and keeps its own name.
const ErrorName errorNames[] = {
    {EINTR, "WSAEINTR"},
    {EBADF, "WSAEBADF"},
    {EACCES, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {EWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSWSAECONNABORTEDAEINTR"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {EUSERS, "WSAEUSERS"},
    {EDQUOT, "WSAEDQUOT"},
    {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
    {EPIPE, "EPIPE"},
    {HOST_ERROR_BASE - EAI_NONAME, "WSAHOST_NOT_FOUND"},
    {HOST_ERROR_BASE - EAI_AGAIN, "WSATRY_AGAIN"},
    {HOST_ERROR_BASE - EAI_FAIL, "WSANO_RECOVERY"},
    {HOST_ERROR_BASE - EAI_NODATA, "WSANO_DATA"},
};

void CloseSocket(int *s) {
    if (*s != NO_SOCKET) {
        close(*s);
        *s = NO_SOCKET;
    }
}

bool loopbackBroadcast = false;
constexpr uint32_t LOOPBACK_BROADCAST = 0x7fffffff;  // 127.255.255.255

void NetAddressToSockaddr(const NetAddress &a, sockaddr_in *s) {
    std::memset(s, 0, sizeof(*s));
    s->sin_family = AF_INET;
    if (a.type == ADDR_BROADCAST)
        s->sin_addr.s_addr = htonl(loopbackBroadcast ? LOOPBACK_BROADCAST : INADDR_BROADCAST);
    else
        std::memcpy(&s->sin_addr, a.ip, 4);
    s->sin_port = a.port;  // both in network order
}

void SockaddrToNetAddress(const sockaddr_in &s, NetAddress *a) {
    *a = {};
    a->type = ADDR_IP;
    std::memcpy(a->ip, &s.sin_addr, 4);
    a->port = s.sin_port;
}

bool MakeNonBlockingBroadcast(int s, const char *who) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        lastError = errno;
        Com_Print("WARNING: %s: ioctl FIONBIO: %s\n", who, Sock_ErrorName());
        return false;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
        lastError = errno;
        Com_Print("WARNING: %s: setsockopt SO_BROADCAST: %s\n", who, Sock_ErrorName());
        return false;
    }
    return true;
}

constexpr int UDP_RECEIVE_QUEUE_BYTES = 4 << 20;

int UDP_OpenSocket(const char *netInterface, int port) {
    if (netInterface)
        Com_Print("Opening IP socket: %s:%i\n", netInterface, port);
    else
        Com_Print("Opening IP socket: localhost:%i\n", port);

    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
        lastError = errno;
        if (lastError != EAFNOSUPPORT)
            Com_Print("WARNING: UDP_OpenSocket: socket: %s", Sock_ErrorName());
        return NO_SOCKET;
    }
    if (!MakeNonBlockingBroadcast(s, "UDP_OpenSocket")) {
        close(s);
        return NO_SOCKET;
    }
    // Room for the datagrams of a few frames' wait under a flood (the system may grant less): a
    // full queue would drop a real client's challenge and connect as readily as the flood's.
    int queueBytes = UDP_RECEIVE_QUEUE_BYTES;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &queueBytes, sizeof(queueBytes));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (!netInterface || !netInterface[0] || K_strcasecmp(netInterface, "localhost") == 0) {
        address.sin_addr.s_addr = INADDR_ANY;
    } else {
        NetAddress resolved;
        if (!Sys_ResolveAddress(netInterface, &resolved) || resolved.type != ADDR_IP) {
            Com_Print("WARNING: UDP_OpenSocket: bind: %s\n", Sock_ErrorName());
            close(s);
            return NO_SOCKET;
        }
        std::memcpy(&address.sin_addr, resolved.ip, 4);
    }
    address.sin_port = port == -1 ? 0 : htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
        lastError = errno;
        Com_Print("WARNING: UDP_OpenSocket: bind: %s\n", Sock_ErrorName());
        close(s);
        return NO_SOCKET;
    }
    return s;
}

int IPX_Socket(int port) {
    int s = socket(AF_IPX, SOCK_DGRAM, 0);
    if (s < 0) {
        lastError = errno;
        // This kernel has no IPX: the family is unsupported, which is not worth a warning.
        if (lastError != EAFNOSUPPORT && lastError != EPROTONOSUPPORT && lastError != ESOCKTNOSUPPORT)
            Com_Print("WARNING: IPX_Socket: socket: %s\n", Sock_ErrorName());
        return NO_SOCKET;
    }
    if (!MakeNonBlockingBroadcast(s, "IPX_Socket")) {
        close(s);
        return NO_SOCKET;
    }
    sockaddr_ipx address{};
    address.sipx_family = AF_IPX;
    address.sipx_network = 0;
    std::memset(address.sipx_node, 0, sizeof(address.sipx_node));
    address.sipx_port = port == -1 ? 0 : htons(static_cast<uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
        lastError = errno;
        Com_Print("WARNING: IPX_Socket: bind: %s\n", Sock_ErrorName());
        close(s);
        return NO_SOCKET;
    }
    return s;
}

void GetLocalAddresses() {
    char hostname[256];
    if (gethostname(hostname, sizeof(hostname)) == 0) {
        hostname[sizeof(hostname) - 1] = 0;
        Com_Print("Hostname: %s\n", hostname);
    }
    // The interface list, not the host name's resolution: a Debian host name resolves to
    // 127.0.1.1, which would make every LAN test wrong.
    localAddressCount = 0;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs *i = list; i && localAddressCount < MAX_LOCAL_ADDRESSES; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        byte *ip = localAddresses[localAddressCount++];
        std::memcpy(ip, &in->sin_addr, 4);
        Com_Print("IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
    }
    freeifaddrs(list);
}

void OpenIP() {
    ConsoleVar *ip = Cvar_Get("net_ip", "localhost", CVF_STARTUP_ONLY);
    ConsoleVar *port = Cvar_Get("net_port", "27960", CVF_STARTUP_ONLY);
    int first = port->integer;
    for (int i = 0; i < NET_PORT_TRIES; i++) {
        ipSocket = UDP_OpenSocket(ip->string, first + i);
        if (ipSocket == NO_SOCKET)
            continue;
        char text[16];
        std::snprintf(text, sizeof(text), "%i", first + i);
        Cvar_SetForced("net_port", text);
        if (net_socksEnabled && net_socksEnabled->integer)
            sys_net_detail::OpenSocks(first + i);
        GetLocalAddresses();
        return;
    }
    Com_Print("WARNING: Couldn't allocate IP port\n");
}

void OpenIPX() {
    ConsoleVar *port = Cvar_Get("net_port", "27960", CVF_STARTUP_ONLY);
    ipxSocket = IPX_Socket(port->integer);
}

void CloseAll() {
    CloseSocket(&ipSocket);
    sys_net_detail::CloseSocks();
    CloseSocket(&ipxSocket);
}

void NetRestartCmd() { Sock_Configure(networkingEnabled); }

}  // namespace

namespace sys_net_detail {
void SetLastError(int code) { lastError = code; }
}  // namespace sys_net_detail

const char *Sock_ErrorName() {
    for (const ErrorName &e : errorNames) {
        if (e.code == lastError)
            return e.name;
    }
    return "NO ERROR";
}

bool Sock_ReadCvars() {
    bool modified = false;
    if (net_noudp) {
        for (ConsoleVar *v : {net_noudp, net_noipx, net_socksEnabled, net_socksServer, net_socksPort,
                              net_socksUsername, net_socksPassword})
            modified = modified || v->modified;
    }
    net_noudp = Cvar_Get("net_noudp", "0", CVF_SAVED | CVF_LATCHED);
    net_noipx = Cvar_Get("net_noipx", "0", CVF_SAVED | CVF_LATCHED);
    net_socksEnabled = Cvar_Get("net_socksEnabled", "0", CVF_SAVED | CVF_LATCHED);
    net_socksServer = Cvar_Get("net_socksServer", "", CVF_SAVED | CVF_LATCHED);
    net_socksPort = Cvar_Get("net_socksPort", "1080", CVF_SAVED | CVF_LATCHED);
    net_socksUsername = Cvar_Get("net_socksUsername", "", CVF_SAVED | CVF_LATCHED);
    net_socksPassword = Cvar_Get("net_socksPassword", "", CVF_LATCHED);  // never saved
    return modified;
}

void Sock_Configure(bool enable) {
    // Sockets opened afresh report their first oversize datagram at once.
    oversizeReported = false;
    oversizeUnreported = 0;
    bool modified = Sock_ReadCvars();
    if (net_noudp->integer && net_noipx->integer)
        enable = false;

    if (enable == networkingEnabled) {
        if (!(modified && networkingEnabled))
            return;
        CloseAll();
    } else {
        networkingEnabled = enable;
        if (!enable) {
            CloseAll();
            return;
        }
    }
    if (!net_noudp->integer)
        OpenIP();
    if (!net_noipx->integer)
        OpenIPX();
}

const char *Sys_NoSocketFor(NetAddressType type) {
    switch (type) {
    case ADDR_IP:
    case ADDR_BROADCAST:
        if (ipSocket != NO_SOCKET)
            return nullptr;
        return net_noudp && net_noudp->integer ? "UDP is off (net_noudp 1)" : "Couldn't allocate IP port";
    case ADDR_IPX:
    case ADDR_BROADCAST_IPX:
        return ipxSocket != NO_SOCKET ? nullptr : "No IPX socket";
    default:
        return nullptr;
    }
}

void Sys_FillSysNetSeam() {
    sysNetSeam.SendPacket = Sys_SendPacket;
    sysNetSeam.GetPacket = NET_GetPacket;
    sysNetSeam.ResolveAddress = Sys_ResolveAddress;
    sysNetSeam.AddressIsLAN = Sys_AddressIsLAN;
    sysNetSeam.NoSocketFor = Sys_NoSocketFor;
    sysNetSeam.BeginSendBatch = Sys_BeginSendBatch;
    sysNetSeam.EndSendBatch = Sys_EndSendBatch;
}

void Sock_Startup() {
    Com_Print("Winsock Initialized\n");
    Sys_FillSysNetSeam();
    Cmd_AddCommand("net_restart", NetRestartCmd);
    Sock_ReadCvars();
    Sock_Configure(true);
}

void Sock_Shutdown() {
    CloseAll();
    networkingEnabled = false;
}

namespace {

enum class Received { Packet, Dropped, Nothing };

// Reads one datagram of the socket: a packet for the engine, one that was dropped (oversize,
// malformed relay header), or nothing waiting.
Received ReceiveOne(int s, NetAddress *from, BitMessage *msg) {
    sockaddr_storage address{};
    socklen_t addressLength = sizeof(address);
    // MSG_TRUNC answers the datagram's real length, so an oversize one is recognised.
    ssize_t n = recvfrom(s, msg->data, msg->maxSize, MSG_TRUNC,
                         reinterpret_cast<sockaddr *>(&address), &addressLength);
    if (n < 0) {
        lastError = errno;
        if (lastError != EAGAIN && lastError != EWOULDBLOCK && lastError != ECONNREFUSED &&
            lastError != ECONNRESET)
            Com_Print("NET_GetPacket: %s\n", Sock_ErrorName());
        return Received::Nothing;
    }
    NetAddress sender{};
    if (address.ss_family == AF_INET) {
        SockaddrToNetAddress(*reinterpret_cast<sockaddr_in *>(&address), &sender);
    } else {
        const auto &ipx = *reinterpret_cast<const sockaddr_ipx *>(&address);
        sender.type = ADDR_IPX;
        std::memcpy(sender.ipx, &ipx.sipx_network, 4);
        std::memcpy(sender.ipx + 4, ipx.sipx_node, 6);
        sender.port = ipx.sipx_port;
    }

    int readCount = 0;
    if (s == ipSocket && sys_net_detail::RelayMatches(sender)) {
        // Only the header's bytes are looked at here; an oversize relayed datagram is
        // reported as oversize below like any other.
        if (n < SOCKS_RELAY_HEADER || msg->maxSize < SOCKS_RELAY_HEADER || msg->data[0] != 0 ||
            msg->data[1] != 0 || msg->data[2] != 0 || msg->data[3] != 1)
            return Received::Dropped;
        sender = {};
        sender.type = ADDR_IP;
        std::memcpy(sender.ip, msg->data + 4, 4);
        std::memcpy(&sender.port, msg->data + 8, 2);
        readCount = SOCKS_RELAY_HEADER;
    }
    if (n >= msg->maxSize) {
        ReportOversize(sender);
        return Received::Dropped;
    }
    msg->curSize = static_cast<int>(n);
    msg->readCount = readCount;
    msg->bit = 0;
    msg->readOverflowed = false;
    *from = sender;
    return Received::Packet;
}

}  // namespace

bool NET_GetPacket(NetAddress *from, BitMessage *msg) {
    for (int s : {ipSocket, ipxSocket}) {
        if (s == NO_SOCKET)
            continue;
        // A dropped datagram does not end the reading: the next one waiting on the same socket
        // is read, so one bad datagram cannot hold back the good ones behind it.
        Received got;
        while ((got = ReceiveOne(s, from, msg)) == Received::Dropped) {
        }
        if (got == Received::Packet)
            return true;
    }
    return false;
}

void Sys_SetLoopbackBroadcast(bool on) { loopbackBroadcast = on; }

namespace {

// Answers a failed send as the one datagram's send would: a full socket buffer and a
// broadcast no network takes are quiet, other errors are printed.
void ReportSendError(int error, NetAddress to) {
    lastError = error;
    if (lastError == EAGAIN || lastError == EWOULDBLOCK)
        return;
    bool broadcast = to.type == ADDR_BROADCAST || to.type == ADDR_BROADCAST_IPX;
    if (broadcast && (lastError == EADDRNOTAVAIL || lastError == ENETUNREACH))
        return;
    Com_Print("NET_SendPacket: %s\n", Sock_ErrorName());
}

// Datagrams to IP addresses held while a batch is open, handed to the kernel in one sendmmsg
// (a full batch leaves at once); anything sent another way first sends what is held, so the
// order on the socket stays the order of the sends.
constexpr int SEND_BATCH = 64;
struct HeldDatagram {
    sockaddr_in address;
    NetAddress to;
    int length;
    byte data[MAX_PACKETLEN];
};
HeldDatagram held[SEND_BATCH];
int heldCount = 0;
bool batching = false;

void SendHeld() {
    int count = heldCount;
    heldCount = 0;
    if (count == 0 || ipSocket == NO_SOCKET)
        return;
    mmsghdr messages[SEND_BATCH];
    iovec parts[SEND_BATCH];
    for (int i = 0; i < count; ++i) {
        parts[i] = {held[i].data, static_cast<size_t>(held[i].length)};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_name = &held[i].address;
        messages[i].msg_hdr.msg_namelen = sizeof(held[i].address);
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // sendmmsg stops at the first datagram that fails (answering the count sent before it, or
    // -1 when it was the first): that one gets the error report and the rest are sent after it.
    int done = 0;
    while (done < count) {
        int sent = sendmmsg(ipSocket, messages + done, static_cast<unsigned>(count - done), 0);
        if (sent > 0) {
            done += sent;
            continue;
        }
        ReportSendError(errno, held[done].to);
        ++done;
    }
}

}  // namespace

void Sys_BeginSendBatch() { batching = true; }

void Sys_EndSendBatch() {
    SendHeld();
    batching = false;
}

void Sys_SendPacket(int length, const void *data, NetAddress to) {
    int s;
    switch (to.type) {
    case ADDR_BROADCAST:
    case ADDR_IP:
        s = ipSocket;
        break;
    case ADDR_IPX:
    case ADDR_BROADCAST_IPX:
        s = ipxSocket;
        break;
    default:
        Com_RaiseError(SEVERITY_FATAL, "Sys_SendPacket: bad address type");
    }
    if (s == NO_SOCKET)
        return;
    bool relayed = Sock_RelayActive() && to.type == ADDR_IP;
    if (batching && to.type == ADDR_IP && !relayed && length >= 0 && length <= MAX_PACKETLEN) {
        HeldDatagram &d = held[heldCount++];
        NetAddressToSockaddr(to, &d.address);
        d.to = to;
        d.length = length;
        if (length > 0)
            std::memcpy(d.data, data, length);
        if (heldCount == SEND_BATCH)
            SendHeld();
        return;
    }
    SendHeld();
    ssize_t r;
    if (to.type == ADDR_IPX || to.type == ADDR_BROADCAST_IPX) {
        sockaddr_ipx address{};
        address.sipx_family = AF_IPX;
        if (to.type == ADDR_IPX) {
            std::memcpy(&address.sipx_network, to.ipx, 4);
            std::memcpy(address.sipx_node, to.ipx + 4, 6);
        } else {
            std::memset(address.sipx_node, 0xff, sizeof(address.sipx_node));
        }
        address.sipx_port = to.port;
        r = sendto(s, data, length, 0, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    } else if (relayed) {
        byte header[SOCKS_RELAY_HEADER] = {0, 0, 0, 1};
        std::memcpy(header + 4, to.ip, 4);
        std::memcpy(header + 8, &to.port, 2);
        sockaddr_in relay;
        NetAddressToSockaddr(Sock_RelayAddress(), &relay);
        iovec parts[2] = {{header, sizeof(header)}, {const_cast<void *>(data), static_cast<size_t>(length)}};
        msghdr m{};
        m.msg_name = &relay;
        m.msg_namelen = sizeof(relay);
        m.msg_iov = parts;
        m.msg_iovlen = 2;
        r = sendmsg(s, &m, 0);
    } else {
        sockaddr_in address;
        NetAddressToSockaddr(to, &address);
        r = sendto(s, data, length, 0, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    }
    if (r < 0)
        ReportSendError(errno, to);
}

bool Sys_AddressIsLAN(NetAddress address) {
    if (address.type == ADDR_LOOPBACK || address.type == ADDR_IPX)
        return true;
    if (address.type != ADDR_IP)
        return false;
    for (int i = 0; i < localAddressCount; i++) {
        if (std::memcmp(localAddresses[i], address.ip, 3) == 0)
            return true;
    }
    return false;
}

bool Sock_NetworkingEnabled() { return networkingEnabled; }
bool Sock_HasIpSocket() { return ipSocket != NO_SOCKET; }
int Sock_OversizeDropped() { return oversizeDropped; }

void Sock_SetLocalAddresses(const byte (*addresses)[4], int count) {
    localAddressCount = count < MAX_LOCAL_ADDRESSES ? count : MAX_LOCAL_ADDRESSES;
    for (int i = 0; i < localAddressCount; i++)
        std::memcpy(localAddresses[i], addresses[i], 4);
}
