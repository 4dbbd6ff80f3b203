// Targa writing (18-byte header, bottom row first, B G R [A] pixels) and a few pattern makers.
#include "tools/tga_writer.h"

#include <algorithm>
#include <cmath>

#include "tools/byte_writer.h"
#include "tools/tool_error.h"

namespace tools {

namespace {
// Gives the pattern makers their canvas, filled with opaque black. The 65535 ceiling is the
// largest side that fits the 16-bit width and height fields of a Targa header, so a bad size is
// refused before memory is taken for it.
Image Blank(int w, int h) {
    if (w < 1 || h < 1 || w > 65535 || h > 65535) Refuse("an image of %d x %d pixels is outside 1..65535", w, h);
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<size_t>(w) * h, Rgba{0, 0, 0, 255});
    return img;
}
}  // namespace

// The image is flagged for 32-bit output only when the colour is not fully opaque, so a colour
// with alpha 255 gives a 24-bit file.
Image SolidImage(int w, int h, Rgba c) {
    Image img = Blank(w, h);
    std::fill(img.pixels.begin(), img.pixels.end(), c);
    img.alpha = c.a != 255;
    return img;
}

// The parity of the cell column plus the cell row picks the colour, so the top left cell takes a.
// With cells of 8 pixels, (8, 0) sums to 1 and takes b, while (8, 8) sums to 2 and takes a again.
Image CheckerImage(int w, int h, int cell, Rgba a, Rgba b) {
    if (cell < 1) Refuse("a checker cell of %d pixels", cell);
    Image img = Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.pixels[y * w + x] = ((x / cell + y / cell) & 1) ? b : a;
    return img;
}

Image BrickImage(int w, int h, Rgba brick, Rgba mortar) {
    Image img = Blank(w, h);
    // A 64 x 64 image gets rows of 8 pixels and bricks 16 wide. The minimums of 4 and 8 keep the
    // divisors below above zero on tiny images and leave brick visible beside the 2-pixel mortar
    // lines.
    const int rowH = std::max(4, h / 8), brickW = std::max(8, w / 4);
    for (int y = 0; y < h; ++y) {
        int row = y / rowH;
        for (int x = 0; x < w; ++x) {
            // Odd rows slide by half a brick, so the upright joints of neighbouring rows do not
            // line up.
            int shifted = x + (row & 1) * brickW / 2;
            bool line = (y % rowH) < 2 || (shifted % brickW) < 2;
            Rgba c = line ? mortar : brick;
            // A little variation per brick so the wall does not look flat.
            int shade = ((shifted / brickW) * 37 + row * 11) % 24 - 12;
            // The shade runs from -12 to 11 and depends only on the brick's column and row, so a
            // brick has one tone throughout and the picture is the same on each call. Column 2 of
            // row 1 gives 74 + 11 = 85, 85 % 24 = 13, shade 1.
            if (!line) {
                // The sum is an int, so 250 + 11 is held at 255 here; narrowing it to a byte
                // unclamped would wrap to 5.
                c.r = static_cast<uint8_t>(std::clamp(c.r + shade, 0, 255));
                c.g = static_cast<uint8_t>(std::clamp(c.g + shade, 0, 255));
                c.b = static_cast<uint8_t>(std::clamp(c.b + shade, 0, 255));
            }
            img.pixels[y * w + x] = c;
        }
    }
    return img;
}

// Only alpha varies; the colour stays the same out to the corners, so filtering at the rim does
// not blend in another colour.
Image SpotImage(int size, Rgba colour) {
    Image img = Blank(size, size);
    img.alpha = true;
    const float half = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distances are taken from pixel centres and scaled so the edge lies at 1. For size 4,
            // pixel (1, 1) gives -0.25 on both axes, a distance of about 0.354, and an alpha of
            // 255 becomes 165. Corners lie beyond 1, where the clamp to 0 keeps alpha from going
            // negative.
            float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
            float f = std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
            Rgba c = colour;
            c.a = static_cast<uint8_t>(std::lround(colour.a * f));
            img.pixels[y * size + x] = c;
        }
    return img;
}

Image GrilleImage(int size, int bar, Rgba colour) {
    if (bar < 1 || bar * 2 > size) Refuse("grille bars of %d pixels do not fit %d", bar, size);
    Image img = Blank(size, size);
    img.alpha = true;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Bars repeat every four bar widths in both directions: with bar 4, columns 0..3 and
            // 16..19 are solid. Alpha is either 255 or 0, whatever alpha the colour came with.
            bool on = (x % (bar * 4)) < bar || (y % (bar * 4)) < bar;
            Rgba c = colour;
            c.a = on ? 255 : 0;
            img.pixels[y * size + x] = c;
        }
    return img;
}

