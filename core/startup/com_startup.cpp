// Start-up of the engine: the command line's pieces, the order in which every subsystem starts
// and the configuration scripts run, and the core console commands.
#include "core/startup/com_startup.h"

#include "core/console/cmd.h"
#include "core/startup/com_frame.h"
#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/cvar.h"
#include "core/startup/startup_testing.h"
#include "core/text/msec_clock.h"
#include "core/wire/delta.h"
#include "core/startup/events.h"
#include "core/files/files.h"
#include "core/startup/journal.h"
#include "core/wire/netchan.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/startup/seam_sys_events.h"
#include "core/seams/seam_sys_files.h"
#include "core/text/shared_string.h"
#include "core/startup/version.h"
#include "core/console/zone.h"

#include <csignal>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *DEFAULT_CONFIG = "config.cfg";
constexpr const char *REGISTRY_CONFIG_VALUE = "config";
constexpr int VERSION_TEXT = 256;

char *startupLines[MAX_STARTUP_LINES];
int startupLineCount = 0;
// (name, value) of the command line's set lines, read once at start-up.
std::vector<std::pair<std::string, std::string>> startupSets;
bool startupComplete = false;

// A configuration name goes into "exec" and into the configuration writer: it must be a valid
// game path made only of letters, digits and _ - . / $ so that it cannot carry a command.
bool SafeConfigName(const char *name) {
    if (!name[0] || !FS_ValidGamePath(name))
        return false;
    for (const char *p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.' || c == '/' || c == '$';
        if (!ok)
            return false;
    }
    return true;
}

// Whether the last element of a path has an extension.
bool HasExtension(const char *name) {
    const char *slash = std::strrchr(name, '/');
    const char *last = slash ? slash + 1 : name;
    return std::strchr(last, '.') != nullptr;
}

void RecordStartupSetsNow() {
    startupSets.clear();
    for (int i = 0; i < startupLineCount; i++) {
        Cmd_SplitArgs(startupLines[i]);
        if (Cmd_ArgCount() >= 2 && std::strcmp(Cmd_ArgAt(0), "set") == 0)
            startupSets.emplace_back(Cmd_ArgAt(1), Cmd_ArgAt(2));
    }
}

// The user configuration's name, from `config` or the registry store.
void ChooseUserConfig(bool safeStart) {
    Com_ApplyStartupSets("config");
    ConsoleVar *config = Cvar_Get("config", "", 0);

    char name[CONFIG_NAME_SIZE];
    if (std::strlen(config->string) >= 2) {
        K_strncpyz(name, config->string, sizeof(name));
        if (SafeConfigName(name)) {
            Com_Print("Saving Config in Registry.\n");
            char stored[CONFIG_NAME_SIZE] = {};
            K_strncpyz(stored, name, sizeof(stored));
            sysFilesSeam.WriteRegistryValue(true, REGISTRY_CONFIG_VALUE, stored, sizeof(stored));
        }
    } else {
        char stored[CONFIG_NAME_SIZE] = {};
        K_strncpyz(stored, DEFAULT_CONFIG, sizeof(stored));
        int size = sizeof(stored);
        if (!sysFilesSeam.ReadRegistryValue(true, REGISTRY_CONFIG_VALUE, stored, &size))
            K_strncpyz(stored, DEFAULT_CONFIG, sizeof(stored));
        stored[sizeof(stored) - 1] = 0;
        K_strncpyz(name, stored, sizeof(name));
        if (!HasExtension(name))
            K_strcat(name, sizeof(name), ".cfg");
    }

    // The registry store and the command line are outside input; a name that is not a plain
    // game path is neither executed nor later written.
    if (!SafeConfigName(name)) {
        Com_Print("WARNING: ignoring configuration name \"%s\", using %s\n", name, DEFAULT_CONFIG);
        K_strncpyz(name, DEFAULT_CONFIG, sizeof(name));
    }
    Cvar_SetForced("config", name);
    if (!safeStart) {
        char exec[CONFIG_NAME_SIZE + 16];
        std::snprintf(exec, sizeof(exec), "exec \"%s\"\n", name);
        Cbuf_AddText(exec);
    }
    Com_Print("Config: %s \n", name);
}

