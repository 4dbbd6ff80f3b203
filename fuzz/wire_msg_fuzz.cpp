// Fuzz target for the message readers on received bytes. The input's first byte picks the
// order of reads; the rest is the message, held in a buffer of exactly its size so that any
// read past the received data is caught.
#include "core/wire/msg.h"
#include "wire_fuzz_common.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    wire_fuzz::Quiet();
    if (size < 1 || size > 70000)
        return 0;
    unsigned seed = data[0];
    std::vector<byte> bytes(data + 1, data + size);
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    MSG_StartRead(&msg);

    // A small generator picks each read, so every input explores many orders of readers.
    for (int step = 0; step < 4096 && !MSG_ReadOverflowed(&msg); step++) {
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 10) {
        case 0: wire_fuzz::Check(MSG_ReadUInt8(&msg) >= -1); break;
        case 1: MSG_ReadInt16(&msg); break;
        case 2: MSG_ReadInt32(&msg); break;
        case 3: MSG_ReadFloatBits(&msg); break;
        case 4: wire_fuzz::Check(std::strlen(MSG_ReadText(&msg)) < MAX_STRING_CHARS); break;
        case 5: wire_fuzz::Check(std::strlen(MSG_ReadTextLine(&msg)) < MAX_STRING_CHARS); break;
        case 6: {
            byte out[64];
            MSG_ReadBytes(&msg, out, static_cast<int>((seed >> 8) % sizeof(out)));
            break;
        }
        case 7: {
            int width = static_cast<int>((seed >> 8) % 32) + 1;
            MSG_TakeBits(&msg, (seed & 1) && width < 32 ? -width : width);
            break;
        }
        case 8: MSG_ReadChangedValue(&msg, 7, 16); break;
        default: MSG_AlignRead(&msg); break;
        }
        if (msg.readCount >= msg.curSize + 8)
            break;
    }
    return 0;
}
