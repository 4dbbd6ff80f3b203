// POSIX form of the win32 platform layer.
// The system console: everything printed, the operator's typed commands and the text of a fatal
// error. On this platform it is the terminal: text goes to standard output, lines are read from
// standard input without blocking, and closing it is a hang-up signal. The window's text rules
// (cut to the last 16383 characters, line ends as CR LF, ESC sequences dropped, the log starting
// over past 32767 characters) are kept in a model that the terminal shows.
#pragma once

constexpr int CONSOLE_APPEND_MAX = 16383;    // a longer print keeps its last this many characters
constexpr int CONSOLE_CONVERT_BUFFER = 32768;
constexpr int CONSOLE_LOG_MAX = 32767;       // past this the log starts over
constexpr int CONSOLE_PENDING_BUFFER = 512;  // typed lines waiting for the next fetch
constexpr int CONSOLE_PENDING_LIMIT = 507;   // what one Enter may fill the pending buffer up to
constexpr int CONSOLE_INPUT_LINE_MAX = 1023;
constexpr int CONSOLE_ERROR_TEXT = 80;       // error field: 79 characters and the terminator

// Sets up the terminal (signals, standard input) and shows the console at level 1.
void Sys_CreateConsoleWindow();
void Sys_CloseConsoleWindow();
// Level 0 hidden, 1 shown, 2 minimised; any other level is a fatal error.
void Sys_ShowConsole(int level, bool quitOnClose);
void Sys_AppendConsoleText(const char *text);
// The typed lines since the last call (each ending in "\n"), or null when none.
const char *Sys_TakeConsoleLine();
void Sys_ShowConsoleError(const char *text);

// What the window's controls do; the terminal reaches them through signals and input lines.
void Sys_ConsoleEnterLine(const char *text);  // Enter in the input line
void Sys_ConsoleClose();                      // the close box (SIGHUP)
void Sys_ConsoleQuitButton();                 // the quit button
// Whether SIGINT or SIGTERM arrived. The frame loop then quits as "quit" does, whatever the
// command buffer holds; a second signal before that ends the program through its default action.
bool Sys_TerminationRequested();

// The conversion text goes through before it is appended: LF CR and lone CR or LF become CR LF, ESC is dropped
// with the character after it; stops when the buffer is full. Answers the converted length.
int Sys_ConvertConsoleText(const char *text, char *out, int outSize);

// Where converted text goes (standard output by default, with CR LF shown as LF) and where typed
// text comes from (standard input by default; 0 answers "nothing now", -1 "closed"). Tests set
// the slots.
using ConsoleWriter = void (*)(const char *text, int length);
using ConsoleReader = int (*)(char *buffer, int size);
struct ConsoleIoSeam {
    ConsoleWriter Write;
    ConsoleReader Read;
};
extern ConsoleIoSeam consoleIoSeam;
void ConsoleIoSeam_Reset();

// The window form's part in the model (see sys_console_window.h): told when the level changes,
// when an error is shown, when the console closes and when text was added to the log. The
// terminal keeps its writer and reader while a window form is open, so that what is printed
// still reaches standard output and lines piped in still run. The defaults do nothing, which is
// the terminal form alone.
struct ConsoleFormSeam {
    void (*Show)(int level);
    void (*ErrorShown)();
    void (*Closed)();
    void (*Appended)();
};
extern ConsoleFormSeam consoleFormSeam;
void ConsoleFormSeam_Reset();
// The clear button: the log is emptied and its size starts again from 0.
void Sys_ClearConsoleLog();

// State of the console model, for the fatal-error path and tests.
struct ConsoleState {
    const char *logText;  // converted text held by the log since it last started over
    int logSize;
    int visLevel;
    bool quitOnClose;
    bool hasInputLine;    // false once an error is shown
    const char *errorText;
};
ConsoleState Sys_ConsoleState();
