// The small engine types the module tables name: error severities, file handles and seek
// origins, command handlers and collision model numbers. Each is a plain number or function
// pointer, so a module uses them without seeing the subsystem behind them.
#pragma once

enum ErrorSeverity : int {
    SEVERITY_FATAL = 0,
    SEVERITY_DROP = 1,
    SEVERITY_DISCONNECT = 2,
};

// An index into the file system's handle table; 0 means no file.
using FileHandle = int;

// The origin argument of FS_Seek.
enum FsOrigin : int {
    ORIGIN_CURRENT = 0,
    ORIGIN_END = 1,
    ORIGIN_SET = 2,
};

// A console command's handler; it reads its arguments through Cmd_ArgCount / Cmd_ArgAt.
using CommandHandler = void (*)();

// A collision model number: 0 the world, 1 .. CM_CountInlineModels() - 1 the inline models
// ("*N" in the entity text), BOX_MODEL_HANDLE the temporary box of CM_BoxModelForBounds.
using ClipHandle = int;
