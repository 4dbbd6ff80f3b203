// POSIX form of the win32 platform layer.
// Loading of the game module ("<game dir>/gamex86.so", entry GetGameAPI) and the client-game
// module ("<game dir>/cgamex86.so", entry GetCGameAPI) through the dynamic loader.
//
// Console variables: gamedll, cgamedll (a library replacing the default). Both are honoured only
// when given as "set" lines on the command line and only when they name a file inside one of the
// game's directories; a library is never looked up on the system's library search path.
#pragma once

// The module tables belong to the server and the client; the loader only passes them through.
struct GameImports;
struct GameExports;
struct ClientGameExports;

constexpr const char *GAME_MODULE_FILE = "gamex86.so";
constexpr const char *CGAME_MODULE_FILE = "cgamex86.so";
constexpr const char *GAME_MODULE_ENTRY = "GetGameAPI";
constexpr const char *CGAME_MODULE_ENTRY = "GetCGameAPI";

using GetGameApiFn = GameExports *(*)(GameImports *imports);
using GetCGameApiFn = ClientGameExports *(*)();

// Loads the game module and calls its entry point; null when the module lacks it.
GameExports *Sys_GetGameAPI(GameImports *imports);
void Sys_UnloadingGame();
// Unloads a loaded client-game module first, then loads it and calls its entry point.
ClientGameExports *Sys_GetClientGameAPI();
void Sys_UnloadingClientGame();