bool FileSystemStarted() { return FS_IsStarted(); }
int OpenTextWrite(const char *name) { return FS_FOpenTextFileWrite(name); }
int OpenWrite(const char *name) { return FS_FOpenFileWrite(name); }
int OpenAppend(const char *name) { return FS_FOpenFileAppend(name); }
int WriteHandle(const void *buffer, int length, int handle) { return FS_Write(buffer, length, handle); }
bool CloseHandle(int handle) { return FS_CloseHandle(handle); }
void RemoveGameFile(const char *name) { FS_DeleteFile(name); }
void SetUnbuffered(int handle) { FS_SetUnbuffered(handle); }
int ReadWholeFile(const char *name, void **buffer) { return FS_ReadFile(name, buffer, false); }
void FreeWholeFile(void *buffer) { FS_FreeFile(buffer); }
void ClearPurePaks() { FS_SetPurePaks(""); }

// Hands the console kernel the file system's routines.
void UseFileSystem() {
    consoleFilesSeam.IsStarted = FileSystemStarted;
    consoleFilesSeam.OpenTextWrite = OpenTextWrite;
    consoleFilesSeam.OpenWrite = OpenWrite;
    consoleFilesSeam.OpenAppend = OpenAppend;
    consoleFilesSeam.Write = WriteHandle;
    consoleFilesSeam.Close = CloseHandle;
    consoleFilesSeam.SetUnbuffered = SetUnbuffered;
    consoleFilesSeam.ReadFile = ReadWholeFile;
    consoleFilesSeam.FreeFile = FreeWholeFile;
    consoleFilesSeam.Rename = FS_RenameFile;
    consoleFilesSeam.Remove = RemoveGameFile;
    consoleFilesSeam.ClearPurePaks = ClearPurePaks;
    consoleFilesSeam.CloseJournal = Com_CloseJournalFiles;
}

void Quit_f() { Com_QuitCommand(); }

}  // namespace

void Com_PauseCommand() {
    if (Cvar_FloatValue("paused") != 0.0f) {
        Cvar_SetForced("paused", "0");
    } else if (Cvar_FloatValue("deathmatch") == 0.0f && Cvar_FloatValue("sv_running") != 0.0f) {
        Cvar_SetForced("paused", "1");
    }
}

namespace {

void Error_f() {
    if (Cmd_ArgCount() > 1)
        Com_RaiseError(SEVERITY_DROP, "Testing drop error");
    Com_RaiseError(SEVERITY_FATAL, "Testing fatal error");
}

// Exercises the handling of a fault: a real segmentation fault, raised without undefined code.
void Crash_f() { std::raise(SIGSEGV); }

void Freeze_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("freeze <seconds>\n");
        return;
    }
    double seconds = std::atof(Cmd_ArgAt(1));
    int start = Com_CurrentTime();
    while (Msec_Since(Com_CurrentTime(), start) * 0.001 < seconds) {
    }
}

