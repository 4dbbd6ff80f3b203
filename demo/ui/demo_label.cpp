// Words on the demo's placeholder pictures: a line of text in DejaVu Sans Bold, from the same
// font maker as the UI's fonts, centred across a picture (and down it, unless a line is given) so
// that a button or prompt says what it is.
#include "demo/ui/demo_ui.h"

#include "tools/font_maker.h"

namespace demo {

void StampLabel(tools::Image &image, const std::string &text, int height, tools::Rgba colour, int top) {
    tools::FontStyle style;
    style.height = height;
    style.bold = true;
    const tools::MadeFont font = tools::MakeFont(style);
    int width = 0;
    for (unsigned char c : text)
        width += font.rects[c][2];
    int penX = (image.width - width) / 2;
    const int penY = top < 0 ? (image.height - height) / 2 : top;
    for (unsigned char c : text) {
        const auto &r = font.rects[c];
        for (int y = 0; y < r[3]; y++) {
            for (int x = 0; x < r[2]; x++) {
                const tools::Rgba &ink = font.atlas.pixels[static_cast<size_t>((r[1] + y) * font.atlas.width + r[0] + x)];
                int px = penX + x, py = penY + y;
                if (ink.a == 0 || px < 0 || py < 0 || px >= image.width || py >= image.height)
                    continue;
                image.pixels[static_cast<size_t>(py * image.width + px)] = colour;
            }
        }
        penX += r[2];
    }
}

}  // namespace demo
