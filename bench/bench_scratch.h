// A benchmark program's scratch folder under the temporary directory ($TMPDIR, else /tmp),
// removed with everything in it when the program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class ScratchFolder {
public:
    explicit ScratchFolder(const char *prefix) {
        std::error_code ec;
        std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        std::string pattern = ((ec ? std::filesystem::path("/tmp") : temp) / (std::string(prefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::string path;  // empty when it could not be made
};

// The program's scratch folder, made on the first call (the prefix of later calls is not used)
// and removed after main returns.
inline const std::string &ScratchPath(const char *prefix) {
    static ScratchFolder folder(prefix);
    return folder.path;
}

}  // namespace bench
