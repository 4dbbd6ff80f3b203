// Whole-file reading and writing.
#include "tools/file_util.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/tool_error.h"

namespace tools {

// Moves whole files between disk and memory in binary mode, so line endings pass through
// unchanged, and hands failures to Refuse. Text output takes the same route as binary output: the
// bytes go to a temporary file beside the target, which then takes the target's name.
std::string ReadTextFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Refuse("cannot read \"%s\"", path.c_str());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteBinaryFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::filesystem::path p(path);
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream, flushing its buffer, before the rename moves the
        // file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) Refuse("cannot write \"%s\"", tmp.c_str());
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out) Refuse("writing \"%s\" failed", tmp.c_str());
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) Refuse("cannot rename \"%s\" to \"%s\"", tmp.c_str(), path.c_str());
}

void WriteTextFile(const std::string &path, const std::string &text) {
    WriteBinaryFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace tools
