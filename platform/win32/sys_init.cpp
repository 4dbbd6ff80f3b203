// POSIX form of the win32 platform layer.
// The platform's start-up: the operating system's version and name, the forced platform facts,
// the processor type (detected, or forced by sys_cpustring), the user name and the input devices.
#include "platform/win32/sys_init.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/shared_string.h"
#include "platform/win32/sys_cpu.h"
#include "platform/win32/sys_fatal.h"
#include "platform/win32/sys_input.h"
#include "platform/win32/sys_user.h"

#include <cstdio>
#include <sys/utsname.h>

namespace {

// Processor types of sys_cpuid, their descriptions and the words of sys_cpustring forcing them.
struct CpuType {
    int id;
    const char *description;
    const char *forcedBy;  // null: cannot be forced
};
constexpr CpuType CPU_TYPES[] = {
    {0, "generic", "generic"},
    {16, "Alpha AXP", "axp"},
    {32, "x86 (pre-Pentium)", nullptr},
    {33, "x86 (P5/PPro, non-MMX)", "x87"},
    {34, "x86 (P5/Pentium2, MMX)", "mmx"},
    {35, "Intel Pentium III", "PentiumIII"},
    {48, "AMD w/ 3DNow!", "3dnow"},
};

const CpuType *CpuTypeById(int id) {
    for (const CpuType &type : CPU_TYPES) {
        if (type.id == id)
            return &type;
    }
    return nullptr;
}

}  // namespace

void Sys_InitPlatform() {
    // The sockets register net_restart when they start.
    Cmd_AddCommand("in_restart", IN_Restart_f);
    utsname host{};
    int major = 0, minor = 0;
    if (uname(&host) == 0)
        std::sscanf(host.release, "%d.%d", &major, &minor);
    char number[32];
    std::snprintf(number, sizeof(number), "%d", major);
    Cvar_Get("arch_major_version", "", 0);
    Cvar_SetForced("arch_major_version", number);
    std::snprintf(number, sizeof(number), "%d", minor);
    Cvar_Get("arch_minor_version", "", 0);
    Cvar_SetForced("arch_minor_version", number);
    Cvar_Get("arch", "", 0);
    Cvar_SetForced("arch", "linux");
    // No instance handle or window procedure exists here; the renderer never takes pointers
    // from console variables. Set forced like the other platform facts, so that a command-line
    // value cannot stand in for them.
    Cvar_Get("win_hinstance", "0", CVF_READONLY);
    Cvar_SetForced("win_hinstance", "0");
    Cvar_Get("win_wndproc", "0", CVF_READONLY);
    Cvar_SetForced("win_wndproc", "0");

    ConsoleVar *cpuString = Cvar_Get("sys_cpustring", "detect", 0);
    int cpuId = 0;
    if (K_strcasecmp(cpuString->string, "detect") != 0) {
        Com_Print("...forcing CPU type to ");
        bool known = false;
        for (const CpuType &type : CPU_TYPES) {
            if (type.forcedBy && K_strcasecmp(cpuString->string, type.forcedBy) == 0) {
                cpuId = type.id;
                known = true;
                break;
            }
        }
        if (!known) {
            Com_Print("WARNING: unknown sys_cpustring '%s'\n", cpuString->string);
            cpuId = 0;
        }
    } else {
        Com_Print("...detecting CPU, found ");
        cpuId = Sys_DetectProcessor();
        const CpuType *type = CpuTypeById(cpuId);
        if (!type)
            Sys_FatalError("Unknown cpu type %d\n", cpuId);
        Cvar_SetForced("sys_cpustring", type->description);
    }
    Cvar_Get("sys_cpuid", "", 0);
    Cvar_SetNumber("sys_cpuid", static_cast<float>(cpuId));
    Com_Print("%s\n", Cvar_StringValue("sys_cpustring"));

    Cvar_Get("username", "", 0);
    Cvar_SetForced("username", Sys_UserName());
    IN_InitDevices();
}
