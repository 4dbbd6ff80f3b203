// The device gamma ramp: the desktop's ramp saved when the window opens (with the tests for
// broken and suspicious ramps), the renderer's gamma table loaded into the ramp, and the saved
// ramp written back when the window closes.
//
// Console variables read: r_ignorehwgamma, r_overBrightBits.
#pragma once

#include <cstdint>

// Saves the desktop ramp and decides whether hardware gamma is used (glConfig.hardwareGamma).
void GLW_SaveDesktopGamma();
// Loads the three 256-entry byte tables into the window's ramp (each byte × 257).
void GLW_LoadGammaRamp(const uint8_t *red, const uint8_t *green, const uint8_t *blue);
// Writes the saved ramp back to the desktop.
void GLW_RestoreDesktopGamma();
