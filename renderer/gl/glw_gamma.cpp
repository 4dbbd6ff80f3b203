// The device gamma ramp of the GL window: save, load and restore.
#include "renderer/gl/glw_gamma.h"

#include "renderer/gl/glimp.h"
#include "renderer/gl/kgl.h"
#include "renderer/gl/r_cvars.h"
#include "renderer/gl/r_imports.h"

namespace {

uint16_t savedRamp[3][256];

// The high byte of an entry, which the device tests compare.
int High(uint16_t value) { return value >> 8; }

}  // namespace

void GLW_SaveDesktopGamma() {
    glConfig.hardwareGamma = 0;

    if (kwglGetDeviceGammaRamp3DFX) {
        WglDC desktop = Wgl_GetDesktopDC();
        glConfig.hardwareGamma = kwglGetDeviceGammaRamp3DFX(desktop, savedRamp) ? 1 : 0;
        Wgl_ReleaseDC(nullptr, desktop);
        return;
    }
    if (glConfig.driverType == DRVKIND_STANDALONE || r_ignorehwgamma->integer)
        return;

    WglDC desktop = Wgl_GetDesktopDC();
    glConfig.hardwareGamma = Wgl_GetDeviceGammaRamp(desktop, &savedRamp[0][0]) ? 1 : 0;
    Wgl_ReleaseDC(nullptr, desktop);
    if (!glConfig.hardwareGamma)
        return;

    // A ramp whose last entry is not above its first cannot be trusted to brighten.
    for (int row = 0; row < 3; row++) {
        if (High(savedRamp[row][255]) <= High(savedRamp[row][0])) {
            ri.Printf(RPRINT_WARNING, "WARNING: device has broken gamma support, generated gamma.dat\n");
            glConfig.hardwareGamma = 0;
            break;
        }
    }
    // A ramp already saturated two thirds of the way up is likely a game's ramp left behind by a
    // crash: the desktop gets a linear ramp back instead.
    if (High(savedRamp[0][181]) == 255) {
        ri.Printf(RPRINT_WARNING, "WARNING: suspicious gamma tables, using linear ramp for restoration\n");
        for (int row = 0; row < 3; row++)
            for (int i = 0; i < 256; i++)
                savedRamp[row][i] = static_cast<uint16_t>(i * 256);
    }
    if (glConfig.hardwareGamma && r_overBrightBits->integer)
        textureEnvCombine = 0;
}

void GLW_LoadGammaRamp(const uint8_t *red, const uint8_t *green, const uint8_t *blue) {
    if (!glConfig.hardwareGamma || r_ignorehwgamma->integer || !glw.dc)
        return;
    uint16_t ramp[3][256];
    for (int i = 0; i < 256; i++) {
        ramp[0][i] = static_cast<uint16_t>(red[i] * 257);
        ramp[1][i] = static_cast<uint16_t>(green[i] * 257);
        ramp[2][i] = static_cast<uint16_t>(blue[i] * 257);
    }
    if (kwglSetDeviceGammaRamp3DFX)
        kwglSetDeviceGammaRamp3DFX(glw.dc, ramp);
    else
        Wgl_SetDeviceGammaRamp(glw.dc, &ramp[0][0]);
}

void GLW_RestoreDesktopGamma() {
    if (!glConfig.hardwareGamma)
        return;
    if (kwglSetDeviceGammaRamp3DFX) {
        kwglSetDeviceGammaRamp3DFX(glw.dc, savedRamp);
        return;
    }
    WglDC desktop = Wgl_GetDesktopDC();
    Wgl_SetDeviceGammaRamp(desktop, &savedRamp[0][0]);
    Wgl_ReleaseDC(nullptr, desktop);
}
