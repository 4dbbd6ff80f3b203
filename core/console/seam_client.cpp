// Default client services: a build without a client. Commands that reach the server stage are
// reported unknown, as the client does when not in a game.
#include "core/seams/seam_client.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/zone.h"

namespace {

// These stubs differ only in their parameters, so one can fill several slots, as NothingKey does
// for keys, mouse and joystick.
void Nothing() {}
void NothingInt(int) {}
void NothingKey(int, int, int) {}
void NothingPacket(const NetAddress *, BitMessage *) {}
void NothingBindings(int) {}
void NothingPair(int, int) {}

void DefaultPassCommandToServer() {
    const char *cmd = Cmd_ArgAt(0);
    // A name such as "-attack" is dropped without a message; other names are reported as unknown.
    if (cmd[0] == '-') {
        return;
    }
    Com_Print("Unknown command \"%s\"\n", cmd);
}

bool DefaultCGameConsoleCommand() { return false; }

// Unlike the stubs, this does real work: block must be a live zone pointer, since Z_Free raises an
// error for null or for a block without its id.
void DefaultFreeMemory(void *block) { Z_Free(block); }

void DefaultFrameTimes(int *frontEnd, int *backEnd) {
    // Either pointer may be null; a time that is asked for is set to 0 rather than left unset.
    if (frontEnd) {
        *frontEnd = 0;
    }
    if (backEnd) {
        *backEnd = 0;
    }
}

constexpr ClientSeam kClientSeamDefaults = {
    .Startup = Nothing,
    .Shutdown = Nothing,
    .RunFrame = NothingInt,
    .HandleKey = NothingKey,
    .HandleChar = NothingInt,
    .MouseMotionEvent = NothingKey,
    .JoystickEvent = NothingKey,
    .HandlePacket = NothingPacket,
    .ReleaseAllKeys = Nothing,
    .DropToMenu = Nothing,
    .ReleaseLevel = Nothing,
    .StartSubsystems = Nothing,
    .PassCommandToServer = DefaultPassCommandToServer,
    .CGameConsoleCommand = DefaultCGameConsoleCommand,
    .RegisterBindCommands = Nothing,
    .SaveBindings = NothingBindings,
    .FreeMemory = DefaultFreeMemory,
    .UpdateScreen = Nothing,
    .RefreshLoadingScreen = Nothing,
    .BeginMapLoad = NothingInt,
    .AddGraphValue = NothingPair,
    .RendererFrameTimes = DefaultFrameTimes,
};

}  // namespace

// Copied from a constant table, so it is filled before any dynamic initializer runs.
ClientSeam clientSeam = kClientSeamDefaults;

// Replaces the whole table, so services installed earlier must be installed again.
void ClientSeam_Reset() { clientSeam = kClientSeamDefaults; }
