// The renderer's console variables: one pointer per variable, kept from its request, through
// which every renderer area reads its settings. R_RequestCvars makes the 117 requests (115
// names: two are asked for twice) and the three range checks, in one fixed order.
#pragma once

#include "core/console/cvar.h"

#define R_CVAR(name, value, flags) extern ConsoleVar *name;
#define R_CVAR_AGAIN(name, value, flags)
#define R_CLAMP(name, minimum, maximum, integral)
#include "renderer/gl/r_cvars.def"
#undef R_CVAR
#undef R_CVAR_AGAIN
#undef R_CLAMP

// Requested by the window layer's start (not by R_RequestCvars).
extern ConsoleVar *r_lastValidRenderer;
extern ConsoleVar *r_allowSoftwareGL;
extern ConsoleVar *r_maskMinidriver;

constexpr int R_CVAR_REQUESTS = 117;

void R_RequestCvars();
// Forces the value into [minimum, maximum] (and to an integer when integral), with warnings.
void R_ClampCvar(ConsoleVar *cvar, float minimum, float maximum, bool integral);
