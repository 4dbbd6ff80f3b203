// The widget library's three faces as game files, for suites that draw through the real renderer:
// "verdana-12" 12 high; "verdana-14" 14 high, bold; "marlett" the 14 by 14 window and scroll
// symbols. Each is made by the font maker and written with its atlas and its shader into a scratch
// game folder.
#pragma once

#include "tools/font_maker.h"
#include "tools/script_maker.h"
#include "tools/tga_writer.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace test_support {

inline void WriteGameFile(const std::filesystem::path &dir, const std::string &name, const std::string &contents) {
    std::filesystem::path path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Writes the faces and "scripts/fonts.shader"; returns each face as made, by name.
inline std::map<std::string, tools::MadeFont> WriteLibraryFonts(const std::filesystem::path &dir) {
    const std::pair<const char *, tools::FontStyle> faces[] = {
        {"verdana-12", {12, false, false}}, {"verdana-14", {14, true, false}}, {"marlett", {14, false, true}}};
    std::map<std::string, tools::MadeFont> made;
    std::vector<tools::ShaderDef> shaders;
    for (const auto &[name, style] : faces) {
        const tools::MadeFont &font = made[name] = tools::MakeFont(style);
        std::vector<uint8_t> atlas = tools::WriteTga(font.atlas);
        WriteGameFile(dir, std::string("fonts/") + name + ".ZelvarFont", font.fontText);
        WriteGameFile(dir, std::string("gfx/fonts/") + name + ".tga", std::string(atlas.begin(), atlas.end()));
        std::string picture = std::string("gfx/fonts/") + name;
        shaders.push_back({picture, {"nopicmip", "nomipmaps"}, {{{"clampmap " + picture + ".tga", "blendFunc blend"}}}});
    }
    WriteGameFile(dir, "scripts/fonts.shader", tools::WriteShaderScript(shaders));
    return made;
}

}  // namespace test_support
