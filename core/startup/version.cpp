#include "core/startup/version.h"

const char *const ENGINE_TITLE = "OXIL2 1.0";
// The banner keeps the platform word the game's tools and server browsers expect.
const char *const ENGINE_PLATFORM = "win-x86";
const char *const ENGINE_BUILD_DATE = __DATE__;
