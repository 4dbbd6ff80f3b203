// Clipboard text through the clipboard stand-in, with the engine's line-end and size rules.
#include "platform/win32/sys_clipboard.h"

#include "compat/win32/win32_clipboard.h"

#include <cstring>
#include <string>

namespace {

// Converts text between the clipboard's CR LF line ends and the engine's LF, refusing an overlong
// text whole instead of cutting it.
char clipboardBuffer[CLIPBOARD_BUFFER];

}  // namespace

bool Sys_ClipboardFromHost(const char *host, char *out) {
    // Carriage returns still count here, so the copy loop needs no bounds check of its own.
    if (std::strlen(host) >= static_cast<size_t>(CLIPBOARD_BUFFER)) {
        out[0] = 0;
        return false;
    }
    int n = 0;
    for (const char *p = host; *p; p++) {
        if (*p != '\r')
            out[n++] = *p;
    }
    out[n] = 0;
    return true;
}

bool Sys_ClipboardToHost(const char *text, char *out) {
    int n = 0;
    for (const char *p = text; *p; p++) {
        int need = *p == '\n' ? 2 : 1;
        // Keeps a byte for the terminator: at n = 4094 a plain character still fits, but a line
        // feed needs two and is refused.
        if (n + need >= CLIPBOARD_BUFFER) {
            out[0] = 0;
            return false;
        }
        if (*p == '\n')
            out[n++] = '\r';
        out[n++] = *p;
    }
    out[n] = 0;
    return true;
}

const char *Sys_ReadClipboard() {
    // Emptied first, so a failed read gives "" and not the previous text.
    clipboardBuffer[0] = 0;
    std::string host;
    if (W32_GetClipboardText(&host))
        Sys_ClipboardFromHost(host.c_str(), clipboardBuffer);
    return clipboardBuffer;
}

void Sys_WriteClipboard(const char *text) {
    static char converted[CLIPBOARD_BUFFER];
    if (Sys_ClipboardToHost(text, converted))
        W32_SetClipboardText(converted);
}
