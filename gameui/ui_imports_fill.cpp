// The widget library's import table and frame block, filled from the engine and the client.
// Slots 0-11 are copied from the client's current renderer table at every fill, so a renderer
// restart (vid_restart) is followed by a refill; the others are engine routines and the game UI's
// own small adapters below.
#include "gameui/ui_client.h"
#include "gameui/ui_local.h"

#include "abi/r_public.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/files/files.h"
#include "platform/win32/sys_clipboard.h"
#include "platform/win32/sys_clock.h"
#include "renderer/tr_draw2d.h"
#include "sound/snd_public.h"
#include "tiki/tiki_alias.h"
#include "uilib/ui_glue.h"
#include "uilib/ui_imports.h"
#include "uilib/ui_notepad.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// The renderer's font record and the one the library reads are two declarations of the same
// layout: the library cannot include the renderer. They must stay field for field the same, or a
// font pointer handed across would be read at the wrong offsets.
static_assert(sizeof(RendererFont) == sizeof(RenderFont));
static_assert(offsetof(RendererFont, indirections) == offsetof(RenderFont, indirections));
static_assert(offsetof(RendererFont, locations) == offsetof(RenderFont, locations));
static_assert(offsetof(RendererFont, name) == offsetof(RenderFont, name));
static_assert(offsetof(RendererFont, height) == offsetof(RenderFont, height));
static_assert(offsetof(RendererFont, aspect) == offsetof(RenderFont, aspect));
static_assert(offsetof(RendererFont, shader) == offsetof(RenderFont, shader));
static_assert(offsetof(RendererFont, registration) == offsetof(RenderFont, registration));

