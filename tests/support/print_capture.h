// PrintCapture: collects everything Com_Print delivers while it lives, through the output
// redirect, so a test can assert on the exact text a routine prints.
#pragma once

#include "core/console/common.h"

#include <string>

namespace test_support {

class PrintCapture {
public:
    PrintCapture() { Start(); }
    ~PrintCapture() { Com_StopRedirect(); }
    PrintCapture(const PrintCapture &) = delete;
    PrintCapture &operator=(const PrintCapture &) = delete;

    // Everything printed since the capture began or since the last Take.
    std::string Take() {
        Com_StopRedirect();
        std::string out = sink;
        sink.clear();
        Start();
        return out;
    }

private:
    void Start() {
        current = this;
        buffer[0] = 0;
        Com_StartRedirect(buffer, sizeof buffer, Flush);
    }
    static void Flush(const char *text) { current->sink += text; }
    static inline PrintCapture *current = nullptr;
    char buffer[8192];
    std::string sink;
};

}  // namespace test_support