void StartupBody(char *commandLine) {
    // The command line split into its start-up lines; then the kernel: byte order, command
    // buffer, zone, commands and variables.
    Com_SplitCommandLine(commandLine);
    Endian_Setup();
    Cbuf_Startup();
    Z_Startup();
    Cmd_Startup();
    Cvar_Startup();

    // The command line's "set" lines, `developer` first so later steps can print by it; the
    // sets are kept so the scripts below cannot override them.
    Com_ApplyStartupSets(nullptr);
    Com_ApplyStartupSets("developer");
    com_developer = Cvar_Get("developer", "0", CVF_SAVED);
    Com_RecordStartupSets();

    // The client's bind commands exist before any script that binds a key runs.
    clientSeam.RegisterBindCommands();

    // The file system (it reads its own start-up sets), then the journal it holds.
    filesStartupSeam.ApplyStartupSets = Com_ApplyStartupSets;
    UseFileSystem();
    FS_StartFileSystem();
    Com_OpenJournal();

    // The game's defaults and menu settings, queued before the user's configuration.
    Cbuf_AddText("exec default.cfg\n");
    Cbuf_AddText("exec menu.cfg\n");

    // The user's configuration, chosen and queued.
    ChooseUserConfig(Com_HasSafeArgument());

    // The localised and user scripts queued last, then the whole queue run.
    Cbuf_AddText("exec localized.cfg\n");
    Cbuf_AddText("exec autoexec.cfg\n");
    Cbuf_Run(0);

    // The command line's sets win over the scripts; loading the scripts must not trigger a
    // write-back.
    Com_ApplyStartupSets(nullptr);
    cvarChangedFlags &= ~CVF_SAVED;

    // The kernel's own commands and variables; the fault-testing commands only without
    // `developer`.
    if (com_developer->integer == 0) {
        Cmd_AddCommand("error", Error_f);
        Cmd_AddCommand("crash", Crash_f);
        Cmd_AddCommand("freeze", Freeze_f);
    }
    Cmd_AddCommand("quit", Quit_f);
    Cmd_AddCommand("changeVectors", MSG_ChangeVectorsCmd);
    Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
    Cmd_AddCommand("pause", Com_PauseCommand);
    Com_CreateFrameCvars();
    if (com_dedicated->integer && com_viewlog->integer == 0)
        Cvar_Set2("viewlog", "1", true);
    char version[VERSION_TEXT];
    std::snprintf(version, sizeof(version), "%s %s %s", ENGINE_TITLE, ENGINE_PLATFORM,
                  ENGINE_BUILD_DATE);
    Cvar_Get("version", version, CVF_READONLY | CVF_SERVERINFO);
    Cvar_Get("shortversion", ENGINE_VERSION, CVF_READONLY);

    // The platform layer: consoles, clock and input.
    sysEventSeam.InitPlatform();

    // The net channel, with the default of the client's port identifier. The time since start alone is
    // nearly the same at every launch, so two clients started on one machine (or behind one
    // address translator) would share it and the server would take the second for a reconnect
    // of the first; random bits keep the identifiers apart. A journaled run takes the time alone:
    // the time is in the journal, so its replay gives the recorded identifier again.
    int kportBits = Com_JournalMode() == 0 ? static_cast<int>(std::random_device{}()) : 0;
    Netchan_Startup((Com_CurrentTime() ^ kportBits) & 0xffff);

    // The server. `dedicated` counts as settled here, so the first frame starts or stops no client
    // for a value set during start-up.
    serverSeam.InitServer();
    com_dedicated->modified = 0;

    // The client and its console window, unless this is a dedicated server.
    if (!com_dedicated->integer) {
        clientSeam.Startup();
        sysEventSeam.ShowConsole(Com_ViewlogLevel(), false);
    }

    // The frame clock starts, the command line's other commands are queued for the first
    // frame, and start-up is over.
    comLastFrameTime = Com_CurrentTime();
    Com_QueueStartupCommands();
    startupComplete = true;
    Com_SetStartupComplete(true);
    Com_Print("--- Common Initialization Complete ---\n");
}

}  // namespace

void Com_Startup(char *commandLine) {
    Com_Print("%s %s %s\n", ENGINE_TITLE, ENGINE_PLATFORM, ENGINE_BUILD_DATE);
    try {
        StartupBody(commandLine);
    } catch (const AbortFrame &) {
        sysSeam.FatalError("Error during initialization");
        std::exit(1);  // the hook must not return
    }
}

bool Com_StartupComplete() { return startupComplete; }

void Com_SplitCommandLine(char *text) {
    startupLineCount = 0;
    startupLines[startupLineCount++] = text;
    for (char *p = text; *p; p++) {
        if (*p != '+' && *p != '\n')
            continue;
        if (startupLineCount == MAX_STARTUP_LINES)
            break;  // the rest stays in the last line, separators included
        *p = 0;
        startupLines[startupLineCount++] = p + 1;
    }
}

