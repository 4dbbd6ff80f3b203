// Default server services: a build without a server.
#include "core/seams/seam_server.h"

namespace {
void Nothing() {}
void NothingTick(int) {}
void NothingPacket(const NetAddress *, BitMessage *) {}
void NothingStop(const char *) {}
bool NotTaken() { return false; }
constexpr ServerSeam kDefaults = {Nothing, NothingTick, NothingPacket, NothingStop, NotTaken};
}  // namespace

ServerSeam serverSeam = kDefaults;

void ServerSeam_Reset() { serverSeam = kDefaults; }
