// The wiring of the program's layers: the core's seams filled with the platform's, the server's,
// the client's and the game UI's routines, and the game window handed to the message layer. The
// one place that sees the server and the client together.
#pragma once

// Fills every seam the program fills, once at start-up.
void Main_InstallSeams();
