// POSIX form of the win32 platform layer.
// The platform's two millisecond clocks: the engine clock (from its first read) and the system
// timer that stamps SYSEV_NONE events and window-message times.
#pragma once

// Milliseconds since the first call; WinMain-equivalent start-up calls it first of all.
int Sys_ClockMsec();
// Milliseconds of the system timer. It shares its base with the message time of input events,
// never with Sys_ClockMsec; it starts below about 4.6 hours and wraps after 24.8 days as the other.
int Sys_SystemTimer();
