// POSIX form of the win32 platform layer.
// The user's name from the password database, and debugger output on stderr while traced.
#include "platform/win32/sys_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kUserNameSize = 1024;

// Whether a tracer (a debugger) is attached, from the kernel's status of this process.
bool DebuggerAttached() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), f)) {
        int pid = 0;
        if (std::sscanf(line, "TracerPid: %d", &pid) == 1) {
            attached = pid != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

}  // namespace

const char *Sys_UserNameFrom(const char *reported) {
    static char name[kUserNameSize];
    if (!reported || !reported[0]) reported = SYS_DEFAULT_USER;
    std::strncpy(name, reported, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    return name;
}

const char *Sys_UserName() {
    std::vector<char> scratch(16384);
    passwd entry {};
    passwd *result = nullptr;
    const char *reported = nullptr;
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &result) == 0 && result) reported = result->pw_name;
    return Sys_UserNameFrom(reported);
}

void Sys_DebuggerPrint(const char *text) {
    static const bool attached = DebuggerAttached();
    if (attached && text) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}
