// POSIX form of the win32 platform layer.
// The SOCKS5 relay for UDP traffic (RFC 1928, with RFC 1929 user and password): the control
// connection, the greeting, authentication and UDP ASSOCIATE. Every exchange reads exactly the
// bytes its reply holds, within a time limit, so a slow or hostile proxy can neither hang the
// engine nor make it read what it never received. The password is sent as RFC 1929 requires
// (in the clear, to the proxy) and never printed.
#include "platform/win32/sys_net.h"

#include "core/console/common.h"
#include "core/console/cvar.h"
#include "platform/win32/platform_testing.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int NO_SOCKET = -1;
constexpr byte SOCKS_VERSION = 5;
constexpr byte AUTH_VERSION = 1;
constexpr byte METHOD_NONE = 0;
constexpr byte METHOD_PASSWORD = 2;
constexpr byte CMD_UDP_ASSOCIATE = 3;
constexpr byte ATYP_IPV4 = 1;
constexpr int AUTH_REQUEST_BYTES = 3 + SOCKS_MAX_CREDENTIAL + SOCKS_MAX_CREDENTIAL;

int controlSocket = NO_SOCKET;
bool relayActive = false;
NetAddress relayAddress{};
int timeoutMs = SOCKS_DEFAULT_TIMEOUT_MS;

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to become ready for `events`; false (error ETIMEDOUT) past the deadline.
bool WaitFor(int s, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p{s, events, 0};
        int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0)
            return true;
        if (r == 0) {
            sys_net_detail::SetLastError(ETIMEDOUT);
            return false;
        }
        if (errno != EINTR) {
            sys_net_detail::SetLastError(errno);
            return false;
        }
    }
}

bool SendAll(int s, const byte *data, int length) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < length) {
        if (!WaitFor(s, POLLOUT, deadline))
            return false;
        ssize_t r = send(s, data + sent, length - sent, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            sys_net_detail::SetLastError(errno);
            return false;
        }
        sent += static_cast<int>(r);
    }
    return true;
}

// Reads exactly `length` bytes. Answers the count read (less when the proxy closed the
// connection) or -1 on an error or when the time ran out.
int ReadExact(int s, byte *out, int length) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int got = 0;
    while (got < length) {
        if (!WaitFor(s, POLLIN, deadline))
            return -1;
        ssize_t r = recv(s, out + got, length - got, 0);
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            sys_net_detail::SetLastError(errno);
            return -1;
        }
        got += static_cast<int>(r);
    }
    return got;
}

// A send step of the exchange; prints the send failure.
bool Send(const byte *data, int length) {
    if (SendAll(controlSocket, data, length))
        return true;
    Com_Print("NET_OpenSocks: send: %s\n", Sock_ErrorName());
    return false;
}

// A receive step: false with "recv" printed on an error, with "bad response" when short.
bool Receive(byte *out, int length) {
    int got = ReadExact(controlSocket, out, length);
    if (got < 0) {
        Com_Print("NET_OpenSocks: recv: %s\n", Sock_ErrorName());
        return false;
    }
    if (got < length) {
        Com_Print("NET_OpenSocks: bad response\n");
        return false;
    }
    return true;
}

bool ConnectWithTimeout(int s, const sockaddr_in &address) {
    int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int r = connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    if (r < 0 && errno != EINPROGRESS) {
        sys_net_detail::SetLastError(errno);
        return false;
    }
    if (r < 0) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!WaitFor(s, POLLOUT, deadline))
            return false;
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            sys_net_detail::SetLastError(error);
            return false;
        }
    }
    return true;
}

