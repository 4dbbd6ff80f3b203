// For fuzzing and tests: the game UI's console commands by their index.
#pragma once

// The commands in the order they are added and dropped; the name of entry index, null outside.
constexpr int UI_NUM_COMMANDS = 33;
const char *UI_CommandName(int index);
