// Test helpers for the console kernel: a capture of everything printed, a fake clock, and a
// fixture that starts the buffer, commands and variables afresh for each test with the
// fatal-error hook throwing (support/fatal_capture.h) and the in-memory file system behind the
// console's file hooks (support/mem_files.h).
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/cvar.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_ui.h"
#include "core/console/zone.h"

#include "support/fatal_capture.h"
#include "support/mem_files.h"
#include "support/quiet_kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace console_test {

using test_support::FatalError;
using test_support::MemFiles;
using test_support::ThrowFatal;

inline std::string &Printed() {
    static std::string text;
    return text;
}

inline int &FakeClock() {
    static int msec = 0;
    return msec;
}

inline void CaptureConsole(const char *text) { Printed() += text; }
inline int ReadFakeClock() { return FakeClock(); }

// Starts the console kernel afresh: seams reset to fakes that capture, an in-memory file system,
// an empty buffer, the script commands and the variable commands.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiSeam_Reset();
        ClientSeam_Reset();
        ServerSeam_Reset();
        ConsoleFilesSeam_Reset();
        Com_SetStartupComplete(false);
        FakeClock() = 100000;
        MemFiles::Install();
        test_support::RestartKernel({CaptureConsole, ThrowFatal, ReadFakeClock});
        Printed().clear();
    }

    void TearDown() override {
        Com_CloseLogs();
        Com_StopRedirect();
        ConsoleFilesSeam_Reset();
        SysSeam_Reset();
        UiSeam_Reset();
        ClientSeam_Reset();
        ServerSeam_Reset();
    }

    // Everything printed since the last call.
    std::string TakePrinted() {
        std::string text = Printed();
        Printed().clear();
        return text;
    }

    // Runs text through the buffer as a script would.
    void Run(const std::string &text) {
        Cbuf_AddText(text.c_str());
        Cbuf_Run(0);
    }
};

}  // namespace console_test
