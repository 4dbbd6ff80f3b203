// Durations that console variables hold in seconds (timeouts and limits), read as milliseconds.
#pragma once

#include <cstdint>

struct ConsoleVar;

// The longest such duration: about eleven and a half days, well inside the server's clock (which
// restarts the level after 21 days) and the client's (a 32-bit count of milliseconds).
constexpr double MAX_DURATION_SECONDS = 1000000.0;

// The variable's value in milliseconds, computed in 64 bits. A value below 0, above
// MAX_DURATION_SECONDS or not a number is set to the nearest end of that range (0 for not a
// number) with a warning naming the variable, so that the warning is printed once per setting.
int64_t Cvar_SecondsAsMsec(ConsoleVar *var);
