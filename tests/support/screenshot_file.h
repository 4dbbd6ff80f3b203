// Colours and a 24-bit Targa screenshot read back for pixel probes: rows bottom-up unless the header says
// top-down, pixels as (red, green, blue).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test_support {

// A colour as the frame buffer holds it, from components 0..1 (above 1 is written as 1).
struct Rgb {
    double r, g, b;
};
inline int Byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
inline Rgb Scale(Rgb c, double f) { return {c.r * f, c.g * f, c.b * f}; }
// `top` blended over `below` with the given alpha.
inline Rgb Over(Rgb top, double alpha, Rgb below) {
    return {top.r * alpha + below.r * (1 - alpha), top.g * alpha + below.g * (1 - alpha),
            top.b * alpha + below.b * (1 - alpha)};
}

struct Shot {
    int width = 0, height = 0;
    bool topDown = false;
    std::vector<unsigned char> bgr;

    bool Load(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.size() < 18 || data[2] != 2 || data[16] != 24) return false;
        width = data[12] | data[13] << 8;
        height = data[14] | data[15] << 8;
        topDown = (data[17] & 0x20) != 0;
        size_t start = 18 + data[0];
        if (data.size() < start + static_cast<size_t>(width) * height * 3) return false;
        bgr.assign(data.begin() + static_cast<long>(start), data.end());
        return true;
    }
    std::vector<int> At(int x, int y) const {
        int row = topDown ? y : height - 1 - y;
        size_t i = (static_cast<size_t>(row) * width + x) * 3;
        return {bgr[i + 2], bgr[i + 1], bgr[i]};
    }
};

}  // namespace test_support
