// Network addresses: comparison, text form and parsing of address texts.
#include "core/wire/net_address.h"

#include "core/console/common.h"
#include "core/wire/seam_sys_net.h"
#include "core/text/shared_string.h"

#include <cstdio>
#include <cstring>

namespace {

// The longest text built here is the IPX form: 21 characters, a colon and up to five port digits,
// 27 in all plus the terminator.
constexpr int ADDRESS_TEXT_BYTES = 64;
constexpr int IPX_TEXT_LENGTH = 21;  // 8 hex digits, '.', 12 hex digits
constexpr int IPX_DOT_INDEX = 8;

// Lays the two bytes out in memory by hand, high byte first, so the result is the same whatever
// the host's byte order. 27960 is 0x6d38 and is stored as the bytes 6d 38.
uint16_t HostToNetShort(int port) {
    uint16_t v = static_cast<uint16_t>(port);
    byte b[2] = {static_cast<byte>(v >> 8), static_cast<byte>(v & 0xff)};
    uint16_t out;
    std::memcpy(&out, b, sizeof(out));
    return out;
}

int NetToHostShort(uint16_t port) {
    byte b[2];
    std::memcpy(b, &port, sizeof(b));
    return (b[0] << 8) | b[1];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Relies on the caller having checked the length and the dot, which is skipped here by index
// without a look. `digit` counts hex digits only, so digits 0 and 1 fill byte 0 and the last two
// fill byte 9: "1f" gives 1, then 0x1f. The port stays 0, and `out` is written only on success.
bool ParseIpx(const char *text, NetAddress *out) {
    NetAddress a{};
    a.type = ADDR_IPX;
    int digit = 0;
    for (int i = 0; i < IPX_TEXT_LENGTH; i++) {
        if (i == IPX_DOT_INDEX)
            continue;
        int v = HexValue(text[i]);
        if (v < 0)
            return false;
        a.ipx[digit / 2] = static_cast<byte>((a.ipx[digit / 2] << 4) | v);
        digit++;
    }
    *out = a;
    return true;
}

bool ParseDottedIPv4(const char *text, NetAddress *out) {
    NetAddress a{};
    a.type = ADDR_IP;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9')
            return false;
        int v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            // Checked after every digit, so "256" and "0001" both fail and v stays small however
            // long the run of digits is.
            if (++digits > 3 || v > 255)
                return false;
            p++;
        }
        a.ip[part] = static_cast<byte>(v);
        if (part < 3) {
            if (*p != '.')
                return false;
            p++;
        }
    }
    if (*p != 0)
        return false;
    *out = a;
    return true;
}

// A port text: decimal digits only, 0..65535.
bool ParsePort(const char *text, int *port) {
    if (!*text)
        return false;
    long v = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Tested inside the loop so that a very long digit string is refused before v can
        // overflow.
        if (v > 65535)
            return false;
    }
    *port = static_cast<int>(v);
    return true;
}

}  // namespace

const char *NET_SourceName(NetSource side) { return side == SIDE_CLIENT ? "client" : "server"; }

// Ignores the port, so two peers behind one IP address compare equal. Any two loopback addresses
// match. Types without a case here, ADDR_BOT among them, print a message and compare unequal even
// to themselves.
bool NET_CompareBaseAdr(NetAddress a, NetAddress b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case ADDR_LOOPBACK:
        return true;
    case ADDR_IP:
        return std::memcmp(a.ip, b.ip, sizeof(a.ip)) == 0;
    case ADDR_IPX:
        return std::memcmp(a.ipx, b.ipx, sizeof(a.ipx)) == 0;
    default:
        Com_Print("NET_CompareBaseAdr: bad address type\n");
        return false;
    }
}

bool NET_CompareAdr(NetAddress a, NetAddress b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case ADDR_LOOPBACK:
        return true;
    case ADDR_IP:
        // Both ports are in network byte order, so they compare directly without conversion.
        return std::memcmp(a.ip, b.ip, sizeof(a.ip)) == 0 && a.port == b.port;
    case ADDR_IPX:
        return std::memcmp(a.ipx, b.ipx, sizeof(a.ipx)) == 0 && a.port == b.port;
    default:
        Com_Print("NET_CompareAdr: bad address type\n");
        return false;
    }
}

bool NET_IsLoopback(NetAddress a) { return a.type == ADDR_LOOPBACK; }

const char *NET_AddressToString(NetAddress a) {
    static char text[ADDRESS_TEXT_BYTES];
    // Converted back to host order for printing, so the stored bytes 6d 38 show as 27960.
    int port = NetToHostShort(a.port);
    if (a.type == ADDR_LOOPBACK)
        std::snprintf(text, sizeof(text), "loopback");
    else if (a.type == ADDR_BOT)
        std::snprintf(text, sizeof(text), "bot");
    else if (a.type == ADDR_IP)
        std::snprintf(text, sizeof(text), "%i.%i.%i.%i:%i", a.ip[0], a.ip[1], a.ip[2], a.ip[3], port);
    else
        std::snprintf(text, sizeof(text), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%i", a.ipx[0],
                      a.ipx[1], a.ipx[2], a.ipx[3], a.ipx[4], a.ipx[5], a.ipx[6], a.ipx[7], a.ipx[8],
                      a.ipx[9], port);
    return text;
}

bool NET_ParseNumericAddress(const char *text, NetAddress *out) {
    // The longest dotted IPv4 text has 15 characters, so a 21-character text with a dot at index 8
    // cannot be one, and the two forms never compete.
    if (std::strlen(text) == static_cast<size_t>(IPX_TEXT_LENGTH) && text[IPX_DOT_INDEX] == '.')
        return ParseIpx(text, out);
    return ParseDottedIPv4(text, out);
}

// Accepts "host" or "host:port" and leaves the lookup of the host part to the platform seam. Only
// the exact text "localhost" is answered here as loopback; "localhost:27960" goes through the
// lookup. On each failure `out` ends up as ADDR_INVALID, so a caller that still sends to it sends
// nothing.
bool NET_ParseAddress(const char *text, NetAddress *out) {
    if (std::strcmp(text, "localhost") == 0) {
        *out = {};
        out->type = ADDR_LOOPBACK;
        return true;
    }
    *out = {};
    out->type = ADDR_INVALID;
    // A longer text is refused rather than cut: a cut name would be a different host.
    if (std::strlen(text) >= static_cast<size_t>(MAX_ADDRESS_TEXT))
        return false;

    char host[MAX_ADDRESS_TEXT];
    K_strncpyz(host, text, sizeof(host));
    int port = DEFAULT_SERVER_PORT;
    // Cuts the local copy at the first colon so that the resolver sees the host alone. With no
    // colon the default port stands; "host:" fails because an empty port text is refused.
    if (char *colon = std::strchr(host, ':')) {
        *colon = 0;
        if (!ParsePort(colon + 1, &port))
            return false;
    }

    NetAddress resolved{};
    if (!sysNetSeam.ResolveAddress(host, &resolved)) {
        *out = {};
        out->type = ADDR_INVALID;
        return false;
    }
    // The all-ones IPv4 address is the limited broadcast address, not a single host, so it is
    // refused as a peer.
    if (resolved.type == ADDR_IP && resolved.ip[0] == 255 && resolved.ip[1] == 255 &&
        resolved.ip[2] == 255 && resolved.ip[3] == 255) {
        *out = {};
        out->type = ADDR_INVALID;
        return false;
    }
    // Replaces whatever port the resolver left with the one from the text or the default.
    resolved.port = HostToNetShort(port);
    *out = resolved;
    return true;
}
