// Dialog and system-version stand-in: MessageBox has no one to ask on a headless machine, so it
// prints its caption and text and answers OK; the version query reports a Windows 2000 class
// system (major version 5), on which every display call the renderer makes is allowed.
//
// Implemented: MessageBox (logged, answers OK), GetVersionEx.
// Missing: any real dialog.
#pragma once

constexpr unsigned W32_MB_OK = 0x0;
constexpr unsigned W32_MB_OKCANCEL = 0x1;
constexpr unsigned W32_MB_ICONWARNING = 0x30;
constexpr int W32_IDOK = 1;
constexpr int W32_IDCANCEL = 2;

// Prints "MessageBox: <caption>: <text>" and returns W32_IDOK.
int W32_MessageBox(const char *text, const char *caption, unsigned type);

struct W32VersionInfo {
    unsigned majorVersion;
    unsigned minorVersion;
    unsigned buildNumber;
    unsigned platformId;  // 2: the NT line
};
constexpr unsigned W32_PLATFORM_NT = 2;
bool W32_GetVersionEx(W32VersionInfo *info);
