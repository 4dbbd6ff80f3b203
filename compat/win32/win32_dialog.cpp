// Dialog and version stand-in.
#include "compat/win32/win32_dialog.h"

#include "core/text/report.h"

// Gives fixed answers: a message box is logged, with null strings printed as empty, and the
// version query fails only for a null struct.
int W32_MessageBox(const char *text, const char *caption, unsigned) {
    Com_Print("MessageBox: %s: %s\n", caption ? caption : "", text ? text : "");
    return W32_IDOK;
}

bool W32_GetVersionEx(W32VersionInfo *info) {
    if (!info)
        return false;
    info->majorVersion = 5;
    info->minorVersion = 0;
    info->buildNumber = 2195;
    info->platformId = W32_PLATFORM_NT;
    return true;
}
