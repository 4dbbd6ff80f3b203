// Fuzz target for Netchan_Receive on received packets. The input is a run of packets, each a
// 2-byte little-endian length and the bytes; the first byte picks the channel's side, the
// receive buffer's size and whether packets arrive as given or scrambled first (so the fuzzer
// reaches the header and fragment logic). Each packet sits in a buffer of exactly the size the
// receiver was told.
#include "core/wire/netchan.h"
#include "wire_fuzz_common.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    wire_fuzz::Quiet();
    static bool started = false;
    if (!started) {
        Netchan_Startup(0);
        started = true;
    }
    if (size < 1)
        return 0;
    byte mode = data[0];
    static auto chan = std::make_unique<NetChannel>();
    NetAddress remote{};
    remote.type = ADDR_LOOPBACK;
    Netchan_Open(chan.get(), (mode & 1) ? SIDE_SERVER : SIDE_CLIENT, remote, 0);
    int capacity = (mode & 2) ? MAX_MSGLEN + 4 : MAX_PACKETLEN + 64;

    size_t pos = 1;
    for (int packets = 0; packets < 256 && pos + 2 <= size; packets++) {
        size_t length = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (length > size - pos)
            length = size - pos;
        std::vector<byte> buffer(capacity);
        size_t copied = length < static_cast<size_t>(capacity) ? length : static_cast<size_t>(capacity);
        std::memcpy(buffer.data(), data + pos, copied);
        pos += length;
        if ((mode & 4) && copied <= static_cast<size_t>(MAX_PACKETLEN))
            Netchan_Scramble(buffer.data(), static_cast<int>(copied));
        BitMessage msg;
        MSG_Setup(&msg, buffer.data(), capacity);
        msg.curSize = static_cast<int>(copied);
        try {
            if (Netchan_Receive(chan.get(), &msg)) {
                wire_fuzz::Check(msg.readCount <= msg.curSize);
                wire_fuzz::Check(msg.curSize <= msg.maxSize);
            }
        } catch (const AbortFrame &) {
            Com_ResetErrorState();
            wire_fuzz::Check(false);  // a received packet must never raise an error
        }
        wire_fuzz::Check(chan->assembledLength >= 0 && chan->assembledLength <= MAX_MSGLEN);
    }
    return 0;
}
