// Arithmetic on the engine's millisecond clocks (Sys_ClockMsec, the system timer, the client's
// real time). They are 32-bit ints that pass INT_MAX after 24.8 days and go on from INT_MIN, so a
// plain difference overflows across the wrap and an absolute time compares wrongly with one from
// before it. Differences are taken in unsigned arithmetic, which wraps by definition: elapsed
// times and due times then stay right across the wrap.
#pragma once

// Milliseconds from then to now, for a then at or before now: right for up to 49.7 days, so a
// time long past (a peer last heard from weeks ago) still counts as long past.
inline unsigned Msec_Since(int now, int then) { return static_cast<unsigned>(now) - static_cast<unsigned>(then); }

// a - b for two times within 24.8 days of each other, in either order: negative when a is
// earlier than b.
inline int Msec_Diff(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b)); }

// The time msec milliseconds after time (before it for a negative msec), wrapping as the clocks do.
inline int Msec_Add(int time, int msec) { return static_cast<int>(static_cast<unsigned>(time) + static_cast<unsigned>(msec)); }

// Where time falls in a repeating cycle of that many milliseconds (a caret's blink), never
// negative: the cycle goes on across the wrap with one short step.
inline unsigned Msec_InCycle(int time, unsigned cycle) { return static_cast<unsigned>(time) % cycle; }

// The start of the engine's millisecond clocks: 0, or the value the environment variable
// OXIL_TEST_CLOCK_START_MSEC gives, a test aid that lets a whole-program test start the clocks just
// below the wrap. A value that is not a whole number in the int range is ignored.
int Msec_TestClockStart();
