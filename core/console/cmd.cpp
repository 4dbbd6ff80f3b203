// Command buffer and console commands: the 8192-byte buffer cut into lines, the argument
// tokenizer, the command and alias lists, the lookup order of a line, and the script commands.
#include "core/console/cmd.h"

#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/console_index.h"
#include "core/console/console_testing.h"
#include "core/console/cvar.h"
#include "core/console/script_source.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int CMD_ARG_BUFFER_SIZE = 1280;     // all arguments of a line with their terminators
constexpr int CMD_JOINED_SIZE = 1024;         // joined arguments: at most 1023 characters
constexpr int ALIAS_NAME_SIZE = 32;           // alias names are shorter than this
constexpr int ALIAS_TEXT_SIZE = 1024;         // alias texts: at most 1023 characters
constexpr int EXEC_NAME_MAX = 63;             // exec names longer than this are refused
constexpr int MAX_PENDING_SCRIPTS = 64;       // scripts fed into the buffer piece by piece
constexpr char SCRIPT_MARK = '\x01';          // starts the line that feeds a script's next piece
constexpr int SCRIPT_MARK_LINE_MAX = 16;
constexpr int SCRIPT_NAME_SIZE = EXEC_NAME_MAX + 8;  // an exec name and its ".cfg"
constexpr int VSTR_LOOP_COUNT = 1024;         // vstr expansions in one buffer pass
constexpr int EXEC_LOOP_COUNT = 256;          // scripts executed in one buffer pass

// [SECTION] command buffer

// The held text is bytes [start, start + held) of the array; at most CMD_BUFFER_SIZE - 1 bytes are
// held. Taking lines from the front only moves start; inserting in front uses the room before start
// when there is enough. A line runs in place: its end character (or, for the last line, the spare
// byte behind the array) becomes its terminator.
char cbufData[CMD_BUFFER_SIZE + 1];
int cbufStart = 0;
int cbufHeld = 0;
int waitState = 0;
int aliasCount = 0;
int vstrCount = 0;
int execCount = 0;

