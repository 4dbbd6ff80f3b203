// Fuzz target for packets that reach the server from outside: the input's first byte picks the
// sender (bit 0: loopback, which needs no challenge; bits 1-3: one of eight IP senders; bit 4:
// advance the clock by a second, refilling the rate limits) and bit 5 marks the rest out-of-band
// (the -1 marker is put in front); the rest is the packet. Out-of-band requests (getstatus,
// getinfo, getchallenge, connect, rcon with a password set, disconnect) and sequenced packets for
// unknown or connected clients all go through SV_ReadPackets.
#include "fuzz/server_fuzz_common.h"
#include "server/server_testing.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    server_fuzz::Start();
    static bool configured = false;
    if (!configured) {
        configured = true;
        Cvar_Set2("rconPassword", "fuzzpass", true);
        SV_ResetOutOfBand();
    }
    server_fuzz::EnsureLevelAndClient();
    if (size < 1 || size > MAX_MSGLEN - 8)
        return 0;
    NetAddress from{};
    if (data[0] & 1) {
        from.type = ADDR_LOOPBACK;
    } else {
        from.type = ADDR_IP;
        from.ip[0] = 127;
        from.ip[3] = static_cast<byte>(1 + ((data[0] >> 1) & 7));
        from.port = static_cast<uint16_t>(27960 + ((data[0] >> 1) & 7));
    }
    if (data[0] & 16)
        comFrameTime += 1000;
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    if (data[0] & 32)
        MSG_WriteInt32(&msg, -1);
    MSG_WriteBytes(&msg, data + 1, static_cast<int>(size - 1));
    try {
        SV_ReadPackets(&from, &msg);
    } catch (const AbortFrame &) {
    }
    // Clients the packets connected are let go again, so that the slots do not stay full.
    for (int i = 1; i < SV_MaxClients(); ++i)
        svs.clients[i].state = CS_FREE;
    server_fuzz::Finish();
    return 0;
}
