// Default server services: a build without a server.
#include "core/seams/seam_server.h"

namespace {
void Nothing() {}
void NothingTick(int) {}
void NothingPacket(const NetAddress *, BitMessage *) {}
// The text passed with a stop is dropped, as there is nothing to stop.
void NothingStop(const char *) {}
bool NotTaken() { return false; }
constexpr ServerSeam kServerSeamDefaults = {
    .InitServer = Nothing,
    .Tick = NothingTick,
    .ReadPackets = NothingPacket,
    .StopServer = NothingStop,
    .GameConsoleCommand = NotTaken,
};
}  // namespace

// Starts as a copy, so slots can be replaced while the constant defaults stay intact for
// ServerSeam_Reset.
ServerSeam serverSeam = kServerSeamDefaults;

void ServerSeam_Reset() { serverSeam = kServerSeamDefaults; }