namespace {

// The one conversion between the two font declarations: the renderer's LoadFont and
// DrawFontString placed in the library's slots 7 and 8 as they are, so the slots keep the
// renderer's own functions (and its argument order). Sound because the layouts are asserted equal
// above and the font is only ever passed through by pointer.
template <class LibrarySlot, class RendererSlot>
LibrarySlot FontSlot(RendererSlot slot) {
    return reinterpret_cast<LibrarySlot>(slot);
}

void AliasGlobalAdd(const char *alias, const char *realPath, const char *parameters) {
    Alias_GlobalAdd(alias, realPath, parameters);
}

void CatchKeys() { UI_CatchKeys(); }

// The notepad's check of a save: the file as written in the game folder, where the search order
// would give a pack's copy of the same name first.
bool ReadBackWrittenFile(const char *name, std::string *bytes) {
    if (!FS_IsStarted() || !FS_ValidGamePath(name)) return false;
    const char *os = FS_MakeOsPath(Cvar_StringValue("fs_basepath"), FS_CurrentGameDir(), name);
    if (!os[0]) return false;
    std::ifstream in(os, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

void UI_LoadFilesWithExtension(const char *extension) {
    int count = 0;
    char **names = FS_GatherFiles("", extension, &count);
    for (int i = 0; i < count; i++) uiExports.UI_AddFileName(names[i]);
    FS_ReleaseFileList(names);
}

const char *UI_CvarLatchedString(const char *name, const char *defaultValue) {
    ConsoleVar *var = Cvar_Lookup(name);
    if (!var) return defaultValue;
    if (var->latchedString && var->latchedString[0]) return var->latchedString;
    return var->string;
}

void UI_SetCvar(const char *name, const char *value) { Cvar_Set2(name, value, false); }

int UI_IsKeyDown(int key) { return gameUiClientSeam.KeyIsDown(key); }

void UI_CatchKeys() { gameUiClientSeam.SetKeyCatchers(gameUiClientSeam.KeyCatchers() | UI_CATCH_UI); }

// Only the exact name: a layout's "label" (any other case) stays the library's plain label.
const char *UI_RemapWidgetClass(const char *className) {
    return className && std::strcmp(className, "Label") == 0 ? "OxilLabel" : nullptr;
}

void UI_FillImports() {
    UIImports &i = uiImports;
    // Without a running renderer the 2-D slots keep what they held: the library draws nothing
    // between the renderer's stop and its restart, after which the next fill copies the new table.
    if (const RendererExports *re = gameUiClientSeam.Renderer()) {
        i.RE_RegisterShaderUnmipped = re->RegisterShaderUnmipped;  // renderer slot 5
        i.RE_RegisterShaderRefresh = re->RegisterShaderRefresh;    // 6
        i.RE_Set2DWindow = re->Set2DWindow;                        // 19
        i.RE_SetDrawColor = re->SetDrawColor;                      // 18
        i.RE_SetScissor = re->SetScissor;                          // 28
        i.RE_DrawPicStretched = re->DrawPicStretched;              // 20
        i.RE_DrawPicTiled = re->DrawPicTiled;                      // 21
        i.LoadFont = FontSlot<decltype(i.LoadFont)>(re->LoadFont);                        // 40
        i.RE_DrawFontString = FontSlot<decltype(i.RE_DrawFontString)>(re->DrawFontString);  // 37
        i.RE_FillRectBlended = re->FillRectBlended;                // 25
        i.RE_ShaderImageWidth = re->ShaderImageWidth;              // 48
        i.RE_ShaderImageHeight = re->ShaderImageHeight;            // 49
    }
    i.UI_PickFile = UI_PickFile;
    i.UI_LoadFilesWithExtension = UI_LoadFilesWithExtension;
    i.FS_ReadFileQuiet = FS_ReadFileQuiet;
    i.FS_FreeFile = FS_FreeFile;
    i.FS_WriteTextFile = FS_WriteTextFile;
    uiReadBackWrittenFile = ReadBackWrittenFile;
    i.S_RegisterSfx = S_RegisterSfx;
    i.S_PlayLocalAlias = S_PlayLocalAlias;
    i.Alias_GlobalAdd = AliasGlobalAdd;
    i.Alias_GlobalPickWeighted = Alias_GlobalPickWeighted;
    i.UI_CvarLatchedString = UI_CvarLatchedString;
    i.Cvar_Lookup = Cvar_Lookup;
    i.UI_SetCvar = UI_SetCvar;
    i.Cvar_ResetToDefault = Cvar_ResetToDefault;
    i.Cbuf_AddText = Cbuf_AddText;
    i.Com_Print = Com_Print;
    i.Com_RaiseError = Com_RaiseError;
    i.Com_DevPrint = Com_DevPrint;
    i.Sys_ClockMsec = Sys_ClockMsec;
    i.UI_IsKeyDown = UI_IsKeyDown;
    i.Sys_ReadClipboard = Sys_ReadClipboard;
    i.Sys_WriteClipboard = Sys_WriteClipboard;
    i.Cmd_CompleteName = Cmd_CompleteName;
    i.Cvar_CompleteName = Cvar_CompleteName;
    i.UI_CatchKeys = CatchKeys;
    i.UI_RemapWidgetClass = UI_RemapWidgetClass;
    i.CL_KeyNameForCommand = gameUiClientSeam.KeyNameForCommand;
    i.CL_KeyBinding = gameUiClientSeam.KeyBinding;
    i.CL_BindKey = gameUiClientSeam.BindKey;
    i.CL_KeysForCommand = gameUiClientSeam.KeysForCommand;
    i.CL_KeyNameForNumber = gameUiClientSeam.KeyNameForNumber;
}

void UI_FillFrameState() {
    int x = 0, y = 0, buttons = 0;
    gameUiClientSeam.GetUIMouseState(&x, &y, &buttons);
    bool menuMouse = gameUiClientSeam.UIMouseEnabled();
    const GLDriverInfo *driver = gameUiClientSeam.DriverInfo();
    UIFrameState &f = uiFrameState;
    f.time = UI_RealTime();
    f.screenWidth = driver->width;
    f.screenHeight = driver->height;
    f.mouseX = x;
    f.mouseY = y;
    // Buttons held while the mouse steers the game are not clicks on widgets.
    f.mouseButtons = menuMouse ? buttons : 0;
    f.menuMouse = menuMouse ? 1 : 0;
}