bool Handshake(int localPort, const NetAddress &proxy) {
    const char *user = Cvar_StringValue("net_socksUsername");
    const char *password = Cvar_StringValue("net_socksPassword");
    size_t userLength = std::strlen(user);
    size_t passwordLength = std::strlen(password);
    bool credentials = userLength > 0 || passwordLength > 0;

    byte greeting[4] = {SOCKS_VERSION, 1, METHOD_NONE, METHOD_PASSWORD};
    if (credentials)
        greeting[1] = 2;
    if (!Send(greeting, credentials ? 4 : 3))
        return false;

    byte reply[10];
    if (!Receive(reply, 2))
        return false;
    if (reply[0] != SOCKS_VERSION) {
        Com_Print("NET_OpenSocks: bad response\n");
        return false;
    }
    if (reply[1] != METHOD_NONE && reply[1] != METHOD_PASSWORD) {
        Com_Print("NET_OpenSocks: request denied\n");
        return false;
    }

    if (reply[1] == METHOD_PASSWORD) {
        // RFC 1929 gives each field one length byte: longer values cannot be sent, and are
        // refused rather than cut.
        if (userLength > static_cast<size_t>(SOCKS_MAX_CREDENTIAL) ||
            passwordLength > static_cast<size_t>(SOCKS_MAX_CREDENTIAL)) {
            Com_Print("NET_OpenSocks: user name or password longer than %i characters\n",
                      SOCKS_MAX_CREDENTIAL);
            return false;
        }
        byte request[AUTH_REQUEST_BYTES];
        int n = 0;
        request[n++] = AUTH_VERSION;
        request[n++] = static_cast<byte>(userLength);
        std::memcpy(request + n, user, userLength);
        n += static_cast<int>(userLength);
        request[n++] = static_cast<byte>(passwordLength);
        std::memcpy(request + n, password, passwordLength);
        n += static_cast<int>(passwordLength);
        bool sent = Send(request, n);
        std::memset(request, 0, sizeof(request));  // no copy of the password stays behind
        if (!sent)
            return false;
        if (!Receive(reply, 2))
            return false;
        if (reply[0] != AUTH_VERSION) {
            Com_Print("NET_OpenSocks: bad response\n");
            return false;
        }
        if (reply[1] != 0) {
            Com_Print("NET_OpenSocks: authentication failed\n");
            return false;
        }
    }

    byte associate[10] = {SOCKS_VERSION, CMD_UDP_ASSOCIATE, 0, ATYP_IPV4, 0, 0, 0, 0,
                          static_cast<byte>(localPort >> 8), static_cast<byte>(localPort)};
    if (!Send(associate, sizeof(associate)))
        return false;
    int got = ReadExact(controlSocket, reply, 4);
    if (got < 0) {
        Com_Print("NET_OpenSocks: recv: %s\n", Sock_ErrorName());
        return false;
    }
    if (got < 2 || reply[0] != SOCKS_VERSION) {
        Com_Print("NET_OpenSocks: bad response\n");
        return false;
    }
    if (reply[1] != 0) {
        Com_Print("NET_OpenSocks: request denied: %i\n", reply[1]);
        return false;
    }
    if (got < 4) {
        Com_Print("NET_OpenSocks: bad response\n");
        return false;
    }
    if (reply[3] != ATYP_IPV4) {
        Com_Print("NET_OpenSocks: relay address is not IPV4: %i\n", reply[3]);
        return false;
    }
    if (!Receive(reply + 4, 6))
        return false;

    relayAddress = {};
    relayAddress.type = ADDR_IP;
    std::memcpy(relayAddress.ip, reply + 4, 4);
    std::memcpy(&relayAddress.port, reply + 8, 2);
    // A relay at 0.0.0.0 means "the proxy's own address" (RFC 1928 practice).
    if (!relayAddress.ip[0] && !relayAddress.ip[1] && !relayAddress.ip[2] && !relayAddress.ip[3])
        std::memcpy(relayAddress.ip, proxy.ip, 4);
    return true;
}

}  // namespace

namespace sys_net_detail {

void CloseSocks() {
    if (controlSocket != NO_SOCKET) {
        close(controlSocket);
        controlSocket = NO_SOCKET;
    }
    relayActive = false;
}

void OpenSocks(int localPort) {
    CloseSocks();
    Com_Print("Opening connection to SOCKS server.\n");
    controlSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (controlSocket < 0) {
        SetLastError(errno);
        controlSocket = NO_SOCKET;
        Com_Print("WARNING: NET_OpenSocks: socket: %s\n", Sock_ErrorName());
        return;
    }
    NetAddress proxy;
    if (!Sys_ResolveAddress(Cvar_StringValue("net_socksServer"), &proxy)) {
        Com_Print("WARNING: NET_OpenSocks: gethostbyname: %s\n", Sock_ErrorName());
        CloseSocks();
        return;
    }
    if (proxy.type != ADDR_IP) {
        Com_Print("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
        CloseSocks();
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr, proxy.ip, 4);
    address.sin_port = htons(static_cast<uint16_t>(Cvar_Get("net_socksPort", "1080", CVF_SAVED | CVF_LATCHED)->integer));
    if (!ConnectWithTimeout(controlSocket, address)) {
        Com_Print("NET_OpenSocks: connect: %s\n", Sock_ErrorName());
        CloseSocks();
        return;
    }
    if (!Handshake(localPort, proxy)) {
        CloseSocks();
        return;
    }
    relayActive = true;  // the control connection stays open while the relay is used
}

bool RelayMatches(const NetAddress &from) {
    return relayActive && from.type == ADDR_IP && std::memcmp(from.ip, relayAddress.ip, 4) == 0 &&
           from.port == relayAddress.port;
}

}  // namespace sys_net_detail

bool Sock_RelayActive() { return relayActive; }
NetAddress Sock_RelayAddress() { return relayAddress; }
void Sock_SetSocksTimeout(int msec) { timeoutMs = msec > 0 ? msec : SOCKS_DEFAULT_TIMEOUT_MS; }
