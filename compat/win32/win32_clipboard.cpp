// The clipboard stand-in on SDL2 (see win32_clipboard.h).
#include "compat/win32/win32_clipboard.h"

#include <SDL.h>

namespace {

// Hands text to and from SDL's clipboard, converting between one-byte characters and UTF-8 at the
// boundary. While SDL's video subsystem is down, both public calls use this process-local string
// and flag instead. That choice is made afresh on each call, so text stored locally is not carried
// over to the host when video starts later.
std::string w32LocalClipboard;  // used while the host has no video subsystem
bool w32LocalHasText = false;

// Bytes from 128 up become two bytes: 0xE9 gives 0xC3 0xA9.
std::string W32_ToUtf8(const char *text) {
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

std::string W32_FromUtf8(const char *text) {
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p++);
            continue;
        }
        // The lead byte gives the sequence length; a stray continuation byte counts as length 1
        // and ends up as '?'.
        int length = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 1;
        unsigned codePoint = length == 2 ? (*p & 0x1Fu) : length == 3 ? (*p & 0x0Fu) : (*p & 0x07u);
        int i = 1;
        // Stops at the first byte that is not a continuation, the terminator included, so a
        // cut-off sequence never reads past the end.
        for (; i < length && (p[i] & 0xC0) == 0x80; i++)
            codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
        p += i;
        // Each sequence yields one character: 0xC3 0xA9 gives 0xE9, while 0xE2 0x82 0xAC (0x20AC)
        // gives '?'.
        out += (length > 1 && i == length && codePoint < 256) ? static_cast<char>(codePoint) : '?';
    }
    return out;
}

}  // namespace

bool W32_GetClipboardText(std::string *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        *text = w32LocalClipboard;
        return w32LocalHasText;
    }
    if (!SDL_HasClipboardText())
        return false;
    char *utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    *text = W32_FromUtf8(utf8);
    // SDL allocated this copy, so SDL has to free it.
    SDL_free(utf8);
    return true;
}

bool W32_SetClipboardText(const char *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        w32LocalClipboard = text;
        w32LocalHasText = true;
        return true;
    }
    return SDL_SetClipboardText(W32_ToUtf8(text).c_str()) == 0;
}
