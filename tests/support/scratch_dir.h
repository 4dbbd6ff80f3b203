// ScratchDir: a fresh directory under the system's temporary directory (its real path, links
// resolved), removed with its contents when the test is done, read-only entries included;
// ProcessScratchDir: one that lasts as long as the process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace test_support {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oxil-test-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        std::error_code ec;
        path_ = made ? std::filesystem::canonical(made, ec) : std::filesystem::path();
        if (made && ec)
            path_ = made;
        text_ = path_.string();
    }
    ~ScratchDir() {
        if (path_.empty())
            return;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    const std::string &str() const { return text_; }

    // Writes a file at a path relative to the directory, making its folders.
    void Write(const std::string &relative, const std::string &contents) const {
        std::filesystem::path p = path_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    bool Exists(const std::string &relative) const { return std::filesystem::exists(path_ / relative); }
    std::string Read(const std::string &relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
    std::string text_;
};

// One scratch directory for the whole process, removed when it exits: for fuzz targets and other
// programs that set up once and run until the end.
inline const ScratchDir &ProcessScratchDir() {
    static const ScratchDir dir;
    return dir;
}

}  // namespace test_support