std::vector<uint8_t> WriteTga(const Image &img, bool runLength) {
    if (img.width < 1 || img.height < 1 || img.width > 65535 || img.height > 65535)
        Refuse("an image of %d x %d pixels is outside 1..65535", img.width, img.height);
    if (img.pixels.size() != static_cast<size_t>(img.width) * img.height)
        Refuse("an image of %d x %d holds %zu pixels", img.width, img.height, img.pixels.size());
    const int bytesPerPixel = img.alpha ? 4 : 3;
    ByteWriter w;
    w.U8(0);                      // id length
    w.U8(0);                      // no colour map
    w.U8(runLength ? 10 : 2);     // true colour, plain or run-length
    w.Zeros(5);                   // colour map: first entry, length, entry size
    w.U16(0);                     // x origin
    w.U16(0);                     // y origin
    w.U16(static_cast<uint16_t>(img.width));
    w.U16(static_cast<uint16_t>(img.height));
    w.U8(static_cast<uint8_t>(bytesPerPixel * 8));
    w.U8(img.alpha ? 8 : 0);      // alpha bits; origin bottom left
    auto put = [&](const Rgba &c) {
        w.U8(c.b);
        w.U8(c.g);
        w.U8(c.r);
        if (img.alpha) w.U8(c.a);
    };
    // Pixels bottom row first, as readers take them.
    std::vector<Rgba> order;
    order.reserve(img.pixels.size());
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) order.push_back(img.pixels[static_cast<size_t>(y) * img.width + x]);
    // When alpha is not written, a difference in it must not break a run, since the output bytes
    // would be equal.
    auto same = [&](const Rgba &a, const Rgba &b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && (!img.alpha || a.a == b.a);
    };
    if (!runLength) {
        for (const Rgba &c : order) put(c);
        return w.Take();
    }
    size_t i = 0;
    while (i < order.size()) {
        size_t run = 1;
        while (i + run < order.size() && run < 128 && same(order[i + run], order[i])) ++run;
        if (run > 1) {
            // The top bit marks a run packet and the low seven bits hold the length less one, so 5
            // equal pixels give 0x84 and the limit of 128 gives 0xFF.
            w.U8(static_cast<uint8_t>(0x80 | (run - 1)));
            put(order[i]);
            i += run;
            continue;
        }
        size_t lit = 1;
        // The literal packet stops just before a pixel that equals its successor, leaving that
        // pair to start a run. For A B C C it takes A and B, and the next pass writes C as a run
        // of 2.
        while (i + lit < order.size() && lit < 128 && !(i + lit + 1 < order.size() && same(order[i + lit], order[i + lit + 1])))
            ++lit;
        w.U8(static_cast<uint8_t>(lit - 1));
        for (size_t k = 0; k < lit; ++k) put(order[i + k]);
        i += lit;
    }
    return w.Take();
}


std::vector<uint8_t> WriteTgaWithId(const Image &img, bool runLength, const std::string &id) {
    if (id.size() > 255)
        Refuse("a Targa id field of %zu bytes is over 255", id.size());
    // The id goes between the 18-byte header and the pixels, and byte 0 must carry its length so a
    // reader can skip it. An empty id leaves the file as WriteTga made it.
    std::vector<uint8_t> file = WriteTga(img, runLength);
    file[0] = static_cast<uint8_t>(id.size());
    file.insert(file.begin() + 18, id.begin(), id.end());
    return file;
}

std::vector<uint8_t> WriteGreyTga(const Image &img) {
    // WriteTga is called for its checks and its header; the copy drops alpha so that the header is
    // the plain 24-bit one before it is altered.
    Image rgb = img;
    rgb.alpha = false;
    std::vector<uint8_t> file = WriteTga(rgb, false);
    // Type, depth and descriptor are rewritten for 8-bit grey, then the file is cut back to its
    // header so the colour pixels give way to one byte each.
    file[2] = 3;
    file[16] = 8;
    file[17] = 0;
    file.resize(18);
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) file.push_back(img.pixels[static_cast<size_t>(y) * img.width + x].r);
    return file;
}

std::vector<uint8_t> WriteFtx(const Image &img) {
    if (img.pixels.size() != static_cast<size_t>(img.width) * img.height)
        Refuse("an image of %d x %d holds %zu pixels", img.width, img.height, img.pixels.size());
    ByteWriter w;
    w.I32(img.width);
    w.I32(img.height);
    w.I32(img.alpha ? 1 : 0);
    // Alpha is written even when the flag is 0, so each pixel takes four bytes in either case.
    for (const Rgba &c : img.pixels) {
        w.U8(c.r);
        w.U8(c.g);
        w.U8(c.b);
        w.U8(c.a);
    }
    return w.Take();
}

}  // namespace tools
