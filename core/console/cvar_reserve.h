// The part of the console variable table that scripts and typed sets never take.
#pragma once

#include "core/console/cvar.h"

// Records kept for the game's own variables, most of which are created after the configuration
// scripts ran (about 270 on the demo data), so that code always finds room.
constexpr int CVAR_CODE_RESERVE = 384;
