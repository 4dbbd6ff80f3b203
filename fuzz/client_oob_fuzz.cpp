// Fuzz target for CL_HandleConnectionlessPacket: the input follows the four-byte marker, handled
// in a state the first byte picks (offline, requesting a challenge, connecting, connected).
#include "core/wire/wire_testing.h"
#include "fuzz/client_fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start();
    if (size < 1 || size > MAX_MSGLEN - 4)
        return 0;
    static const ConnectionState states[] = {CA_OFFLINE, CA_REQUESTING_CHALLENGE, CA_SENDING_CONNECT, CA_IN_GAME};
    std::memset(&clc, 0, sizeof(clc));
    cls.state = states[data[0] % 4];
    NET_ParseNumericAddress("203.0.113.5", &clc.serverAddress);
    clc.serverAddress.port = 0x6d6d;
    std::vector<byte> bytes(size + 3);
    std::memset(bytes.data(), 0xff, 4);
    std::memcpy(bytes.data() + 4, data + 1, size - 1);
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    NetAddress from = clc.serverAddress;
    if (data[0] & 4)
        from.ip[3] ^= 1;
    try {
        CL_HandleConnectionlessPacket(&from, &msg);
    } catch (const AbortFrame &) {
    }
    NET_ClearLoopback();
    return 0;
}
