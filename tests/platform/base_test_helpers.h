// Test helpers of the platform's base area: the console kernel's capturing fixture plus a fake
// termination that throws, and a scratch game directory on disk.
#pragma once

#include "platform/win32/platform_testing.h"
#include "support/console_test_helpers.h"
#include "core/startup/seam_sys_events.h"
#include "core/console/zone.h"
#include "platform/win32/sys_console.h"
#include "platform/win32/sys_event_ring.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace base_test {

// Thrown by the fake Sys_Terminate.
struct Terminated {};

inline void ThrowTerminate() { throw Terminated{}; }

// Console text written by the terminal console, with its CR LF line ends.
inline std::string &ConsoleOutput() {
    static std::string text;
    return text;
}
inline void CaptureConsoleOutput(const char *text, int length) { ConsoleOutput().append(text, length); }

// No typed input unless a test scripts it.
inline int NoInput(char *, int) { return 0; }

class BaseTest : public console_test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        SysEventSeam_Reset();
        sysEventSeam.Terminate = ThrowTerminate;
        Sys_ClearRing();
        consoleIoSeam.Write = CaptureConsoleOutput;
        consoleIoSeam.Read = NoInput;
        Sys_ResetConsole();
        ConsoleOutput().clear();
    }
    void TearDown() override {
        Sys_ClearRing();
        ConsoleIoSeam_Reset();
        Sys_ResetConsole();
        SysEventSeam_Reset();
        ConsoleTest::TearDown();
    }
};

using test_support::ScratchDir;

}  // namespace base_test
