// For fuzzing and tests: the bind-menu reader on a text in memory, without the file system.
#pragma once

#include "uilib/ui_bind_menu_config.h"

// UI_LoadBindMenuFile on a text in memory (the name is used in messages).
bool UI_LoadBindMenuBuffer(const char *text, int length, const char *name, BindMenuConfig *config);
