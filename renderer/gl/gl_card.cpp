// Card defaults, applied once per change of graphics card, and the card type of every start.
#include "renderer/gl/glimp.h"

#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

#include "core/text/shared_string.h"

#include <cstring>

namespace {

// Lower-cases the driver's renderer string and searches it for fragments of known card names, so
// the words passed to Has must be lower case. The first chain of tests forces console-variable
// defaults, and runs only when the string differs from the one kept in r_lastValidRenderer;
// settings changed afterwards therefore survive later starts on the same card. The second chain
// runs on each call and sets the hardware type. The string is stored last, because storing it
// earlier would make the comparison succeed at once.
bool Has(const char *text, const char *word) { return std::strstr(text, word) != nullptr; }

}  // namespace

void R_ApplyCardRules(const char *rendererString) {
    char lower[1024];
    K_strncpyz(lower, rendererString, sizeof(lower));
    K_strlower(lower);

    if (K_strcasecmp(r_lastValidRenderer->string, rendererString) != 0) {
        glConfig.hardwareType = CARD_GENERIC;
        ri.Cvar_SetForced("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
        if (Has(lower, "voodoo graphics/1 tmu/2 mb")) {
            ri.Cvar_SetForced("r_picmip", "3");
        } else if (Has(lower, "voodoo5")) {
            ri.Cvar_SetForced("r_colorbits", "32");
            ri.Cvar_SetForced("r_ext_multitexture", "0");
        } else if (Has(lower, "geforce")) {
            ri.Cvar_SetForced("r_colorbits", "32");
        } else if (Has(lower, "matrox g200") || Has(lower, "matrox g400")) {
            ri.Cvar_SetForced("r_ext_compiled_vertex_array", "0");
        } else {
            // A card that no branch above names, an unknown one included, gets full texture
            // detail; for a Savage the texture mode forced before the chain is then replaced.
            ri.Cvar_SetForced("r_picmip", "0");
            if (Has(lower, "rage 128") || Has(lower, "rage128")) {
                ri.Cvar_SetForced("r_finish", "0");
            } else if (Has(lower, "savage")) {
                ri.Cvar_SetForced("r_textureMode", "GL_LINEAR_MIPMAP_LINEAR");
                ri.Cvar_SetForced("r_ext_compiled_vertex_array", "0");
            }
        }
    }

    if (Has(lower, "banshee") || Has(lower, "voodoo3")) {
        glConfig.hardwareType = CARD_VOODOO_2D3D;
        ri.Cvar_SetForced("r_stipplelines", "0");
        // Clears the change mark that the forced value may have left, so it is not taken for a
        // pending change.
        r_stipplelines->modified = 0;
    } else if (Has(lower, "voodoo graphics/1 tmu/2 mb") || Has(lower, "glzicd") || Has(lower, "rage 128")) {
        // the type stays as it is
    } else if (Has(lower, "rage pro")) {
        glConfig.hardwareType = CARD_RAGEPRO;
    } else if (Has(lower, "permedia2")) {
        glConfig.hardwareType = CARD_PERMEDIA2;
    } else if (Has(lower, "riva 128")) {
        glConfig.hardwareType = CARD_RIVA128;
    }

    ri.Cvar_SetForced("r_lastValidRenderer", rendererString);
}
