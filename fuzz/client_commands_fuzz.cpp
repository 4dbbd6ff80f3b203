// Fuzz target for reliable server commands through CL_GetServerCommand: each line of the input
// is stored as the next command and handed to the accessor, so "cs" changes repack the game
// state and the filter sees arbitrary words.
#include "fuzz/client_fuzz_common.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start();
    if (size > 64 * 1024)
        return 0;
    try {
        client_fuzz::Connect();
    } catch (const AbortFrame &) {
        abort();
    }
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (int n = 0; n < 256 && start <= input.size(); ++n) {
        size_t end = input.find('\n', start);
        std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? input.size() + 1 : end + 1;
        clc.serverCommandSequence++;
        std::snprintf(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE - 1)], RELIABLE_TEXT, "%s",
                      line.c_str());
        try {
            CL_GetServerCommand(clc.serverCommandSequence);
        } catch (const AbortFrame &) {
            client_fuzz::Connect();
        }
        // The game state's text stays inside its area and its strings stay terminated.
        if (cl.gameState.dataCount < 1 || cl.gameState.dataCount > MAX_GAMESTATE_CHARS)
            abort();
        for (int i = 0; i < MAX_CONFIGSTRINGS; ++i)
            if (cl.gameState.stringOffsets[i] < 0 || cl.gameState.stringOffsets[i] >= cl.gameState.dataCount)
                abort();
    }
    return 0;
}
