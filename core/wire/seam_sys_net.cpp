// Default socket services of the core: a host without sockets.
#include "core/wire/seam_sys_net.h"

namespace {

// These do-nothing services fill the table that sysNetSeam starts with: sends vanish, reads report
// no packet, and both batch hooks share one empty function, so callers find no null pointer in it.
void DefaultSendPacket(int, const void *, NetAddress) {}

bool DefaultGetPacket(NetAddress *, BitMessage *) { return false; }

bool DefaultResolveAddress(const char *text, NetAddress *out) {
    return NET_ParseNumericAddress(text, out);
}

bool DefaultAddressIsLAN(NetAddress address) {
    return address.type == ADDR_LOOPBACK || address.type == ADDR_IPX;
}

const char *DefaultNoSocketFor(NetAddressType type) {
    // Null means nothing stands in the way. IPX counts as local above, yet still gets the text
    // here.
    return type == ADDR_LOOPBACK || type == ADDR_BOT ? nullptr : "No network socket";
}

void DefaultSendBatch() {}

constexpr SysNetSeam kSysNetSeamDefaults = {
    .SendPacket = DefaultSendPacket,
    .GetPacket = DefaultGetPacket,
    .ResolveAddress = DefaultResolveAddress,
    .AddressIsLAN = DefaultAddressIsLAN,
    .NoSocketFor = DefaultNoSocketFor,
    .BeginSendBatch = DefaultSendBatch,
    .EndSendBatch = DefaultSendBatch,
};

}  // namespace

SysNetSeam sysNetSeam = kSysNetSeamDefaults;

void SysNetSeam_Reset() { sysNetSeam = kSysNetSeamDefaults; }
