// The renderer's console variables: the pointers, their requests and the range checks.
#include "renderer/gl/r_cvars.h"

#include "renderer/gl/gl_testing.h"
#include "renderer/gl/r_imports.h"

#include <cstdio>

// The list in r_cvars.def is expanded twice in this file: here into pointer definitions, and in
// R_RequestCvars into the requests.
#define R_CVAR(name, value, flags) ConsoleVar *name = nullptr;
// Empty, because a repeated name would define its pointer twice.
#define R_CVAR_AGAIN(name, value, flags)
#define R_CLAMP(name, minimum, maximum, integral)
#include "renderer/gl/r_cvars.def"
#undef R_CVAR
#undef R_CVAR_AGAIN
#undef R_CLAMP

ConsoleVar *r_lastValidRenderer = nullptr;
ConsoleVar *r_allowSoftwareGL = nullptr;
ConsoleVar *r_maskMinidriver = nullptr;

namespace {
int requestCount = 0;
}

// The integer step runs before the range test, which reads the value again after the forced set.
// With a range of 0 to 2, an integral 2.7 is first set to "2" and then passes, with no second
// warning.
void R_ClampCvar(ConsoleVar *cvar, float minimum, float maximum, bool integral) {
    char text[64];
    if (integral && static_cast<int>(cvar->value) != cvar->integer) {
        ri.Printf(RPRINT_WARNING, "WARNING: cvar '%s' must be integral (%f)\n", cvar->name, cvar->value);
        std::snprintf(text, sizeof(text), "%d", cvar->integer);
        ri.Cvar_SetForced(cvar->name, text);
    }
    if (cvar->value < minimum) {
        ri.Printf(RPRINT_WARNING, "WARNING: cvar '%s' out of range (%f < %f)\n", cvar->name, cvar->value, minimum);
        std::snprintf(text, sizeof(text), "%f", minimum);
        ri.Cvar_SetForced(cvar->name, text);
    } else if (cvar->value > maximum) {
        ri.Printf(RPRINT_WARNING, "WARNING: cvar '%s' out of range (%f > %f)\n", cvar->name, cvar->value, maximum);
        std::snprintf(text, sizeof(text), "%f", maximum);
        ri.Cvar_SetForced(cvar->name, text);
    }
}

void R_RequestCvars() {
    // Restarted so that a repeated call does not add to the earlier total.
    requestCount = 0;
#define R_CVAR(name, value, flags)               \
    name = ri.Cvar_Get(#name, value, flags);     \
    requestCount++;
// The result is dropped since the first request already filled the pointer, but the request still
// counts.
#define R_CVAR_AGAIN(name, value, flags)         \
    ri.Cvar_Get(#name, value, flags);            \
    requestCount++;
// Dereferences the pointer, so a clamp must follow its variable's request in the list.
#define R_CLAMP(name, minimum, maximum, integral) R_ClampCvar(name, minimum, maximum, integral);
#include "renderer/gl/r_cvars.def"
#undef R_CVAR
#undef R_CVAR_AGAIN
#undef R_CLAMP
}

int R_CvarRequestCount() { return requestCount; }
