// Fuzz target for CL_ParseServerMessage in a connected state. The input is a server message
// after the channel header; its first byte picks the message sequence's distance from the last
// one, so deltas against kept snapshots are reached. A second parse follows a valid snapshot
// written here, so the delta paths see a real base.
#include "fuzz/client_fuzz_common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start();
    if (size < 1 || size > MAX_MSGLEN)
        return 0;
    try {
        client_fuzz::Connect();
        // One full snapshot at message 2 as a delta base.
        static byte base[2048];
        BitMessage msg;
        MSG_Setup(&msg, base, sizeof(base));
        MSG_WriteInt8(&msg, svc_snapshot);
        MSG_WriteInt32(&msg, 0);
        MSG_WriteInt32(&msg, 100);
        MSG_WriteInt8(&msg, 0);
        MSG_WriteInt8(&msg, 0);
        MSG_WriteInt8(&msg, 0);
        MSG_WriteInt8(&msg, 0);
        PlayerNetState ps{};
        MSG_WritePlayerStateDelta(&msg, nullptr, &ps);
        EntityNetState zero{}, e{};
        e.number = 7;
        e.modelindex = 1;
        e.parent = ENTITYNUM_NONE;
        MSG_WriteDeltaEntity(&msg, &zero, &e, true);
        MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
        MSG_WriteSnapSounds(&msg, nullptr, 0);
        MSG_StartRead(&msg);
        clc.serverMessageSequence = 2;
        CL_ParseServerMessage(&msg);
    } catch (const AbortFrame &) {
        abort();  // the base must parse
    }
    std::vector<byte> bytes(data + 1, data + size);
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    MSG_StartRead(&msg);
    clc.serverMessageSequence = 2 + data[0];
    try {
        CL_ParseServerMessage(&msg);
    } catch (const AbortFrame &) {
    }
    // Whatever was parsed, the module's view of it stays within its records.
    static ClientGameSnapshot out;
    try {
        if (cl.snap.valid)
            CL_GetSnapshot(cl.snap.messageNum, &out);
    } catch (const AbortFrame &) {
    }
    if (out.numEntities < 0 || out.numEntities > CG_MAX_ENTITIES_IN_SNAPSHOT)
        abort();
    return 0;
}