// The length of the first line of text[0, held): it ends at the first '\n' or '\r', or before
// that at a ';' outside double quotes. The library's searches find the line's end, and quotes are
// counted only in a line that holds a ';', which most lines do not. Held bytes may include NULs,
// which end nothing.
int FirstLineLength(const char *text, int held) {
    size_t end = static_cast<size_t>(held);
    for (char lineEnd : {'\n', '\r'}) {
        if (const void *found = std::memchr(text, lineEnd, end)) {
            end = static_cast<size_t>(static_cast<const char *>(found) - text);
        }
    }
    if (std::memchr(text, ';', end) == nullptr) return static_cast<int>(end);
    int quotes = 0;
    for (size_t i = 0; i < end; i++) {
        if (text[i] == '"') {
            quotes++;
        } else if (text[i] == ';' && (quotes & 1) == 0) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(end);
}

// A script too large for the free part of the buffer is fed in pieces of whole lines, each piece
// followed by a mark line that feeds the next one; the text therefore runs exactly where the
// whole file would have.
struct PendingScript {
    int id;
    // The script's copy. Its storage is kept when the script is done, so that running a large
    // configuration again takes no new memory (and the heap is not grown and trimmed each time).
    std::vector<char> text;
    int length;
    int offset;
    char name[SCRIPT_NAME_SIZE];
};
PendingScript pending[MAX_PENDING_SCRIPTS];
int pendingCount = 0;
int nextScriptId = 1;

// Which script each held line came from, so that a message about a line can name its file. A
// script's text (or one piece of it) goes in front of the buffer as one region; each region
// counts the held bytes from the front up to its end, inner (newer) regions last. Text put in
// front later (an alias, a vstr, a nested script) lies inside every region still held.
constexpr size_t MAX_SCRIPT_REGIONS = 256;
struct ScriptRegion {
    char name[SCRIPT_NAME_SIZE];
    int end;
};
std::vector<ScriptRegion> scriptRegions;
char runningScript[SCRIPT_NAME_SIZE];  // the script of the line being run; "" for none

void ShiftRegions(int bytes) {
    for (ScriptRegion &r : scriptRegions) r.end += bytes;
}

void PushRegion(const char *name, int bytes) {
    if (scriptRegions.size() >= MAX_SCRIPT_REGIONS) return;  // its lines count as the outer script's
    ScriptRegion r{};
    K_strncpyz(r.name, name, sizeof(r.name));
    r.end = bytes;
    scriptRegions.push_back(r);
}

// The line of consumed bytes leaves the front: answers the script it lies in ("" for none).
const char *TakeLineFromRegions(int consumed) {
    static char name[SCRIPT_NAME_SIZE];
    name[0] = '\0';
    if (!scriptRegions.empty()) K_strncpyz(name, scriptRegions.back().name, sizeof(name));
    ShiftRegions(-consumed);
    while (!scriptRegions.empty() && scriptRegions.back().end <= 0) scriptRegions.pop_back();
    return name;
}

// Names the running line's script while it runs. A line may run the buffer again (a demo's next
// command): the outer line's script comes back after it, also when the line ends in an error.
class RunningScript {
public:
    explicit RunningScript(const char *script) {
        K_strncpyz(outer_, runningScript, sizeof(outer_));
        K_strncpyz(runningScript, script, sizeof(runningScript));
    }
    ~RunningScript() { K_strncpyz(runningScript, outer_, sizeof(runningScript)); }
    RunningScript(const RunningScript &) = delete;
    RunningScript &operator=(const RunningScript &) = delete;

private:
    char outer_[SCRIPT_NAME_SIZE];
};

void CompactBuffer() {
    if (cbufStart > 0) {
        std::memmove(cbufData, cbufData + cbufStart, static_cast<size_t>(cbufHeld));
        cbufStart = 0;
    }
}

// Puts len bytes of text and a newline in front of the held text. The caller checked the room.
void PutInFront(const char *text, int len) {
    int total = len + 1;
    if (cbufStart < total) {
        std::memmove(cbufData + total, cbufData + cbufStart, static_cast<size_t>(cbufHeld));
        cbufStart = total;
    }
    cbufStart -= total;
    std::memcpy(cbufData + cbufStart, text, static_cast<size_t>(len));
    cbufData[cbufStart + len] = '\n';
    cbufHeld += total;
    ShiftRegions(total);
}

void DropPending(int i) {
    std::swap(pending[i], pending[pendingCount - 1]);  // the dropped copy's storage waits at the end
    pendingCount--;
}

// Feeds the next piece of a pending script in front of the buffer.
void FeedScript(int id) {
    int i = 0;
    while (i < pendingCount && pending[i].id != id) i++;
    if (i == pendingCount) return;
    PendingScript &s = pending[i];
    char mark[SCRIPT_MARK_LINE_MAX];
    int markLen = std::snprintf(mark, sizeof(mark), "%c%d", SCRIPT_MARK, s.id);
    for (;;) {
        int rest = s.length - s.offset;
        if (rest <= 0) {
            DropPending(i);
            return;
        }
        const char *p = s.text.data() + s.offset;
        int room = CMD_BUFFER_SIZE - 1 - cbufHeld - 1;  // the piece's own newline
        if (rest <= room) {
            PutInFront(p, rest);
            PushRegion(s.name, rest + 1);
            DropPending(i);
            return;
        }
        // Whole lines that leave room for the mark line behind them.
        int limit = room - (markLen + 1);
        int cut = -1;
        for (int k = (limit < rest ? limit : rest) - 1; k >= 0; k--) {
            if (p[k] == '\n' || p[k] == '\r') {
                cut = k + 1;
                break;
            }
        }
        if (cut > 0) {
            PutInFront(mark, markLen);
            PutInFront(p, cut - 1);  // its last newline comes back from PutInFront
            PushRegion(s.name, cut + markLen + 1);
            s.offset += cut;
            return;
        }
        // Not even one line fits: the line is refused as an overflowing insert would be.
        Com_Print("Cbuf_InsertText overflowed\n");
        // Skip to the end of that line, which a lone '\r' ends as well as '\n'.
        const char *end = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(rest)));
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(rest)));
        if (cr != nullptr && (end == nullptr || cr < end)) end = cr;
        if (end == nullptr || limit < 0) {
            DropPending(i);
            return;
        }
        s.offset += static_cast<int>(end - p) + 1;
    }
}

