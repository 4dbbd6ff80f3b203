// Fuzz target: the "screenshot" command's arguments. Whatever the words, a file is written only
// under a checked game path ending in ".tga" (in any case), and only at a size of at most 4096 a side.
#include "fuzz/renderer_fuzz_common.h"

#include "core/console/cmd.h"

#include <cstdint>
#include <cstdlib>
#include <strings.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    std::string line = "screenshot ";
    line.append(reinterpret_cast<const char *>(data), size);
    Cmd_SplitArgs(line.c_str());
    renderer_test::writtenFiles.clear();
    renderer_test::executedText.clear();
    R_ScreenShotCommand();
    for (const auto &[name, bytes] : renderer_test::writtenFiles) {
        if (name.find("..") != std::string::npos || name.empty() || name[0] == '/' || name.size() < 5 ||
            strncasecmp(name.c_str() + name.size() - 4, ".tga", 4) != 0)  // a named shot keeps its case
            std::abort();
        for (char c : name) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.' || c == '/' || c == '$';
            if (!ok)
                std::abort();
        }
        if (bytes.size() < 18)
            std::abort();
        int width = bytes[12] | (bytes[13] << 8), height = bytes[14] | (bytes[15] << 8);
        if (width > 4096 || height > 4096 || bytes.size() != 18u + static_cast<size_t>(width) * height * 3)
            std::abort();
    }
    for (const std::string &text : renderer_test::executedText) {
        // One command with one quoted name.
        if (text.find(';') != std::string::npos || text.find('\n') != text.size() - 1)
            std::abort();
    }
    return 0;
}
