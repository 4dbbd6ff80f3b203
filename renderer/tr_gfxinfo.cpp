// The GL information text (gfxinfo, r_gfxinfo) and the mode list (modelist).
#include "renderer/tr_local.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Builds a text report of the GL driver, the display mode and the renderer settings, and prints it
// or the table of video modes to the console. The report grows in one shared buffer through a
// bounded append, so a piece that does not fit is left out and the text stays terminated. The
// command rebuilds the whole text, prints it and then stores it in a console variable. The build
// reads glConfig and the renderer's console variables directly, so both must be set up before it
// runs.
char gfxInfoText[GFXINFO_SIZE];

// The end of the text is found with strlen, so the buffer must already hold a terminated string.
// The piece is formatted apart from the text and copied only when it fits, which is why no half
// line appears in the report.
void R_AppendFormatted(char *text, int capacity, const char *format, ...) {
    // A piece longer than the scratch buffer is dropped whole, like one that does not fit.
    char piece[GFXINFO_SIZE];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(piece, sizeof(piece), format, args);
    va_end(args);
    // vsnprintf returns the length the full result would have had, so a value at or above the
    // buffer size means the piece was cut.
    if (length < 0 || length >= static_cast<int>(sizeof(piece)))
        return;
    int have = static_cast<int>(std::strlen(text));
    // With a capacity of 100 and 90 characters present, a piece of 8 is added (98 < 99) and a
    // piece of 9 is dropped. The extra byte in the copy is the terminator.
    if (have + length < capacity - 1)
        std::memcpy(text + have, piece, static_cast<size_t>(length) + 1);
}

void R_BuildGfxInfoText() {
    char *text = gfxInfoText;
    const int size = GFXINFO_SIZE;
    // Emptying the buffer first makes a second build replace the old report instead of adding to
    // it.
    text[0] = 0;
    R_AppendFormatted(text, size, "\nGL_VENDOR: %s\n", glConfig.vendorString);
    R_AppendFormatted(text, size, "GL_RENDERER: %s\n", glConfig.rendererString);
    R_AppendFormatted(text, size, "GL_VERSION: %s\n", glConfig.versionString);

    // The driver gives its extensions as one string parted by spaces; this loop writes them one to
    // a line.
    const char *at = glConfig.extensionsString;
    while (*at) {
        while (*at == ' ')
            at++;
        const char *end = at;
        while (*end && *end != ' ')
            end++;
        int length = static_cast<int>(end - at);
        // Spaces at the end of the string leave a length of 0 here, which prints nothing. The
        // precision in the format is needed because a name inside the list has no terminator of
        // its own.
        if (length > 1)
            R_AppendFormatted(text, size, "GL_EXTENSIONS: %.*s\n", length, at);
        at = end;
    }

    R_AppendFormatted(text, size, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    R_AppendFormatted(text, size, "GL_MAX_ACTIVE_TEXTURES_ARB: %d\n", glConfig.textureUnits);
    R_AppendFormatted(text, size, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
                      glConfig.depthBits, glConfig.stencilBits);
    // This line is left open after "hz:"; the frequency branch below ends it.
    R_AppendFormatted(text, size, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.width, glConfig.height,
                      r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    if (glConfig.displayFrequency)
        R_AppendFormatted(text, size, "%d\n", glConfig.displayFrequency);
    else
        R_AppendFormatted(text, size, "N/A\n");
    if (glConfig.hardwareGamma)
        R_AppendFormatted(text, size, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightShift);
    else
        R_AppendFormatted(text, size, "GAMMA: software w/ %d overbright bits\n", tr.overbrightShift);
    ConsoleVar *cpu = ri.Cvar_Get("sys_cpustring", "", 0);
    R_AppendFormatted(text, size, "CPU: %s\n", cpu->string);

    R_AppendFormatted(text, size, "rendering primitives: ");
    switch (r_primitives->integer) {
    case 0:
        // Value 0 leaves the choice to the driver's abilities: with the lock-arrays entry point
        // the report names glDrawElements, without it glArrayElement.
        R_AppendFormatted(text, size, kglLockArraysEXT ? "single glDrawElements\n" : "multiple glArrayElement\n");
        break;
    case 1: R_AppendFormatted(text, size, "multiple glArrayElement\n"); break;
    case 2: R_AppendFormatted(text, size, "single glDrawElements\n"); break;
    case 3: R_AppendFormatted(text, size, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    case -1: R_AppendFormatted(text, size, "none\n"); break;
    default: break;
    }

    R_AppendFormatted(text, size, "texturemode: %s\n", r_textureMode->string);
    R_AppendFormatted(text, size, "picmip: %d\n", r_picmip->integer);
    R_AppendFormatted(text, size, "texture bits: %d\n", r_texturebits->integer);
    auto state = [](bool on) { return on ? "enabled" : "disabled"; };
    R_AppendFormatted(text, size, "multitexture: %s\n", state(kglActiveTextureARB != nullptr));
    R_AppendFormatted(text, size, "compiled vertex arrays: %s\n", state(kglLockArraysEXT != nullptr));
    R_AppendFormatted(text, size, "texenv add: %s\n", state(glConfig.textureEnvAdd != 0));
    R_AppendFormatted(text, size, "compressed textures: %s\n", state(glConfig.textureCompression != 0));
    if (r_vertexLight->integer || glConfig.hardwareType == CARD_PERMEDIA2)
        R_AppendFormatted(text, size, "HACK: using vertex lightmap approximation\n");
    if (glConfig.hardwareType == CARD_RAGEPRO)
        R_AppendFormatted(text, size, "HACK: ragePro approximations\n");
    if (glConfig.hardwareType == CARD_RIVA128)
        R_AppendFormatted(text, size, "HACK: riva128 approximations\n");
    if (glConfig.smpActive)
        R_AppendFormatted(text, size, "Using dual processor acceleration\n");
    if (r_finish->integer)
        R_AppendFormatted(text, size, "Forcing glFinish\n");
}

void R_GfxInfoCommand() {
    R_BuildGfxInfoText();
    // The text goes through "%s" because driver strings in it could contain percent signs.
    ri.Printf(RPRINT_ALWAYS, "%s", gfxInfoText);
    ri.Cvar_SetForced("r_gfxinfo", gfxInfoText);
}

void R_ListModes() {
    ri.Printf(RPRINT_ALWAYS, "\n");
    for (const VideoModeEntry &mode : VIDEO_MODES)
        ri.Printf(RPRINT_ALWAYS, "%s\n", mode.description);
    ri.Printf(RPRINT_ALWAYS, "\n");
}
