// How the server reaches the game module's library, the engine's debug-line data the module is
// handed, and what tests look at of the TIKI cache.
#pragma once

struct GameImports;
struct GameExports;

// Loading goes through this seam so that tests can hand the server an in-process module; the
// server starts with the platform's loader.
struct ServerGameSeam {
    GameExports *(*Load)(GameImports *imports);  // null when the module has no entry point
    void (*Unload)();
};
extern ServerGameSeam serverGameSeam;
void ServerGameSeam_Reset();

// The engine's debug-line array and count (import slots 100 and 101).
extern void *svDebugLines;
extern int svDebugLineCount;
