// POSIX form of the win32 platform layer.
// The game and client-game module loader. A module is always opened by a path holding '/', so
// the dynamic loader never searches the system's library path for it, and only from inside one
// of the game's directories: the default is "<current game dir>/<file>" relative to the working
// directory, and a replacement named by gamedll or cgamedll must come from the command line.
#include "platform/win32/sys_modules.h"

#include "core/startup/com_startup.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "platform/win32/platform_testing.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

void *gameLibrary = nullptr;
void *cgameLibrary = nullptr;

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

// Whether the file lies inside the base or cd path's base game or mod directory.
bool InsideGameDirectory(const std::string &file) {
    std::string real = RealPath(file);
    if (real.empty())
        return false;
    const char *roots[] = {Cvar_StringValue("fs_basepath"), Cvar_StringValue("fs_cdpath")};
    const char *games[] = {FS_BASEGAME, Cvar_StringValue("fs_game")};
    for (const char *root : roots) {
        if (!root || !root[0])
            continue;
        for (const char *game : games) {
            if (!game || !game[0])
                continue;
            std::string dir = RealPath(std::string(root) + "/" + game);
            if (!dir.empty() && real.compare(0, dir.size() + 1, dir + "/") == 0)
                return true;
        }
    }
    return false;
}

struct ModuleChoice {
    std::string path;      // what is handed to the loader
    const char *refusal;   // why a named replacement is refused, or null
    bool named;            // taken from gamedll or cgamedll
};

ModuleChoice ChooseModule(const char *cvarName, const char *defaultFile) {
    ConsoleVar *var = Cvar_Get(cvarName, "", 0);
    if (var->string[0]) {
        const char *fromCommandLine = Com_StartupSetValue(cvarName);
        if (fromCommandLine && std::strcmp(fromCommandLine, var->string) == 0) {
            std::string name = var->string;
            if (name.find('/') == std::string::npos)
                name = "./" + name;
            if (!InsideGameDirectory(name))
                return {name, "not a file inside the game's directories", true};
            return {RealPath(name), nullptr, true};
        }
        Com_Print("WARNING: %s is only taken from the command line, ignoring \"%s\"\n", cvarName,
                  var->string);
    }
    // The default is relative to the working directory, which is normally the base path; a file
    // there that is not inside a game directory (the program started elsewhere) is not loaded.
    std::string path = std::string(FS_CurrentGameDir()) + "/" + defaultFile;
    if (!RealPath(path).empty() && !InsideGameDirectory(path))
        return {path, "not a file inside the game's directories", false};
    return {path, nullptr, false};
}

void *OpenModule(const ModuleChoice &choice, const char *fatalText) {
    void *handle = nullptr;
    const char *reason = choice.refusal;
    if (!reason) {
        handle = dlopen(choice.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            reason = dlerror();
            if (!reason)
                reason = "unknown error";
        }
    }
    if (!handle) {
        Com_Print("LoadLibrary(\"%s\") failed\n", choice.path.c_str());
        Com_Print("...reason: '%s'\n", reason);
        Com_RaiseError(SEVERITY_FATAL, "%s", fatalText);
    }
    return handle;
}

}  // namespace

GameExports *Sys_GetGameAPI(GameImports *imports) {
    if (gameLibrary)
        Com_RaiseError(SEVERITY_FATAL, "Sys_GetGameAPI without Sys_UnloadingGame");
    ModuleChoice choice = ChooseModule("gamedll", GAME_MODULE_FILE);
    gameLibrary = OpenModule(choice, "Couldn't load game");
    Com_DevPrint("LoadLibrary (%s)\n", choice.path.c_str());

    auto entry = reinterpret_cast<GetGameApiFn>(dlsym(gameLibrary, GAME_MODULE_ENTRY));
    if (!entry) {
        Sys_UnloadingGame();
        return nullptr;
    }
    return entry(imports);
}

void Sys_UnloadingGame() {
    if (!gameLibrary)
        return;
    void *library = gameLibrary;
    gameLibrary = nullptr;
    if (dlclose(library) != 0)
        Com_RaiseError(SEVERITY_FATAL, "FreeLibrary failed for game library");
}

ClientGameExports *Sys_GetClientGameAPI() {
    Sys_UnloadingClientGame();
    Com_DevPrint("LoadLibrary (%s)\n", CGAME_MODULE_FILE);

    ModuleChoice choice = ChooseModule("cgamedll", CGAME_MODULE_FILE);
    cgameLibrary = OpenModule(choice, "Couldn't load cgame");
    if (choice.named)
        Com_Print("LoadLibrary (%s)\n", choice.path.c_str());

    auto entry = reinterpret_cast<GetCGameApiFn>(dlsym(cgameLibrary, CGAME_MODULE_ENTRY));
    if (!entry)
        Com_RaiseError(SEVERITY_FATAL, "GetProcAddress failed on GetCGameAPI");
    return entry();
}

void Sys_UnloadingClientGame() {
    if (!cgameLibrary)
        return;
    void *library = cgameLibrary;
    cgameLibrary = nullptr;
    if (dlclose(library) != 0)
        Com_RaiseError(SEVERITY_FATAL, "FreeLibrary failed for cgame_library");
}

bool Sys_GameModuleLoaded() { return gameLibrary != nullptr; }
bool Sys_ClientGameModuleLoaded() { return cgameLibrary != nullptr; }