// Inserts a whole script in front of the buffer, in pieces when it does not fit at once.
void InsertScript(const char *name, const char *text, int len) {
    if (cbufHeld + len + 1 < CMD_BUFFER_SIZE) {
        PutInFront(text, len);
        PushRegion(name, len + 1);
        return;
    }
    if (pendingCount >= MAX_PENDING_SCRIPTS) {
        Com_Print("Cbuf_InsertText overflowed\n");
        return;
    }
    PendingScript &s = pending[pendingCount++];
    s.id = nextScriptId++;
    s.text.assign(text, text + len);
    s.length = len;
    s.offset = 0;
    K_strncpyz(s.name, name, sizeof(s.name));
    FeedScript(s.id);
}

bool IsScriptMark(const char *line, int *id) {
    if (line[0] != SCRIPT_MARK) return false;
    char *end = nullptr;
    long value = std::strtol(line + 1, &end, 10);
    if (end == line + 1 || *end != '\0') return false;
    *id = static_cast<int>(value);
    return true;
}

// [SECTION] arguments

int argCount = 0;
const char *argv[MAX_STRING_TOKENS];
char argText[CMD_ARG_BUFFER_SIZE];
char joined[CMD_JOINED_SIZE];

inline bool IsSeparator(char c) { return static_cast<signed char>(c) <= ' '; }

// [SECTION] commands and aliases

struct CommandEntry {
    CommandEntry *next;
    CommandEntry *prev;
    char *name;
    CommandHandler handler;
};

struct CommandAlias {
    CommandAlias *next;
    char name[ALIAS_NAME_SIZE];
    char *text;
};

CommandEntry *commands = nullptr;
console_index::NameIndex<CommandEntry> commandIndex;  // the first entry in list order per name
CommandAlias *aliases = nullptr;
// The first alias in list order per name (case ignored). Aliases are never dropped one by one, and
// a new one goes to the front, so it becomes the first of its name.
console_index::NameIndex<CommandAlias> aliasIndex;

