/*
 * Reads a duration variable as whole milliseconds, first forcing an out-of-range setting back into
 * range.
 */
#include "core/console/cvar_seconds.h"

#include "core/console/common.h"
#include "core/console/cvar.h"

#include <cstdio>

int64_t Cvar_SecondsAsMsec(ConsoleVar *var) {
    double seconds = var->value;
    // Negating the whole test also catches NaN, which fails both comparisons and then becomes 0
    // below; a value of -5 becomes 0 too.
    if (!(seconds >= 0.0 && seconds <= MAX_DURATION_SECONDS)) {
        double clamped = seconds > MAX_DURATION_SECONDS ? MAX_DURATION_SECONDS : 0.0;
        char text[32];
        std::snprintf(text, sizeof(text), "%.0f", clamped);
        Com_Print("WARNING: %s %s is out of range (0 to %.0f seconds), set to %s\n", var->name, var->string,
                  MAX_DURATION_SECONDS, text);
        var = Cvar_Set2(var->name, text, true);
        seconds = var->value;
    }
    return static_cast<int64_t>(seconds * 1000.0);
}
