// Build constants of the engine: the title with its version, the platform name and the build date.
#pragma once

extern const char *const ENGINE_VERSION;   // the version alone (`shortversion`)
extern const char *const ENGINE_TITLE;     // title with version
extern const char *const ENGINE_PLATFORM;  // the platform word of the banner and `version`
extern const char *const ENGINE_BUILD_DATE;
