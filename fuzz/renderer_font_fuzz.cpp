// The font reader over arbitrary text, then measures and the layout of every character code with
// what was read: glyph indexes from the file never reach past the location table.
#include "fuzz/renderer_fuzz_common.h"
#include "renderer/renderer_testing.h"
#include "renderer/tr_draw2d.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
void Ignore(const FontQuad &, void *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    if (size > (1 << 16))
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    static RendererFont font;
    font = {};
    for (int &glyph : font.indirections)
        glyph = -1;
    R_ParseFontText(&font, text.c_str());
    char every[256];
    for (int i = 1; i < 256; i++)
        every[i - 1] = static_cast<char>(i);
    every[255] = 0;
    RE_MeasureFontString(&font, every, -1);
    R_LayoutFontString(&font, every, 0, 0, -1, Ignore, nullptr);
    return 0;
}
