// POSIX form of the win32 platform layer.
// Both clocks read CLOCK_MONOTONIC, which has millisecond resolution without any timer-period
// request. The system timer keeps the low bits of the uptime at its first read as its starting
// value, so it looks like a free-running tick count yet starts far from the int32 limit. Both
// pass INT_MAX after 24.8 days and go on from INT_MIN (their users take differences with
// core/text/msec_clock.h); the test aid OXIL_TEST_CLOCK_START_MSEC starts both at a given value,
// just below that wrap for example.
#include "platform/win32/sys_clock.h"

#include "core/text/msec_clock.h"

#include <ctime>

namespace {

constexpr long long SYSTEM_TIMER_START_MASK = (1LL << 24) - 1;  // start below about 4.6 hours

long long MonotonicMsec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct ClockBase {
    long long base;
    long long timerStart;
};

const ClockBase &Base() {
    static const ClockBase clockBase = [] {
        long long now = MonotonicMsec();
        return ClockBase{now, now & SYSTEM_TIMER_START_MASK};
    }();
    return clockBase;
}

}  // namespace

// The conversion to int keeps the low 32 bits: the clocks wrap as a 32-bit tick count does.
int Sys_ClockMsec() { return static_cast<int>(MonotonicMsec() - Base().base + Msec_TestClockStart()); }

int Sys_SystemTimer() {
    const ClockBase &b = Base();
    long long start = Msec_TestClockStart() ? Msec_TestClockStart() : b.timerStart;
    return static_cast<int>(MonotonicMsec() - b.base + start);
}
