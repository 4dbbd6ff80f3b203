// The game UI's one entry for the program's wiring: puts its routines behind the client's UI seam
// and the console kernel's print hook.
#pragma once

// Fills uiClientSeam and uiSeam with the game UI's routines.
void UI_InstallSeams();
