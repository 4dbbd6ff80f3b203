// Fuzz target for the command buffer and the tokenizer: random script text through Cbuf_AddText
// and Cbuf_Run with the script and variable commands registered. Checks that the buffer stays
// within its size and that every pass ends.
// Input: the text, cut into pieces at each byte 0x00; each piece is added and followed by a run
// of 0 or 100 ms (alternating), and a last runs empties what waits.
#include "core/console/console_testing.h"
#include "fuzz/console_fuzz_common.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    console_fuzz::Reset();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    int run = 0;
    while (start <= text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        Cbuf_AddText(piece.c_str());
        if (Cbuf_HeldBytes() >= CMD_BUFFER_SIZE) std::abort();
        try {
            Cbuf_Run((run++ & 1) ? 100 : 0);
        } catch (const AbortFrame &) {
            // A drop error ends the frame; the next piece is the next frame.
        }
        if (Cbuf_HeldBytes() >= CMD_BUFFER_SIZE) std::abort();
        start = end + 1;
    }
    // Waits of any length pass within a bounded number of long frames.
    for (int i = 0; i < 4 && Cbuf_HeldBytes() > 0; i++) {
        try {
            Cbuf_Run(1 << 30);
        } catch (const AbortFrame &) {
        }
    }
    Z_CheckHeap();
    return 0;
}
