// Clipboard text for the UI: line ends are CR LF on the clipboard and LF in the engine, and
// neither side carries 4096 characters or more.
#pragma once

constexpr int CLIPBOARD_BUFFER = 4096;

// The clipboard's text with every carriage return removed; "" when there is none or it has
// 4096 characters or more. The buffer is static and lives until the next read.
const char *Sys_ReadClipboard();
// Puts the text on the clipboard with every line feed as CR LF; a text whose converted form
// would reach 4096 characters is not put there.
void Sys_WriteClipboard(const char *text);

// The conversions alone: false when the result would not fit in CLIPBOARD_BUFFER - 1.
bool Sys_ClipboardFromHost(const char *host, char *out);   // CR removed
bool Sys_ClipboardToHost(const char *text, char *out);     // LF -> CR LF
