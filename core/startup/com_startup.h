// Start-up of the engine from its command line, the pieces of that command line, and the core
// console commands quit, pause and the developer test commands; the naming of saved-game files.
//
// Console variables: developer, config (and the frame's variables, see com_frame.h).
// Commands: quit, pause, writeconfig, changeVectors; error, crash, freeze while developer is 0.
#pragma once

constexpr int MAX_STARTUP_LINES = 32;   // command-line pieces; the rest stays in the last one
constexpr int CONFIG_NAME_SIZE = 128;   // the registry value "config" and its buffer
constexpr int SAVE_PATH_SIZE = 128;

// One-time start-up with the program's command line (split in place). An error during start-up
// is fatal with "Error during initialization".
void Com_Startup(char *commandLine);

// Splits at '+' and newlines into at most MAX_STARTUP_LINES lines.
void Com_SplitCommandLine(char *text);
// True, blanking the line, when a startup line's first argument is "safe" or "cvar_restart".
bool Com_HasSafeArgument();
// Applies the "set <name> <value>" lines (all of them when name is null), forced and user-made.
void Com_ApplyStartupSets(const char *name);
// Appends every non-empty startup line and "\n" to the command buffer.
void Com_QueueStartupCommands();
// The value the command line's last "set <name> <value>" line gives, or null when none does.
// Read at start-up, so it is not disturbed by later command parsing.
const char *Com_StartupSetValue(const char *name);
// Reads the command line's set lines for Com_StartupSetValue (start-up does it once the command
// line's sets and `developer` are applied, before any script runs).
void Com_RecordStartupSets();

// The pause command's handler: unpauses, or pauses a local game outside deathmatch.
void Com_PauseCommand();
// The quit command's handler: stops the server and client, closes logs and journal, terminates.
void Com_QuitCommand();
// The part of quit before termination: unless an error is being handled, stops the server and
// the client and closes the log and journal files. The fatal-error exit runs it too.
void Com_QuitShutdown();

// "save/<config stem>_<name>.<extension>" in a static buffer overwritten by the next call.
const char *Com_SaveGamePath(const char *name, const char *extension);
void Com_WipeSaveGame(const char *name);
