// BindMenuConfig: what a key-bind list is built from (sizes, colours, sounds, headers and the
// bindable commands), read from a bind-menu script whose every line is one Event of a short-lived
// reader object.
#pragma once

#include "uilib/ui_widget.h"

struct BindItem {
    str name;
    str command;
    UIShaderRef *material = nullptr;
};

struct BindMenuConfig {
    BindMenuConfig() = default;
    ~BindMenuConfig() { ClearItems(); }
    BindMenuConfig(const BindMenuConfig &) = delete;
    BindMenuConfig &operator=(const BindMenuConfig &) = delete;

    // Deletes every bind item, last first.
    void ClearItems();

    int width = 0;
    int height = 0;
    int fillWidth = 16;
    int commandWidth = 100;
    int commandHeight = 20;
    int primaryKeyWidth = 100;
    int primaryKeyHeight = 20;
    int alternateKeyWidth = 100;
    int alternateKeyHeight = 20;
    int align = 0;
    UIColorRGBA titleBackground{0, 0, 0, 1};
    UIColorRGBA titleForeground{0, 0, 0, 1};
    UIColorRGBA activeForeground{0, 0, 0, 1};
    UIColorRGBA activeBackground{0, 0, 0, 1};
    UIColorRGBA activeBorder{0, 0, 0, 1};
    UIColorRGBA inactiveForeground{0, 0, 0, 1};
    UIColorRGBA inactiveBackground{0, 0, 0, 1};
    UIColorRGBA highlightForeground{0, 0, 0, 1};
    UIColorRGBA highlightBackground{0, 0, 0, 1};
    UIColorRGBA selectForeground{0, 0, 0, 1};
    UIColorRGBA selectBackground{0, 0, 0, 1};
    str changeSound;
    str activeSound;
    str enterSound;
    str headerNames[3];
    UIShaderRef *headerMaterials[3] = {nullptr, nullptr, nullptr};
    UIShaderRef *fillMaterial = nullptr;
    Container<BindItem *> items;
};

// Loads the script into the record (its bind items are replaced); true when the whole file was
// read. A missing file, a tokenizer error or an unknown keyword prints
// "bind: error on line %d: %s\n" and leaves the record without bind items.
bool UI_LoadBindMenuFile(const char *fileName, BindMenuConfig *config);
