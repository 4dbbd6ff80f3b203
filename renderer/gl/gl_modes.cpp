// The video-mode table behind r_mode, and mode -1 from the custom variables.
#include "renderer/gl/glimp.h"

#include "renderer/gl/r_cvars.h"

// Maps an r_mode number to a size and window aspect. The number is the index into the table, so
// the order of the rows is part of the meaning of a saved setting, and VIDEO_MODE_COUNT must grow
// with the table.
const VideoModeEntry VIDEO_MODES[VIDEO_MODE_COUNT] = {
    {"Mode  0: 320x240", 320, 240, 1.0f},
    {"Mode  1: 400x300", 400, 300, 1.0f},
    {"Mode  2: 512x384", 512, 384, 1.0f},
    {"Mode  3: 640x480", 640, 480, 1.0f},
    {"Mode  4: 800x600", 800, 600, 1.0f},
    {"Mode  5: 960x720", 960, 720, 1.0f},
    {"Mode  6: 1024x768", 1024, 768, 1.0f},
    {"Mode  7: 1152x864", 1152, 864, 1.0f},
    {"Mode  8: 1280x1024", 1280, 1024, 1.0f},
    {"Mode  9: 1600x1200", 1600, 1200, 1.0f},
    {"Mode 10: 2048x1536", 2048, 1536, 1.0f},
    {"Mode 11: 856x480 (wide)", 856, 480, 1.0f},
};

int R_LookupVideoMode(int *width, int *height, float *windowAspect, int mode) {
    // Rejected before any output is written, so callers may pass live fields.
    if (mode < -1 || mode >= VIDEO_MODE_COUNT)
        return 0;
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        *windowAspect = r_customaspect->value;
        return 1;
    }
    // Mode 8 gives 1280 / (1024 * 1.0) = 1.25, mode 6 gives 1.333.
    const VideoModeEntry &entry = VIDEO_MODES[mode];
    *width = entry.width;
    *height = entry.height;
    *windowAspect = static_cast<float>(entry.width) / (entry.height * entry.pixelAspect);
    return 1;
}
