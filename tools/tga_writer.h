// Targa images for textures: solid, patterned and alpha pictures, written as uncompressed
// (type 2) or run-length (type 10) true-colour files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct Rgba {
    uint8_t r, g, b, a;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;  // top row first
    bool alpha = false;        // written with 32 bits when set, else 24
};

Image SolidImage(int width, int height, Rgba colour);
// Squares of `cell` pixels in two colours.
Image CheckerImage(int width, int height, int cell, Rgba a, Rgba b);
// Rows of bricks in `brick` with `mortar` lines between them.
Image BrickImage(int width, int height, Rgba brick, Rgba mortar);
// A soft round spot: full colour in the middle fading to transparent at the edge.
Image SpotImage(int size, Rgba colour);
// A grille of bars on transparent ground, for alpha-tested stages.
Image GrilleImage(int size, int bar, Rgba colour);

// The file bytes; refuses sizes outside 1..65535.
std::vector<uint8_t> WriteTga(const Image &image, bool runLength = false);
// The same file with an id field of these bytes after the header (at most 255).
std::vector<uint8_t> WriteTgaWithId(const Image &image, bool runLength, const std::string &id);
// An uncompressed grey file (type 3, 8 bits): each pixel's red channel is its level.
std::vector<uint8_t> WriteGreyTga(const Image &image);
// The raw picture format: width, height, has-alpha flag (little-endian int32 each), then the
// RGBA pixels top row first.
std::vector<uint8_t> WriteFtx(const Image &image);

}  // namespace tools
