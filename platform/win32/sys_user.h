// POSIX form of the win32 platform layer.
// The logged-on user's name and text sent to an attached debugger.
#pragma once

constexpr const char *SYS_DEFAULT_USER = "player";

const char *Sys_UserName();
// The name kept for a name the system reported (null or empty: "player").
const char *Sys_UserNameFrom(const char *reported);
// Writes the text to stderr when a debugger (a tracer) is attached to the process.
void Sys_DebuggerPrint(const char *text);
