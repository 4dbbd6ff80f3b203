// POSIX form of the win32 platform layer.
// The one registry value the engine keeps ("config": the name of the user's configuration
// file) under "Software\\Zelvar\\OXIL2", per user or for the machine.
#pragma once

constexpr const char *SYS_REGISTRY_KEY = "Software\\Zelvar\\OXIL2";

bool Sys_WriteRegistryValue(bool perUser, const char *valueName, const void *data, int size);
bool Sys_ReadRegistryValue(bool perUser, const char *valueName, void *buffer, int *size);
