// Screenshots and level shots: the "screenshot" command and the two captures, written as
// uncompressed 24-bit Targa files through the file system.
//
// Names from the command line are checked before use: a game path of letters, digits and
// _ - . / $ only, no "..", not absolute, ending in ".tga" when it names its own directory;
// sizes of a scaled shot lie in 0..4096; a numbered shot never overwrites an existing file.
#include "renderer/tr_local.h"

#include "renderer/tr_image.h"

#include "core/console/cmd.h"
#include "core/text/cpu_features.h"
#include "core/text/shared_string.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int TGA_HEADER_SIZE = 18;
constexpr int SHOT_NAME_SIZE = 128;
constexpr int MAX_SHOT_NUMBER = 10000;
constexpr int LEVELSHOT_SIZE = 128;

constexpr int PIXEL_OFFSET = 32;  // room for the header before the aligned pixels

int nextShotNumber = -1;

uint8_t *AlignedPixels(uint8_t *block) {
    auto address = (reinterpret_cast<uintptr_t>(block) + PIXEL_OFFSET + 31) & ~static_cast<uintptr_t>(31);
    return reinterpret_cast<uint8_t *>(address);
}

void FillHeader(uint8_t *header, int width, int height) {
    std::memset(header, 0, TGA_HEADER_SIZE);
    header[2] = 2;
    header[12] = static_cast<uint8_t>(width & 255);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height & 255);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = 24;
}

// With overbright bits on the device ramp the frame buffer holds darker values than the screen
// shows: the ramp's own table makes the file look like the screen.
void GammaCorrect(uint8_t *pixels, int length) { R_ApplyGammaTable(pixels, length); }

bool ValidShotName(const char *name) {
    if (!name[0] || name[0] == '/' || std::strstr(name, "..") || std::strstr(name, "//"))
        return false;
    for (const char *c = name; *c; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                  *c == '-' || *c == '.' || *c == '/' || *c == '$';
        if (!ok)
            return false;
    }
    if (std::strchr(name, '/')) {
        size_t length = std::strlen(name);
        if (length < 5 || K_strcasecmp(name + length - 4, ".tga") != 0 || name[length - 5] == '/')
            return false;
    }
    return true;
}

bool FileExists(const char *name) { return ri.FS_ReadFileQuiet(name, nullptr) > 0; }

// The file writer reports no failure (a full disk leaves no file, or the old one): a shot counts
// as written only when the file reads back as the bytes handed to it.
bool WriteShot(const char *name, const uint8_t *data, int length) {
    ri.FS_WriteFile(name, data, length);
    void *back = nullptr;
    int got = ri.FS_ReadFileQuiet(name, &back);
    bool same = got == length && back && std::memcmp(back, data, static_cast<size_t>(length)) == 0;
    if (back)
        ri.FS_FreeFile(back);
    if (!same)
        ri.Printf(RPRINT_ALWAYS, "ScreenShot: couldn't write %s\n", name);
    return same;
}

// Reads the frame buffer rows tightly packed, whatever the width.
void ReadPixels(int x, int y, int width, int height, uint8_t *out) {
    kglPixelStorei(GL_PACK_ALIGNMENT, 1);
    kglReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    kglPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void SwapRedAndBluePlain(uint8_t *pixels, int from, int count) {
    for (int i = from; i < count; i++) {
        uint8_t red = pixels[i * 3];
        pixels[i * 3] = pixels[i * 3 + 2];
        pixels[i * 3 + 2] = red;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Five pixels a step with one byte shuffle; the sixteenth byte, the next pixel's red, is written
// back as it was read, so a step needs a pixel after its five. Each step's bytes are loaded
// before the previous step's store, which they overlap by that one byte.
__attribute__((target("ssse3"))) int SwapRedAndBlueWide(uint8_t *pixels, int count) {
    if (count < 6)
        return 0;
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
    int i = 0;
    for (; i + 11 <= count; i += 5) {
        __m128i now = next;
        next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + (i + 5) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i * 3), _mm_shuffle_epi8(now, order));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + i * 3), _mm_shuffle_epi8(next, order));
    return i + 5;
}
#endif

// Frame buffer rows are red, green, blue; the file's are blue, green, red.
void SwapRedAndBlue(uint8_t *pixels, int count) {
    int done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (Com_CpuHasSsse3())
        done = SwapRedAndBlueWide(pixels, count);
#endif
    SwapRedAndBluePlain(pixels, done, count);
}

}  // namespace

bool R_CaptureScreen(int x, int y, int width, int height, const char *name) {
    // The rectangle is kept inside the screen, so the buffer sized from the screen holds it.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (width > glConfig.width - x)
        width = glConfig.width - x;
    if (height > glConfig.height - y)
        height = glConfig.height - y;
    if (width <= 0 || height <= 0)
        return false;
    // The pixels start on a 32-byte boundary (the driver's fast read path wants aligned rows);
    // the header sits right before them.
    size_t size = static_cast<size_t>(glConfig.width) * glConfig.height * 3 + PIXEL_OFFSET + 32;
    auto *block = static_cast<uint8_t *>(ri.AllocTemp(static_cast<int>(size)));
    uint8_t *pixels = AlignedPixels(block);
    uint8_t *buffer = pixels - TGA_HEADER_SIZE;
    FillHeader(buffer, width, height);
    ReadPixels(x, y, width, height, pixels);
    int count = width * height;
    SwapRedAndBlue(pixels, count);
    if (tr.overbrightShift > 0 && glConfig.hardwareGamma)
        GammaCorrect(pixels, count * 3);
    bool written = WriteShot(name, buffer, count * 3 + TGA_HEADER_SIZE);
    ri.FreeMemory(block);
    return written;
}

