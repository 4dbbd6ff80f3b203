// POSIX form of the win32 platform layer.
// The platform's sockets: one non-blocking UDP socket (IPX is absent on this kernel, though its
// address forms still parse and print), the optional SOCKS5 relay for UDP traffic, host-name
// resolution and the local-network test. The core reaches them through its sysNetSeam seam.
#pragma once

#include "core/wire/msg.h"
#include "core/wire/net_address.h"

constexpr int NET_PORT_TRIES = 10;        // net_port, +1, ... +9
constexpr int MAX_LOCAL_ADDRESSES = 16;
constexpr int SOCKS_RELAY_HEADER = 10;    // RFC 1928 UDP request header for IPv4
constexpr int SOCKS_MAX_CREDENTIAL = 255; // RFC 1929: one length byte each
constexpr int SOCKS_DEFAULT_TIMEOUT_MS = 5000;

// Fills the core's sysNetSeam seam (which the event ring also reads packets through) with these
// routines.
// Sock_Startup calls it; tests may call it alone.
void Sys_FillSysNetSeam();

// Starts networking: prints "Winsock Initialized\n", registers net_restart and opens the sockets
// the console variables ask for. Called once after Com_Startup.
void Sock_Startup();
void Sock_Configure(bool enable);
bool Sock_ReadCvars();
const char *Sock_ErrorName();

bool NET_GetPacket(NetAddress *from, BitMessage *msg);
void Sys_SendPacket(int length, const void *data, NetAddress to);
// Between the two, datagrams to IP addresses are held and leave together (sendmmsg) at the end
// or when the batch is full, in the order they were sent.
void Sys_BeginSendBatch();
void Sys_EndSendBatch();
bool Sys_ResolveAddress(const char *text, NetAddress *out);
bool Sys_AddressIsLAN(NetAddress address);
// Null while a socket for addresses of the kind is open (none is needed for loopback and bots);
// otherwise why there is none: UDP switched off, or no free port to bind.
const char *Sys_NoSocketFor(NetAddressType type);

// The SOCKS relay, when one carries the UDP traffic.
bool Sock_RelayActive();
NetAddress Sock_RelayAddress();

// Internal to the socket files.
namespace sys_net_detail {
constexpr int HOST_ERROR_BASE = 100000;  // host lookup failures, kept apart from errno values
void SetLastError(int code);
void OpenSocks(int localPort);
void CloseSocks();
bool RelayMatches(const NetAddress &from);
}  // namespace sys_net_detail
