// Seam through which the core reaches the platform's sockets: sending a datagram, reading one,
// resolving an address text and the local-network test. The platform fills the table when its
// sockets start (Sys_FillSysNetSeam); the defaults answer as a host without sockets would,
// so the core links and tests alone.
#pragma once

#include "core/wire/msg.h"
#include "core/wire/net_address.h"

struct SysNetSeam {
    // One datagram to an IP, IPX or broadcast address.
    void (*SendPacket)(int length, const void *data, NetAddress to);
    // At most one received datagram into msg (size set, read position after any relay header).
    bool (*GetPacket)(NetAddress *from, BitMessage *msg);
    // Dotted IPv4, a host name or the IPX hex form into an address with port 0.
    bool (*ResolveAddress)(const char *text, NetAddress *out);
    bool (*AddressIsLAN)(NetAddress address);
    // Why no datagram can leave for addresses of this kind (no socket of that kind is open, and
    // the reason it is not), or null when one can.
    const char *(*NoSocketFor)(NetAddressType type);
    // Between the two, datagrams may be held and handed to the kernel together at the end, in
    // the order they were sent.
    void (*BeginSendBatch)();
    void (*EndSendBatch)();
};

// Defaults: nothing is sent or received (there is no socket), only numeric address texts
// resolve, and only loopback and IPX addresses count as local.
extern SysNetSeam sysNetSeam;

// Puts the defaults back (tests).
void SysNetSeam_Reset();
