// Test fixture of the input area: the platform's base fixture plus an offscreen game window
// whose messages reach the window procedure, fakes for the window services, and a fetch that
// collects what the host events turned into.
#pragma once

#include "platform/win32/platform_testing.h"
#include "tests/platform/base_test_helpers.h"
#include "tests/platform/input_host_driver.h"

#include "abi/key_numbers.h"
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/seams/seam_client.h"
#include "platform/win32/sys_input.h"
#include "platform/win32/sys_wndproc.h"
#include "support/print_capture.h"

#include <ostream>
#include <vector>

namespace input_test {

// One system event as the suites compare them.
struct Ev {
    int type;
    int value;
    int value2;
    bool operator==(const Ev &other) const = default;
};
inline std::ostream &operator<<(std::ostream &out, const Ev &ev) {
    return out << "{type " << ev.type << ", " << ev.value << ", " << ev.value2 << "}";
}
inline Ev Key(int key, bool down) { return {SYSEV_KEY, key, down ? 1 : 0}; }
inline Ev Char(int c) { return {SYSEV_CHAR, c, 0}; }
inline Ev Mouse(int dx, int dy) { return {SYSEV_MOUSE, dx, dy}; }

struct Calls {
    int releaseAllKeys = 0;
    int minimise = 0;
    int restore = 0;
    int frameLeft = 0;
    int frameTop = 0;
    int commandRuns = 0;
};
inline Calls &Called() {
    static Calls calls;
    return calls;
}

class InputTest : public base_test::BaseTest {
protected:
    void SetUp() override {
        BaseTest::SetUp();
        Called() = Calls{};
        ASSERT_TRUE(StartHost());
        Sys_InitWindowMessages();
        DrainHostEvents();
        clientSeam.ReleaseAllKeys = [] { Called().releaseAllKeys++; };
        windowOpsSeam.FrameOffset = [](W32WindowHandle, int *left, int *top) {
            *left = Called().frameLeft;
            *top = Called().frameTop;
        };
        windowOpsSeam.Minimize = [](W32WindowHandle) { Called().minimise++; };
        windowOpsSeam.RestoreAndRaise = [](W32WindowHandle) { Called().restore++; };
        windowOpsSeam.BlockSystemKeys = [](bool) {};
        window = CreateHostWindow(320, 240);
        ASSERT_NE(window, nullptr);
        Sys_GameWindowCreated(window);
    }
    void TearDown() override {
        if (devicesOpen)
            IN_ShutdownDevices();
        Sys_GameWindowDestroyed(window);
        DestroyHostWindow(window);
        DrainHostEvents();
        DetachJoysticks();
        Sys_ResetWindowState();
        WindowOpsSeam_Reset();
        BaseTest::TearDown();
    }

    void OpenDevices() {
        IN_InitDevices();
        devicesOpen = true;
    }

    // Pumps the host events through the window procedures and answers every event they posted.
    std::vector<Ev> Fetch() {
        std::vector<Ev> events;
        for (;;) {
            SystemEvent ev;
            Sys_FetchEvent(&ev);
            if (ev.type == SYSEV_NONE)
                break;
            events.push_back({ev.type, ev.value, ev.value2});
            if (ev.data)
                Z_Free(ev.data);
        }
        return events;
    }
    // Only the key events of a fetch.
    std::vector<Ev> FetchKeys() {
        std::vector<Ev> keys;
        for (const Ev &ev : Fetch()) {
            if (ev.type == SYSEV_KEY)
                keys.push_back(ev);
        }
        return keys;
    }

    static void CountCommand() { Called().commandRuns++; }

    void *window = nullptr;
    bool devicesOpen = false;
};

}  // namespace input_test
