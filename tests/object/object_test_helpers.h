// Test helpers for the object and event system: a fixture that starts the console kernel with a
// capture of everything printed, a fake client real time and a capture of debugger output, and
// starts the event system for each test.
#pragma once

#include "support/console_test_helpers.h"
#include "object/event.h"
#include "object/listener.h"
#include "object/seam_client.h"

#include <functional>
#include <string>

namespace object_test {

inline int &RealTime() {
    static int msec = 0;
    return msec;
}
inline int ReadRealTime() { return RealTime(); }

inline std::string &DebugText() {
    static std::string text;
    return text;
}
inline void CaptureDebug(const char *text) { DebugText() += text; }

class ObjectTest : public console_test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ObjectClientSeam_Reset();
        objectClientSeam.RealTimeMsec = ReadRealTime;
        RealTime() = 0;
        sysSeam.DebuggerPrint = CaptureDebug;
        DebugText().clear();
        Cvar_Get("developer", "1", 0);
        Cvar_Set2("developer", "1", true);
        EventSystem_Init();
        TakePrinted();
    }
    void TearDown() override {
        EventSystem_Shutdown();
        ObjectClientSeam_Reset();
        ConsoleTest::TearDown();
    }

    // Runs fn, which must raise a drop error, and returns the error's text.
    std::string DropErrorOf(const std::function<void()> &fn) {
        Com_ResetErrorState();
        TakePrinted();
        bool thrown = false;
        try {
            fn();
        } catch (const AbortFrame &e) {
            thrown = e.severity() == SEVERITY_DROP;
        }
        EXPECT_TRUE(thrown) << "no drop error";
        std::string printed = TakePrinted();
        const std::string head = "ERROR: ";
        size_t start = printed.find(head);
        if (start == std::string::npos) return "";
        start += head.size();
        size_t end = printed.find("\n********************", start);
        return printed.substr(start, end - start);
    }
};

}  // namespace object_test