void Unlink(CommandEntry *e) {
    if (e->prev) e->prev->next = e->next; else commands = e->next;
    if (e->next) e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

void LinkFront(CommandEntry *e) {
    e->prev = nullptr;
    e->next = commands;
    if (commands) commands->prev = e;
    commands = e;
}

// The first command in list order whose name matches without case.
CommandEntry *FirstCommandNamed(const char *name) {
    for (CommandEntry *e = commands; e; e = e->next) {
        if (console_index::SameName(e->name, name)) return e;
    }
    return nullptr;
}

CommandAlias *FindAliasNoCase(const char *name) { return aliasIndex.Find(name); }

CommandAlias *FindAliasExact(const char *name) {
    // No alias matching without case means none matches exactly; the list is walked only when
    // the first one differs in case (aliases whose names differ only in case).
    CommandAlias *first = FindAliasNoCase(name);
    if (first == nullptr || std::strcmp(first->name, name) == 0) return first;
    for (CommandAlias *a = first->next; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

// Appends src to dest (size bytes) as far as it fits; false when it was cut.
bool AppendBounded(char *dest, int size, int *used, const char *src) {
    int len = static_cast<int>(std::strlen(src));
    int room = size - 1 - *used;
    int n = len < room ? len : room;
    std::memcpy(dest + *used, src, static_cast<size_t>(n));
    *used += n;
    dest[*used] = '\0';
    return n == len;
}

void StoreAlias(const char *name, const char *text) {
    if (std::strlen(name) >= static_cast<size_t>(ALIAS_NAME_SIZE)) {
        Com_Print("Alias name is too long\n");
        return;
    }
    CommandAlias *a = FindAliasExact(name);
    if (a == nullptr) {
        a = static_cast<CommandAlias *>(Z_TagMalloc(sizeof(CommandAlias), ZONE_STRINGS));
        K_strncpyz(a->name, name, ALIAS_NAME_SIZE);
        a->text = nullptr;
        a->next = aliases;
        aliases = a;
        aliasIndex.Put(a);
    }
    // The text cut to 1023 characters. A configuration run again redefines its aliases with the
    // texts they hold already; those keep their copy.
    size_t len = strnlen(text, ALIAS_TEXT_SIZE - 1);
    if (a->text == nullptr || std::strncmp(a->text, text, len) != 0 || a->text[len] != '\0') {
        auto *copy = static_cast<char *>(Z_TagMalloc(static_cast<int>(len) + 1, ZONE_STRINGS));
        std::memcpy(copy, text, len);  // text may be the old copy, freed only after this
        copy[len] = '\0';
        if (a->text) Z_Free(a->text);
        a->text = copy;
    }
    cvarChangedFlags |= CVF_SAVED;
}

// [SECTION] script commands

void Cmdlist_f() {
    const char *pattern = Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr;
    int count = 0;
    for (CommandEntry *e = commands; e; e = e->next) {
        if (pattern && !Com_WildcardMatch(pattern, e->name, false)) continue;
        Com_Print("%s\n", e->name);
        count++;
    }
    Com_Print("%i commands\n", count);
}

void Exec_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("exec <filename> : execute a script file\n");
        return;
    }
    const char *typed = Cmd_ArgAt(1);
    // A cut name would run a different file, so an over-long one is refused.
    if (std::strlen(typed) > static_cast<size_t>(EXEC_NAME_MAX)) {
        Com_Print("couldn't exec %s\n", typed);
        return;
    }
    char name[EXEC_NAME_MAX + 8];
    K_strncpyz(name, typed, sizeof(name));
    const char *slash = std::strrchr(name, '/');
    if (std::strchr(slash ? slash : name, '.') == nullptr) {
        K_strcat(name, sizeof(name), ".cfg");
    }
    // A script that executes itself (its last line "exec" of its own name) would insert itself
    // for ever inside one pass, so start-up never ends; nested scripts are limited per pass as
    // aliases and vstr are.
    if (++execCount > EXEC_LOOP_COUNT) {
        Com_Print("EXEC_LOOP_COUNT: couldn't exec %s\n", typed);
        return;
    }
    void *text = nullptr;
    int len = consoleFilesSeam.ReadFile(name, &text);
    if (len < 0 || text == nullptr) {
        Com_Print("couldn't exec %s\n", typed);
        return;
    }
    Com_Print("execing %s\n", typed);
    InsertScript(name, static_cast<const char *>(text), static_cast<int>(std::strlen(static_cast<const char *>(text))));
    consoleFilesSeam.FreeFile(text);
}

void Vstr_f() {
    if (Cmd_ArgCount() != 2) {
        Com_Print("vstr <variablename> : execute a variable command\n");
        return;
    }
    // Running a password as a command would print it ("Unknown command ...").
    if (Cvar_IsSecret(Cmd_ArgAt(1))) {
        Com_Print("vstr: %s is a password and is not run\n", Cmd_ArgAt(1));
        return;
    }
    // A variable that runs itself ("set x vstr x") would loop for ever inside one pass.
    if (++vstrCount > VSTR_LOOP_COUNT) {
        Com_Print("VSTR_LOOP_COUNT\n");
        return;
    }
    Cbuf_InsertText(Cvar_StringValue(Cmd_ArgAt(1)));
}

void Echo_f() {
    char line[CMD_BUFFER_SIZE];
    int used = 0;
    line[0] = '\0';
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        AppendBounded(line, sizeof(line), &used, Cmd_ArgAt(i));
        AppendBounded(line, sizeof(line), &used, " ");
    }
    Com_Print("%s\n", line);
}

void Wait_f() { waitState = Cmd_ArgCount() == 2 ? std::atoi(Cmd_ArgAt(1)) : 1; }

