// Clipboard stand-in: the text clipboard (CF_TEXT) on SDL2's clipboard. The engine's text is
// 8-bit; the host's clipboard holds UTF-8, so characters are converted both ways (bytes 128-255
// as the code points of the same numbers, other characters read as '?').
//
// Implemented: reading and writing text.
// Missing: other formats, clipboard owners and viewers. Without the host's video the text is
//   kept in the process, so that a program without a display still round-trips its own text.
#pragma once

#include <string>

// The clipboard's text, or false when it holds none.
bool W32_GetClipboardText(std::string *text);
// Replaces the clipboard's content with the text; false when the host refused it.
bool W32_SetClipboardText(const char *text);
