// POSIX form of the win32 platform layer.
// Resolution of address texts: the IPX hex form, dotted IPv4 and host names.
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_net.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr int IPX_TEXT_LENGTH = 21;
constexpr int IPX_DOT_INDEX = 8;

// The system resolver: the first IPv4 address of the name.
bool SystemLookup(const char *name, byte ip[4], int *error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0 || !result) {
        *error = rc != 0 ? rc : EAI_NONAME;
        if (result)
            freeaddrinfo(result);
        return false;
    }
    const auto *in = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
    std::memcpy(ip, &in->sin_addr, 4);
    freeaddrinfo(result);
    return true;
}

SockNameLookup nameLookup = SystemLookup;

}  // namespace

void Sock_SetNameLookup(SockNameLookup lookup) { nameLookup = lookup ? lookup : SystemLookup; }

bool Sys_ResolveAddress(const char *text, NetAddress *out) {
    // The IPX form wins even over a host name of the same shape; its digits must be hex.
    if (std::strlen(text) == static_cast<size_t>(IPX_TEXT_LENGTH) && text[IPX_DOT_INDEX] == '.')
        return NET_ParseNumericAddress(text, out);

    // Dotted numbers first, then a name lookup: a name that merely starts with a digit is a name.
    in_addr numeric;
    if (inet_pton(AF_INET, text, &numeric) == 1) {
        *out = {};
        out->type = ADDR_IP;
        std::memcpy(out->ip, &numeric, 4);
        return true;
    }
    if (!text[0])
        return false;

    byte ip[4];
    int error = 0;
    if (!nameLookup(text, ip, &error)) {
        sys_net_detail::SetLastError(sys_net_detail::HOST_ERROR_BASE - error);
        return false;
    }
    *out = {};
    out->type = ADDR_IP;
    std::memcpy(out->ip, ip, 4);
    return true;
}