void Alias_f() {
    if (Cmd_ArgCount() == 1) {
        Com_Print("Current alias commands:\n");
        for (CommandAlias *a = aliases; a; a = a->next) {
            Com_Print("%s : %s\n", a->name, a->text);
        }
        return;
    }
    // One argument is the alias text itself (usually quoted whole); several are joined with
    // single blanks, each quoted where it must be to stay one argument (an item name with a
    // blank), then a newline; cut to fit 1023 characters.
    char text[ALIAS_TEXT_SIZE];
    int used = 0;
    text[0] = '\0';
    AppendBounded(text, ALIAS_TEXT_SIZE - 1, &used,
                  Cmd_ArgCount() == 3 ? Cmd_ArgAt(2) : Cmd_QuotedArgs(2, ALIAS_TEXT_SIZE - 2));
    text[used++] = '\n';
    text[used] = '\0';
    StoreAlias(Cmd_ArgAt(1), text);
}

}  // namespace

// [SECTION] buffer

void Cbuf_Startup() {
    cbufStart = 0;
    cbufHeld = 0;
    waitState = 0;
    aliasCount = 0;
    while (pendingCount > 0) DropPending(pendingCount - 1);
    scriptRegions.clear();
    runningScript[0] = '\0';
}

void Cbuf_AddText(const char *text) {
    int len = static_cast<int>(std::strlen(text));
    if (len + cbufHeld >= CMD_BUFFER_SIZE) {
        Com_Print("Cbuf_AddText: overflow\n");
        return;
    }
    if (cbufStart + cbufHeld + len > CMD_BUFFER_SIZE) CompactBuffer();
    std::memcpy(cbufData + cbufStart + cbufHeld, text, static_cast<size_t>(len));
    cbufHeld += len;
}

void Cbuf_InsertText(const char *text) {
    int len = static_cast<int>(std::strlen(text));
    // At most CMD_BUFFER_SIZE - 1 bytes are ever held.
    if (cbufHeld + len + 1 >= CMD_BUFFER_SIZE) {
        Com_Print("Cbuf_InsertText overflowed\n");
        return;
    }
    PutInFront(text, len);
}

