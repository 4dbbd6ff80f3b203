// MemGameDir: an in-memory game directory behind the renderer's file slots, for the suites and
// fuzz targets that hand the renderer files without a file system: whole-file reads (handed out
// one byte longer than the file, that byte an 'X', so a reader that runs past the length it was
// given reads text that is not there; '\0' for readers of text the file system would end so),
// and handles that read and seek.
#pragma once

#include "abi/r_public.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct MemGameDir {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<FileHandle, std::pair<std::string, size_t>> open;  // handle -> (name, position)
    int nextHandle = 1;
    // Names asked for, in order: every whole-file read when logReads, every open when logOpens.
    std::vector<std::string> names;
    bool logReads = true;
    bool logOpens = false;
    // A file read out of a pack seeks forwards only.
    bool forwardOnlySeeks = false;
    char pastTheEnd = 'X';
};

inline MemGameDir gameDir;

namespace mem_game_dir {

inline int ReadQuiet(const char *name, void **buffer) {
    if (gameDir.logReads)
        gameDir.names.emplace_back(name);
    auto found = gameDir.files.find(name);
    if (found == gameDir.files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    if (!buffer)
        return static_cast<int>(found->second.size());
    auto *copy = new uint8_t[found->second.size() + 1];
    if (!found->second.empty())
        std::memcpy(copy, found->second.data(), found->second.size());
    copy[found->second.size()] = static_cast<uint8_t>(gameDir.pastTheEnd);
    *buffer = copy;
    return static_cast<int>(found->second.size());
}
inline void FreeFile(void *buffer) { delete[] static_cast<uint8_t *>(buffer); }
inline int OpenRead(const char *name, FileHandle *out, bool, bool) {
    if (gameDir.logOpens)
        gameDir.names.emplace_back(name);
    auto found = gameDir.files.find(name);
    if (found == gameDir.files.end()) {
        *out = 0;
        return -1;
    }
    *out = gameDir.nextHandle++;
    gameDir.open[*out] = {name, 0};
    return static_cast<int>(found->second.size());
}
inline int Read(void *buffer, int length, FileHandle f) {
    auto &state = gameDir.open[f];
    const auto &bytes = gameDir.files[state.first];
    size_t n = std::min(static_cast<size_t>(length), bytes.size() - std::min(state.second, bytes.size()));
    if (n > 0)
        std::memcpy(buffer, bytes.data() + state.second, n);
    state.second += n;
    return static_cast<int>(n);
}
inline int Seek(FileHandle f, int offset, FsOrigin origin) {
    auto &state = gameDir.open[f];
    if (origin != ORIGIN_SET || offset < 0 || static_cast<size_t>(offset) > gameDir.files[state.first].size())
        return -1;
    if (gameDir.forwardOnlySeeks && static_cast<size_t>(offset) < state.second)
        return -1;
    state.second = offset;
    return 0;
}
inline void Close(FileHandle f) { gameDir.open.erase(f); }
// Lists "<directory>/*<extension>" in name order, without the directory; null when none.
inline char **GatherFiles(const char *directory, const char *extension, int *count) {
    std::vector<std::string> names;
    const std::string prefix = std::string(directory) + "/", suffix = extension;
    for (const auto &entry : gameDir.files) {
        const std::string &name = entry.first;
        if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name.substr(prefix.size()));
    }
    *count = static_cast<int>(names.size());
    if (names.empty())
        return nullptr;
    auto **list = new char *[names.size() + 1];
    for (size_t i = 0; i < names.size(); i++) {
        list[i] = new char[names[i].size() + 1];
        std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
    }
    list[names.size()] = nullptr;
    return list;
}
inline void ReleaseFileList(char **list) {
    for (char **name = list; name && *name; name++)
        delete[] *name;
    delete[] list;
}

}  // namespace mem_game_dir
}  // namespace test_support
