// POSIX form of the win32 platform layer.
// The registry value through the compat registry stand-in.
#include "platform/win32/sys_registry.h"

#include "compat/win32/win32_registry.h"

bool Sys_WriteRegistryValue(bool perUser, const char *valueName, const void *data, int size) {
    return W32Reg_SetBinaryValue(perUser ? W32REG_CURRENT_USER : W32REG_LOCAL_MACHINE, SYS_REGISTRY_KEY, valueName, data,
                                 size);
}

bool Sys_ReadRegistryValue(bool perUser, const char *valueName, void *buffer, int *size) {
    return W32Reg_QueryBinaryValue(perUser ? W32REG_CURRENT_USER : W32REG_LOCAL_MACHINE, SYS_REGISTRY_KEY, valueName,
                                   buffer, size);
}
