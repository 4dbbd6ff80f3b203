// The game UI's one entry for the program's wiring: puts its routines behind the client's UI seam,
// the console kernel's print hook and the platform's menu cursor.
#pragma once

// Fills uiClientSeam, uiSeam and menuCursorSeam with the game UI's routines.
void UI_InstallSeams();
