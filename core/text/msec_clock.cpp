/*
 * Reads the clock start from the environment on the first call and keeps it for the rest of the
 * run.
 */
#include "core/text/msec_clock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int Msec_TestClockStart() {
    static const int start = [] {
        const char *text = std::getenv("OXIL_TEST_CLOCK_START_MSEC");
        if (!text || !text[0])
            return 0;
        char *end = nullptr;
        errno = 0;
        long long value = std::strtoll(text, &end, 10);
        // *end refuses trailing text ("12ms"), errno a number too large for long long.
        if (errno || *end || value < INT_MIN || value > INT_MAX)
            return 0;
        return static_cast<int>(value);
    }();
    return start;
}
