// Whole-file reading and writing for the command-line tools and the demo build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

std::string ReadTextFile(const std::string &path);
// Writes through "<path>.tmp" and a rename, creating missing parent directories.
void WriteBinaryFile(const std::string &path, const std::vector<uint8_t> &data);
void WriteTextFile(const std::string &path, const std::string &text);

}  // namespace tools
