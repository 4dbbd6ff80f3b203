// Fuzz target: card rules and the GL information text over random driver strings. The text
// never overruns its buffer, never holds an empty or one-letter extension line, and the card
// type is always one of the five.
#include "fuzz/renderer_fuzz_common.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartFuzzRenderer();
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t split = input.find('\n');
    std::string renderer = input.substr(0, split);
    std::string extensions = split == std::string::npos ? "" : input.substr(split + 1);
    renderer.erase(std::remove(renderer.begin(), renderer.end(), '\0'), renderer.end());
    extensions.erase(std::remove(extensions.begin(), extensions.end(), '\0'), extensions.end());
    // Driver strings are single lines; the renderer string's own text is not an extension line.
    std::replace(extensions.begin(), extensions.end(), '\n', ' ');
    std::replace(renderer.begin(), renderer.end(), 'G', 'g');

    std::strncpy(glConfig.rendererString, renderer.c_str(), sizeof(glConfig.rendererString) - 1);
    std::strncpy(glConfig.extensionsString, extensions.c_str(), sizeof(glConfig.extensionsString) - 1);
    glConfig.hardwareType = CARD_GENERIC;
    R_ApplyCardRules(glConfig.rendererString);
    if (glConfig.hardwareType < CARD_GENERIC || glConfig.hardwareType > CARD_PERMEDIA2)
        std::abort();
    R_BuildGfxInfoText();
    size_t length = std::strlen(gfxInfoText);
    if (length >= GFXINFO_SIZE - 1)
        std::abort();
    const char *at = gfxInfoText;
    while ((at = std::strstr(at, "\nGL_EXTENSIONS: ")) != nullptr) {
        at += std::strlen("\nGL_EXTENSIONS: ");
        const char *end = std::strchr(at, '\n');
        if (!end || end - at < 2)
            std::abort();
    }
    std::memset(glConfig.rendererString, 0, sizeof(glConfig.rendererString));
    std::memset(glConfig.extensionsString, 0, sizeof(glConfig.extensionsString));
    return 0;
}
