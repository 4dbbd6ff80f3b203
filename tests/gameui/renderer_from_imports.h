// A renderer table whose 2-D slots are the widget library's current import slots (the harness's
// recorders or no-ops), so that the game UI's import fill copies them as it would copy a real
// renderer's. The font pointers differ only in name: the two font records share one layout.
#pragma once

#include "abi/r_public.h"
#include "uilib/ui_imports.h"

namespace gameui_test {

inline void Copy2DSlotsFromImports(RendererExports &r, const UIImports &i) {
    r.RegisterShaderUnmipped = i.RE_RegisterShaderUnmipped;
    r.RegisterShaderRefresh = i.RE_RegisterShaderRefresh;
    r.Set2DWindow = i.RE_Set2DWindow;
    r.SetDrawColor = i.RE_SetDrawColor;
    r.SetScissor = i.RE_SetScissor;
    r.DrawPicStretched = i.RE_DrawPicStretched;
    r.DrawPicTiled = i.RE_DrawPicTiled;
    r.LoadFont = reinterpret_cast<RendererFont *(*)(const char *)>(i.LoadFont);
    r.DrawFontString =
        reinterpret_cast<void (*)(const RendererFont *, const char *, float, float, int)>(i.RE_DrawFontString);
    r.FillRectBlended = i.RE_FillRectBlended;
    r.ShaderImageWidth = i.RE_ShaderImageWidth;
    r.ShaderImageHeight = i.RE_ShaderImageHeight;
}

}  // namespace gameui_test