bool R_CaptureScaledShot(const char *name, int width, int height) {
    int sw = glConfig.width, sh = glConfig.height;
    if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0)
        return false;
    auto *sourceBlock = static_cast<uint8_t *>(ri.AllocTemp(sw * sh * 3 + PIXEL_OFFSET + 32));
    uint8_t *source = AlignedPixels(sourceBlock);
    ReadPixels(0, 0, sw, sh, source);
    auto *buffer = static_cast<uint8_t *>(ri.AllocTemp(width * height * 3 + TGA_HEADER_SIZE));
    FillHeader(buffer, width, height);
    uint8_t *out = buffer + TGA_HEADER_SIZE;
    float xs = static_cast<float>(sw) / (4.0f * width);
    float ys = static_cast<float>(sh) / (3.0f * height);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < 3; j++) {
                int row = static_cast<int>((3 * r + j) * ys);
                if (row >= sh)
                    row = sh - 1;
                for (int i = 0; i < 4; i++) {
                    int column = static_cast<int>((4 * c + i) * xs);
                    if (column >= sw)
                        column = sw - 1;
                    const uint8_t *p = source + (static_cast<size_t>(row) * sw + column) * 3;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            uint8_t *o = out + (static_cast<size_t>(r) * width + c) * 3;
            o[0] = static_cast<uint8_t>(sum[2] / 12);
            o[1] = static_cast<uint8_t>(sum[1] / 12);
            o[2] = static_cast<uint8_t>(sum[0] / 12);
        }
    }
    if (tr.overbrightShift > 0 && glConfig.hardwareGamma)
        GammaCorrect(out, width * height * 3);
    bool written = WriteShot(name, buffer, width * height * 3 + TGA_HEADER_SIZE);
    ri.FreeMemory(buffer);
    ri.FreeMemory(sourceBlock);
    return written;
}

void R_ScreenShotCommand() {
    // The frame buffer belongs to the back end until the queue has run.
    R_SubmitCommandList();
    char name[SHOT_NAME_SIZE];
    int argc = ri.Cmd_ArgCount();
    const char *first = argc > 1 ? ri.Cmd_ArgAt(1) : "";

    if (argc > 1 && std::strcmp(first, "levelshot") == 0) {
        if (!worldBaseName[0]) {
            ri.Printf(RPRINT_ALWAYS, "ScreenShot: no map loaded for a level shot\n");
            return;
        }
        Com_sprintf(name, sizeof(name), "levelshots/%s.tga", worldBaseName);
        if (R_CaptureScaledShot(name, LEVELSHOT_SIZE, LEVELSHOT_SIZE))
            ri.Printf(RPRINT_ALWAYS, "Wrote %s\n", name);
        return;
    }

    bool silent = argc > 1 && std::strcmp(first, "silent") == 0;
    if (argc > 1 && !silent) {
        if (!ValidShotName(first)) {
            ri.Printf(RPRINT_ALWAYS, "ScreenShot: bad name \"%s\" (letters, digits and _ - . / $, .tga with a path)\n",
                      first);
            return;
        }
        int length;
        if (std::strchr(first, '/'))
            length = static_cast<int>(std::strlen(first));
        else
            length = static_cast<int>(std::strlen(first)) + 16;
        if (length >= SHOT_NAME_SIZE) {
            ri.Printf(RPRINT_ALWAYS, "ScreenShot: name too long \"%s\"\n", first);
            return;
        }
        if (std::strchr(first, '/'))
            K_strncpyz(name, first, sizeof(name));
        else
            Com_sprintf(name, sizeof(name), "screenshots/%s.tga", first);
        // The formed name is checked too: "foo." would make "screenshots/foo..tga".
        if (!ValidShotName(name)) {
            ri.Printf(RPRINT_ALWAYS, "ScreenShot: bad name \"%s\" (letters, digits and _ - . / $, .tga with a path)\n",
                      first);
            return;
        }
        if (argc > 2) {
            int width = std::atoi(ri.Cmd_ArgAt(2));
            int height = std::atoi(ri.Cmd_ArgAt(3));
            if (width < 0 || height < 0 || width > MAX_SCREENSHOT_SIDE || height > MAX_SCREENSHOT_SIDE) {
                ri.Printf(RPRINT_ALWAYS, "ScreenShot: bad size %i x %i (0 to %i)\n", width, height,
                          MAX_SCREENSHOT_SIDE);
                return;
            }
            if (width && height) {
                R_CaptureScaledShot(name, width, height);
                return;
            }
        }
    } else {
        // Every numbered shot looks for a free name, so a file made by other means is never
        // overwritten.
        int n = nextShotNumber < 0 ? 0 : nextShotNumber;
        for (; n < MAX_SHOT_NUMBER; n++) {
            Com_sprintf(name, sizeof(name), "screenshots/shot%i%i%i%i.tga", n / 1000, (n / 100) % 10, (n / 10) % 10,
                        n % 10);
            if (!FileExists(name))
                break;
        }
        if (n >= MAX_SHOT_NUMBER) {
            ri.Printf(RPRINT_ALWAYS, "ScreenShot: Couldn't create a file\n");
            return;
        }
        nextShotNumber = n + 1;
    }

    if (!R_CaptureScreen(0, 0, glConfig.width, glConfig.height, name))
        return;
    if (!silent) {
        // Room for the longest shot name: a cut text would lose its closing quote and line end.
        char text[SHOT_NAME_SIZE + 32];
        Com_sprintf(text, sizeof(text), "centerprint \"Wrote %s\"\n", name);
        ri.Cbuf_ExecuteText(WHEN_NOW, text);
    }
}
