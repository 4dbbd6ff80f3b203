// A model tag's placement, returned by value from the game module's TIKI slots.
#pragma once

// Origin and three axis rows (48 bytes).
struct TagOrientation {
    float origin[3];
    float axis[3][3];
};
static_assert(sizeof(TagOrientation) == 48);
