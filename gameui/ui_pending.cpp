// Routines whose areas are still being built: each answers as if its area had nothing to do.
// An area's section goes when its own file lands.
#include "gameui/ui_inventory_config.h"
#include "gameui/ui_local.h"
#include "gameui/view3d.h"

// [SECTION] start-up, frame, teardown

// [SECTION] import table and frame block

// [SECTION] commands and menu routines

// [SECTION] input and consoles

// [SECTION] loading, intro, prints, dialogs

// [SECTION] inventory
void UI_DoInventory(int) {}
bool UI_CloseInventory() { return false; }
void UI_InventoryCommand() {}
void UI_NextInvCommand() {}
void UI_PrevInvCommand() {}
void UI_WarpInvCommand() {}
void UI_RenderItemModel(float, float, float, float, int, const vec3_t, const vec3_t, const vec3_t, const vec3_t,
                        const char *) {}

// [SECTION] file pickers
