// Helpers shared by the wire-layer suites: capture of printed text.
#pragma once

#include "core/common.h"

#include <string>

namespace wire_test {

// Gathers redirected prints in sink. Flush is static and finds its object through current, so one
// capture can be active at a time; Take stops the redirect before reading and emptying sink, then
// restarts it.
class PrintCapture {
public:
    PrintCapture() { Start(); }
    ~PrintCapture() { Com_StopRedirect(); }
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

}  // namespace wire_test
