// The widget library's contract with the engine: the import table through which it reaches the
// renderer, files, sound, console variables, the command buffer, printing, the clock, the
// clipboard and the keys, and the per-frame block it reads time, screen size and mouse from. The
// game UI fills both (its start-up, every screen change, every frame); the library calls slots
// only, never the engine directly, so a test can record every call it makes.
#pragma once

#include "abi/key_numbers.h"
#include "core/console/common.h"

#include <cstdint>

class Listener;
class Event;
struct ConsoleVar;

using UIShaderHandle = int;
using UISoundHandle = int;

// The renderer's bitmap font as the library reads it: glyph index per character code (outside
// 0..255: no glyph), per glyph s, t, width and height (the width times 256 gives pixels), and the
// line height in pixels. Fonts belong to the renderer; the library never frees one.
struct RenderFont {
    int32_t indirections[256];
    float locations[256][4];
    char name[256];
    float height;
    float aspect;
    void *shader;
    int32_t registration;
};

struct UIImports {
    // [SECTION] slots 0-11: the renderer's 2-D calls
    UIShaderHandle (*RE_RegisterShaderUnmipped)(const char *name);  // slot 0: 0 on failure
    UIShaderHandle (*RE_RegisterShaderRefresh)(const char *name);   // slot 1: finds the first image again
    void (*RE_Set2DWindow)(int x, int y, int width, int height, float left, float right, float bottom, float top,
                           float zNear, float zFar);  // slot 2: viewport, scissor and projection
    void (*RE_SetDrawColor)(const float *rgba);       // slot 3: null for white
    void (*RE_SetScissor)(int x, int y, int width, int height);  // slot 4
    void (*RE_DrawPicStretched)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                                UIShaderHandle shader);  // slot 5: w <= 0 uses the picture's own size
    void (*RE_DrawPicTiled)(float x, float y, float w, float h, UIShaderHandle shader);  // slot 6
    RenderFont *(*LoadFont)(const char *name);                                            // slot 7: null on failure
    // slot 8: the renderer's own argument order (font, text, x, y, length; -1 for the whole text)
    void (*RE_DrawFontString)(RenderFont *font, const char *text, float x, float y, int maxLength);
    void (*RE_FillRectBlended)(float x, float y, float w, float h);  // slot 9
    int (*RE_ShaderImageWidth)(UIShaderHandle shader);               // slot 10
    int (*RE_ShaderImageHeight)(UIShaderHandle shader);              // slot 11
    // [SECTION] slots 12-16: file picker and files
    void (*UI_PickFile)(const char *path, Listener *target, Event *ev);  // slot 12: the Event is copied
    void (*UI_LoadFilesWithExtension)(const char *extension);          // slot 13: names go to UI_AddFileName
    int (*FS_ReadFileQuiet)(const char *name, void **buffer);          // slot 14: -1 when missing
    void (*FS_FreeFile)(void *buffer);                                 // slot 15
    void (*FS_WriteTextFile)(const char *name, const void *buffer, int length);  // slot 16
    // [SECTION] slots 17-20: sound and the Global alias list
    UISoundHandle (*S_RegisterSfx)(const char *name);  // slot 17
    void (*S_PlayLocalAlias)(const char *name);        // slot 18
    void (*Alias_GlobalAdd)(const char *alias, const char *realPath, const char *parameters);  // slot 19
    const char *(*Alias_GlobalPickWeighted)(const char *alias);                                // slot 20
    // [SECTION] slots 21-24: console variables
    // slot 21: the pending latched text when non-empty, else the value; the default when absent
    const char *(*UI_CvarLatchedString)(const char *name, const char *defaultValue);
    ConsoleVar *(*Cvar_Lookup)(const char *name);                 // slot 22
    void (*UI_SetCvar)(const char *name, const char *value);      // slot 23: an unforced set
    void (*Cvar_ResetToDefault)(const char *name);                // slot 24
    // [SECTION] slots 25-29: commands, printing, errors, clock
    void (*Cbuf_AddText)(const char *text);                                          // slot 25
    void (*Com_Print)(const char *format, ...) OXIL_PRINTF(1, 2);                    // slot 26
    void (*Com_RaiseError)(ErrorSeverity severity, const char *format, ...) OXIL_PRINTF(2, 3);  // slot 27: never returns
    void (*Com_DevPrint)(const char *format, ...) OXIL_PRINTF(1, 2);                 // slot 28
    int (*Sys_ClockMsec)();                                                          // slot 29
    // [SECTION] slots 30-36: keys, clipboard, completion, key catching, class remap
    int (*UI_IsKeyDown)(int key);                                 // slot 30
    const char *(*Sys_ReadClipboard)();                           // slot 31
    void (*Sys_WriteClipboard)(const char *text);                 // slot 32
    const char *(*Cmd_CompleteName)(const char *prefix, int n);   // slot 33
    const char *(*Cvar_CompleteName)(const char *prefix, int n);  // slot 34
    void (*UI_CatchKeys)();                                       // slot 35: sets the UI key catcher bit
    const char *(*UI_RemapWidgetClass)(const char *className);    // slot 36: the game's own class, or null
    // [SECTION] slots 37-41: the client's key bindings
    const char *(*CL_KeyNameForCommand)(const char *command);                // slot 37
    const char *(*CL_KeyBinding)(int key);                                  // slot 38
    void (*CL_BindKey)(int key, const char *command);                       // slot 39
    void (*CL_KeysForCommand)(const char *command, int *key1, int *key2);   // slot 40: -1 where none
    const char *(*CL_KeyNameForNumber)(int key);                            // slot 41
};

constexpr int UI_IMPORT_SLOTS = 42;
static_assert(sizeof(UIImports) == UI_IMPORT_SLOTS * sizeof(void (*)()), "UIImports has 42 slots");

// Refilled by the game UI at start-up, at every screen change and at the start of every UI frame.
struct UIFrameState {
    int32_t time;          // the client's real time, milliseconds
    int32_t screenWidth;   // pixels
    int32_t screenHeight;  // pixels
    int32_t mouseX;        // screen pixels
    int32_t mouseY;
    int32_t mouseButtons;  // bit n: mouse button n + 1 held (1 left, 2 right, 4 middle); 0 outside menu mode
    int32_t menuMouse;     // 1 while the mouse is in menu mode: the cursor is drawn only then
};
static_assert(sizeof(UIFrameState) == 7 * sizeof(int32_t), "UIFrameState is seven integers");

extern UIImports uiImports;
extern UIFrameState uiFrameState;

// A float turned into an int with the value held inside the int range (NaN gives 0): layout
// numbers and screen arithmetic never reach an out-of-range conversion.
inline int UI_FloatToInt(float value) {
    // The common in-range case first: one pair of compares (a NaN fails both).
    if (__builtin_expect(value > -2147483648.0f && value < 2147483520.0f, 1)) return static_cast<int>(value);
    if (!(value == value)) return 0;
    return value > 0 ? 2147483647 : -2147483647 - 1;
}
