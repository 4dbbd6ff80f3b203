// POSIX form of the win32 platform layer.
// The platform's own start-up, which the engine runs from inside its start-up once its console
// variables exist (the entry point puts it into the start-up seam's InitPlatform slot).
//
// Console variables set here: arch_major_version, arch_minor_version, arch, win_hinstance,
// win_wndproc, sys_cpustring, sys_cpuid, username. Command: in_restart.
#pragma once

void Sys_InitPlatform();
