// Fuzz target for a client message on a connected client: the input is what follows the channel
// header (server id, acknowledgements, reliable commands, move commands). A first byte with bit 0
// set puts the level's real id in front, so that the operations are read; bit 1 runs a server
// frame after the message, so that snapshots are built against whatever was acknowledged. Drop
// errors end the client or the level as they would in the engine; nothing else may go wrong.
#include "fuzz/server_fuzz_common.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    server_fuzz::Start();
    server_fuzz::EnsureLevelAndClient();
    if (size < 1 || size > MAX_MSGLEN - 8)
        return 0;
    static byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    if (data[0] & 1)
        MSG_WriteInt32(&msg, sv.levelId);
    MSG_WriteBytes(&msg, data + 1, static_cast<int>(size - 1));
    ClientRecord *client = &svs.clients[0];
    try {
        SV_ParseClientMessage(client, &msg);
        if (data[0] & 2)
            SV_Tick(50);
    } catch (const AbortFrame &) {
    }
    server_fuzz::Finish();
    return 0;
}
