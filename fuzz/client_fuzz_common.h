// Shared set-up of the client fuzz targets: a quiet console kernel, a clock that moves a second
// per reading (so that drop errors never form the quick run that turns them fatal), fatal errors
// as crashes, and a client connected over loopback with a game state of a few strings.
#pragma once

#include "client/cl_local.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/seams/seam_sys.h"
#include "core/startup/com_frame.h"
#include "core/wire/delta.h"
#include "support/quiet_kernel.h"

#include <cstdlib>
#include <cstring>

namespace client_fuzz {

inline char printSink[8192];
inline void DiscardPrint(const char *) {}
inline int clock = 0;
inline int SlowClock() { return clock += 1000; }
[[noreturn]] inline void Crash(const char *) { abort(); }

inline void Start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    test_support::StartQuietKernel();
    Com_CreateFrameCvars();
    Netchan_Startup(0);
    sysSeam.ClockMsec = SlowClock;
    sysSeam.FatalError = Crash;
    Com_StartRedirect(printSink, sizeof(printSink), DiscardPrint);
}

// Start, then the target's own set-up, once for the process.
template <typename SetUp>
inline void Start(SetUp setUp) {
    static const bool done = (Start(), setUp(), true);
    (void)done;
}

// A loopback connection that has its game state (no module is loaded: the client is not running).
inline void Connect() {
    std::memset(&cl, 0, sizeof(cl));
    std::memset(&clc, 0, sizeof(clc));
    cls.state = CA_AWAITING_GAMESTATE;
    NetAddress loop{};
    loop.type = ADDR_LOOPBACK;
    Netchan_Open(&clc.netchan, SIDE_CLIENT, loop, 0);
    static byte data[4096];
    BitMessage msg;
    MSG_Setup(&msg, data, sizeof(data));
    MSG_WriteInt8(&msg, svc_gamestate);
    MSG_WriteInt32(&msg, 0);
    const char *strings[][2] = {{"0", "\\mapname\\demo1"}, {"1", "\\sv_serverid\\5"}, {"33", "models/a.tik"}};
    for (auto &s : strings) {
        MSG_WriteInt8(&msg, svc_configstring);
        MSG_WriteInt16(&msg, std::atoi(s[0]));
        MSG_WriteString(&msg, s[1]);
    }
    MSG_WriteInt8(&msg, 0);
    MSG_StartRead(&msg);
    clc.serverMessageSequence = 1;
    CL_ParseServerMessage(&msg);
}

}  // namespace client_fuzz
