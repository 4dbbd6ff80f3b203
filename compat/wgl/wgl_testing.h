// For tests: GL drivers added by name, and display modes given instead of the ones SDL lists.
#pragma once

#include "compat/wgl/wgl.h"

// Maps a driver name (compared without case) to a library file; the name must be a plain word.
// Wgl_ResetDrivers forgets every added driver.
bool Wgl_AddDriver(const char *name, const char *path);
void Wgl_ResetDrivers();

// Replaces the listed modes and the desktop; Wgl_ResetDisplay asks SDL again.
void Wgl_SetDisplayModes(const WglDisplayMode *modes, int count, const WglDisplayMode &desktop);
void Wgl_ResetDisplay();
