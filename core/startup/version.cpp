#include "core/startup/version.h"

// One version for the banner, `version` and `shortversion`.
#define OXIL_ENGINE_VERSION "1.02"
const char *const ENGINE_VERSION = OXIL_ENGINE_VERSION;
const char *const ENGINE_TITLE = "OXIL2 " OXIL_ENGINE_VERSION;
// The banner keeps the platform word the game's tools and server browsers expect.
const char *const ENGINE_PLATFORM = "win-x86";
const char *const ENGINE_BUILD_DATE = __DATE__;
