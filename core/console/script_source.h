// Which script file a line of the command buffer came from, for messages about that line.
#pragma once

// The script file (as exec named it) that the line being run by Cbuf_Run came from; null for a
// line typed, added by code or run at once.
const char *Cmd_ScriptName();