void Cbuf_ExecuteText(int when, const char *text) {
    switch (when) {
    case WHEN_NOW:
        Cmd_RunLine(text);
        break;
    case WHEN_INSERT:
        Cbuf_InsertText(text);
        break;
    case WHEN_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_RaiseError(SEVERITY_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

void Cbuf_Run(int msec) {
    aliasCount = 0;
    vstrCount = 0;
    execCount = 0;
    while (cbufHeld > 0) {
        if (waitState == 1) {
            waitState = 0;
            return;
        }
        if (waitState > 1) {
            waitState -= msec;
            if (waitState > 0) return;
            waitState = 0;
        }
        char *text = cbufData + cbufStart;
        int i = FirstLineLength(text, cbufHeld);
        // The line is split into arguments before anything can write to the buffer again, so
        // its bytes may stay where they are once they no longer count as held.
        char *line = text;
        line[i] = '\0';
        int consumed = i < cbufHeld ? i + 1 : i;
        cbufStart += consumed;
        cbufHeld -= consumed;
        if (cbufHeld == 0) cbufStart = 0;
        const char *script = TakeLineFromRegions(consumed);
        int scriptId;
        if (IsScriptMark(line, &scriptId)) {
            FeedScript(scriptId);
            continue;
        }
        RunningScript running(script);
        Cmd_RunLine(line);
    }
}

const char *Cmd_ScriptName() { return runningScript[0] ? runningScript : nullptr; }

int Cbuf_HeldBytes() { return cbufHeld; }

// [SECTION] tokenizer

// Aligned so that its loops sit at the same place whatever code comes before it: their speed
// depends on where their branches fall, and the benchmarks compare against this function.
[[gnu::aligned(64)]] void Cmd_SplitArgs(const char *line) {
    argCount = 0;
    if (line == nullptr) return;
    int used = 0;
    const char *p = line;
    while (argCount < MAX_STRING_TOKENS) {
        for (;;) {
            while (*p && IsSeparator(*p)) p++;
            if (*p == '\0') return;
            if (p[0] == '/' && p[1] == '/') return;
            if (p[0] == '/' && p[1] == '*') {
                const char *close = std::strstr(p + 2, "*/");
                if (close == nullptr) return;
                p = close + 2;
                continue;
            }
            break;
        }
        // An argument that does not fit the argument buffer is cut; once the buffer is full no
        // further arguments are taken.
        if (used >= CMD_ARG_BUFFER_SIZE) return;
        char *out = argText + used;
        int room = CMD_ARG_BUFFER_SIZE - used - 1;
        int n = 0;
        if (*p == '"') {
            p++;
            while (*p && *p != '"') {
                if (n < room) out[n++] = *p;
                p++;
            }
            if (*p == '"') p++;
        } else {
            while (*p && !IsSeparator(*p) && *p != '"' && !(p[0] == '/' && (p[1] == '/' || p[1] == '*'))) {
                if (n < room) out[n++] = *p;
                p++;
            }
        }
        out[n] = '\0';
        argv[argCount++] = out;
        used += n + 1;
    }
}

int Cmd_ArgCount() { return argCount; }

const char *Cmd_ArgAt(int n) { return (n >= 0 && n < argCount) ? argv[n] : ""; }

const char *Cmd_JoinedArgs() {
    int used = 0;
    joined[0] = '\0';
    for (int i = 1; i < argCount; i++) {
        if (!AppendBounded(joined, CMD_JOINED_SIZE, &used, argv[i])) break;
        if (i != argCount - 1 && !AppendBounded(joined, CMD_JOINED_SIZE, &used, " ")) break;
    }
    return joined;
}

// [SECTION] lookup

void Cmd_RunLine(const char *line) {
    Cmd_SplitArgs(line);
    if (argCount == 0) return;
    const char *name = argv[0];

    // The front entry is the last one run; scripts repeat commands, so it is tried first. Being
    // first in list order, it is the entry the index would give when its name matches.
    bool front = commands != nullptr &&
                 (console_index::SameText(commands->name, name) || console_index::SameName(commands->name, name));
    // Arguments lie one after the other, each behind the terminator of the one before.
    CommandEntry *e = front ? commands
                            : commandIndex.Find(name, argCount > 1 ? static_cast<size_t>(argv[1] - name - 1)
                                                                   : std::strlen(name));
    if (e != nullptr) {
        if (e != commands) {
            Unlink(e);
            LinkFront(e);
        }
        if (e->handler) {
            e->handler();
            return;
        }
        // A registered name without handler goes on through the rest of the lookup.
    }
    if (CommandAlias *a = FindAliasNoCase(name)) {
        aliasCount++;
        if (aliasCount >= ALIAS_LOOP_COUNT) {
            Com_Print("ALIAS_LOOP_COUNT\n");
            return;
        }
        Cbuf_InsertText(a->text);
        return;
    }
    if (Cvar_HandleCommand()) return;
    const ConsoleVar *clRunning = Cvar_Lookup("cl_running");
    if (clRunning && clRunning->integer && clientSeam.CGameConsoleCommand()) return;
    const ConsoleVar *svRunning = Cvar_Lookup("sv_running");
    if (svRunning && svRunning->integer && serverSeam.GameConsoleCommand()) return;
    clientSeam.PassCommandToServer();
}

// [SECTION] registration

void Cmd_Startup() {
    Cmd_AddCommand("cmdlist", Cmdlist_f);
    Cmd_AddCommand("exec", Exec_f);
    Cmd_AddCommand("vstr", Vstr_f);
    Cmd_AddCommand("echo", Echo_f);
    Cmd_AddCommand("wait", Wait_f);
    Cmd_AddCommand("alias", Alias_f);
}

void Cmd_AddCommand(const char *name, CommandHandler handler) {
    for (CommandEntry *e = commands; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) {
            if (handler != nullptr) Com_Print("Cmd_AddCommand: %s already defined\n", name);
            return;
        }
    }
    auto *e = static_cast<CommandEntry *>(Z_TagMalloc(sizeof(CommandEntry), ZONE_STRINGS));
    e->name = Com_DupString(name);
    e->handler = handler;
    LinkFront(e);
    commandIndex.Put(e);  // the newest entry is the first of its name in list order
}

void Cmd_DropCommand(const char *name) {
    for (CommandEntry *e = commands; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) {
            bool indexed = commandIndex.Find(name) == e;
            Unlink(e);
            if (indexed) {
                commandIndex.Remove(name);
                if (CommandEntry *other = FirstCommandNamed(name)) commandIndex.Put(other);
            }
            Z_Free(e->name);
            Z_Free(e);
            return;
        }
    }
}

void Cmd_ClearAll() {
    while (commands) {
        CommandEntry *e = commands;
        Unlink(e);
        Z_Free(e->name);
        Z_Free(e);
    }
    commandIndex.Clear();
    aliasIndex.Clear();
    while (aliases) {
        CommandAlias *a = aliases;
        aliases = a->next;
        Z_Free(a->text);
        Z_Free(a);
    }
}

const char *Cmd_CompleteName(const char *prefix, int n) {
    if (prefix == nullptr || prefix[0] == '\0') return nullptr;
    size_t len = std::strlen(prefix);
    for (CommandEntry *e = commands; e; e = e->next) {
        if (std::strncmp(prefix, e->name, len) == 0) {
            if (n == 0) return e->name;
            n--;
        }
    }
    for (CommandAlias *a = aliases; a; a = a->next) {
        if (std::strncmp(prefix, a->name, len) == 0) {
            if (n == 0) return a->name;
            n--;
        }
    }
    return nullptr;
}

const char *Cmd_AliasText(const char *name) {
    CommandAlias *a = FindAliasExact(name);
    return a ? a->text : nullptr;
}

void Cmd_SetAlias(const char *name, const char *text) { StoreAlias(name, text ? text : ""); }

void Cmd_WriteAliases(int fileHandle) {
    for (CommandAlias *a = aliases; a; a = a->next) {
        // A name that is not one word would, unquoted, split the line, and what follows it would
        // run as a command of its own at the next start.
        if (!Cmd_IsOneWord(a->name)) {
            Com_Print("WARNING: alias name %s does not read back as one word and is not saved\n", a->name);
            continue;
        }
        // The text without its final newline.
        char text[ALIAS_TEXT_SIZE];
        K_strncpyz(text, a->text, sizeof(text));
        size_t len = std::strlen(text);
        if (len > 0 && text[len - 1] == '\n') text[len - 1] = '\0';
        // A text of quoted arguments (a weapon group's item name with a blank) cannot stand in
        // quotes of its own: it is written bare, as the arguments that join back into it.
        if (Com_IsSafeConfigValue(a->name) && Cmd_ReadsBackAsQuotedArgs(text)) {
            Com_WriteConfigLine(fileHandle, "alias %s %s\n", a->name, text);
            continue;
        }
        if (!Com_IsSafeConfigValue(text) || !Com_IsSafeConfigValue(a->name)) {
            Com_Print("WARNING: alias %s holds a double quote or a line break and is not saved\n", a->name);
            continue;
        }
        Com_WriteConfigLine(fileHandle, "alias %s \"%s\"\n", a->name, text);
    }
}

// [SECTION] matching

const char *Com_FindSubstring(const char *text, const char *sub, bool caseSensitive) {
    if (text == nullptr || sub == nullptr) return nullptr;
    size_t len = std::strlen(sub);
    for (const char *p = text; *p; p++) {
        bool match = caseSensitive ? std::strncmp(p, sub, len) == 0 : K_strncasecmp(p, sub, static_cast<int>(len)) == 0;
        if (match) return p;
    }
    return len == 0 ? text : nullptr;
}

bool Com_WildcardMatch(const char *pattern, const char *name, bool caseSensitive) {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; };
    while (*pattern) {
        if (*pattern == '*') {
            pattern++;
            char run[1024];
            int n = 0;
            while (*pattern && *pattern != '*' && *pattern != '?' && n < 1023) run[n++] = *pattern++;
            run[n] = '\0';
            if (n > 0) {
                const char *found = Com_FindSubstring(name, run, caseSensitive);
                if (found == nullptr) return false;
                name = found + n;
            }
        } else if (*pattern == '?') {
            if (*name == '\0') return false;
            pattern++;
            name++;
        } else {
            char a = *pattern, b = *name;
            if (!caseSensitive) {
                a = upper(a);
                b = upper(b);
            }
            if (a != b) return false;
            pattern++;
            name++;
        }
    }
    return true;
}
