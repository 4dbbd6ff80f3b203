// Command buffer and console commands: the engine's configuration and control language.
#pragma once

#include "abi/engine_types.h"
#include "core/text/shared.h"

enum ExecWhen : int {
    WHEN_NOW = 0,
    WHEN_INSERT = 1,
    WHEN_APPEND = 2,
};

constexpr int CMD_BUFFER_SIZE = 8192;
constexpr int ALIAS_LOOP_COUNT = 16;

void Cbuf_Startup();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int when, const char *text);
void Cbuf_Run(int msec);

void Cmd_Startup();
void Cmd_AddCommand(const char *name, CommandHandler handler);
void Cmd_DropCommand(const char *name);
void Cmd_SplitArgs(const char *line);
int Cmd_ArgCount();
const char *Cmd_ArgAt(int n);
const char *Cmd_JoinedArgs();
// Arguments first.. joined with single blanks, each one that would not read back alone (a
// blank, a ';', a comment start, empty) in double quotes; at most maxLength characters (1023 at
// most), a quoted argument that does not fit left out whole. In a static buffer overwritten by
// the next call.
const char *Cmd_QuotedArgs(int first, int maxLength = 1023);
// Whether a name, standing unquoted on a line, reads back as the one argument it is: not empty,
// no blank or other separator, no ';', no double quote and no comment start ("//", "/*"). The
// names of aliases and console variables are written unquoted into the configuration file.
bool Cmd_IsOneWord(const char *word);
// Whether text, standing unquoted after a command word, splits into at least two arguments of
// which one is quoted and joins back by Cmd_QuotedArgs into the same text.
bool Cmd_ReadsBackAsQuotedArgs(const char *text);
void Cmd_RunLine(const char *line);
const char *Cmd_CompleteName(const char *prefix, int n);
void Cmd_SetAlias(const char *name, const char *text);
void Cmd_WriteAliases(int fileHandle);

bool Com_WildcardMatch(const char *pattern, const char *name, bool caseSensitive);
const char *Com_FindSubstring(const char *text, const char *sub, bool caseSensitive);

// The text of the alias of exactly that name (ending in the newline the alias command adds), or
// null.
const char *Cmd_AliasText(const char *name);