int Com_StartupLineCount() { return startupLineCount; }

const char *Com_StartupLine(int index) {
    if (index < 0 || index >= startupLineCount)
        return nullptr;
    return startupLines[index];
}

bool Com_HasSafeArgument() {
    for (int i = 0; i < startupLineCount; i++) {
        Cmd_SplitArgs(startupLines[i]);
        if (K_strcasecmp(Cmd_ArgAt(0), "safe") == 0 || K_strcasecmp(Cmd_ArgAt(0), "cvar_restart") == 0) {
            startupLines[i][0] = 0;
            return true;
        }
    }
    return false;
}

void Com_ApplyStartupSets(const char *name) {
    for (int i = 0; i < startupLineCount; i++) {
        Cmd_SplitArgs(startupLines[i]);
        if (Cmd_ArgCount() < 2 || std::strcmp(Cmd_ArgAt(0), "set") != 0)
            continue;
        if (name && std::strcmp(Cmd_ArgAt(1), name) != 0)
            continue;
        // A name no variable may have is refused once, when the line runs as a command.
        if (!Cvar_IsValidName(Cmd_ArgAt(1)))
            continue;
        // Setting may print or parse; keep the arguments first.
        std::string varName = Cmd_ArgAt(1);
        std::string value = Cmd_ArgAt(2);
        Cvar_SetForced(varName.c_str(), value.c_str());
        if (ConsoleVar *var = Cvar_Get(varName.c_str(), "", 0))
            var->flags |= CVF_USER_MADE;
    }
}

void Com_QueueStartupCommands() {
    for (int i = 0; i < startupLineCount; i++) {
        if (!startupLines[i][0])
            continue;
        Cbuf_AddText(startupLines[i]);
        Cbuf_AddText("\n");
    }
}

void Com_RecordStartupSets() { RecordStartupSetsNow(); }

const char *Com_StartupSetValue(const char *name) {
    const char *value = nullptr;
    for (const auto &[setName, setValue] : startupSets) {
        if (setName == name)
            value = setValue.c_str();
    }
    return value;
}

void Com_QuitShutdown() {
    if (!Com_InError()) {
        serverSeam.StopServer("Server quit\n");
        // A dedicated server runs no client (the frame shut it down when dedicated was set).
        if (!com_dedicated || !com_dedicated->integer)
            clientSeam.Shutdown();
        Com_CloseLogs();
        Com_CloseJournalFiles();
        // The packs' readers and the search path are given back: nothing the program owns is
        // left behind when it ends (the leak check of the whole-program tests holds it to that).
        if (FS_IsStarted())
            FS_StopFileSystem();
    }
}

void Com_QuitCommand() {
    // A saved setting changed in this frame would be written at the start of the next one, which
    // never comes: the one writer writes it now.
    Com_SaveConfigIfChanged();
    Com_QuitShutdown();
    sysEventSeam.Terminate();
    std::exit(0);  // the hook must not return
}

const char *Com_SaveGamePath(const char *name, const char *extension) {
    static char path[SAVE_PATH_SIZE];
    char stem[CONFIG_NAME_SIZE];
    K_strncpyz(stem, Cvar_StringValue("config"), sizeof(stem));
    if (char *dot = std::strchr(stem, '.'))
        *dot = 0;
    int length = std::snprintf(path, sizeof(path), "%s/%s_%s.%s", "save", stem, name, extension);
    // A cut path would name a different slot's file; an empty one is refused by every file call.
    if (length < 0 || length >= static_cast<int>(sizeof(path)))
        path[0] = 0;
    return path;
}

void Com_WipeSaveGame(const char *name) {
    Com_DevPrint("Com_WipeSaveGame(%s)\n", name);
    static const char *const extensions[] = {"sav", "ssv", "spv", "tga"};
    for (const char *extension : extensions)
        FS_DeleteFile(Com_SaveGamePath(name, extension));
}

void Com_ResetStartupState() {
    startupLineCount = 0;
    startupSets.clear();
    startupComplete = false;
    Com_SetStartupComplete(false);
}
