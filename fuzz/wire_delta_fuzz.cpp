// Fuzz target for the three delta readers and the snapshot sound reader on received bytes.
// The first byte picks the reader (and whether the cl_shownet trace runs); the rest is the
// message, held in a buffer of exactly its size.
#include "core/console/cvar.h"
#include "core/wire/delta.h"
#include "wire_fuzz_common.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    wire_fuzz::Quiet();
    static ConsoleVar *shownet = Cvar_Get("cl_shownet", "0", CVF_SCRATCH);
    if (size < 1 || size > 70000)
        return 0;
    byte selector = data[0];
    std::vector<byte> bytes(data + 1, data + size);
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    MSG_StartRead(&msg);
    Cvar_Set2("cl_shownet", (selector & 0x80) ? "4" : "0", true);

    try {
        switch (selector & 3) {
        case 0: {  // a packet-entities list: numbers and deltas until 1023 or the end
            static EntityNetState states[MAX_GENTITIES];
            static bool initialised = false;
            if (!initialised) {
                for (EntityNetState &s : states)
                    MSG_InitEntityNetState(&s);
                initialised = true;
            }
            for (int i = 0; i < MAX_GENTITIES && !MSG_ReadOverflowed(&msg); i++) {
                int number = MSG_TakeBits(&msg, GENTITYNUM_BITS);
                if (number == ENTITYNUM_NONE)
                    break;
                EntityNetState out;
                MSG_ParseDeltaEntity(&msg, (selector & 4) ? nullptr : &states[number], &out, number);
                wire_fuzz::Check(out.number == number || out.number == ENTITYNUM_NONE);
            }
            break;
        }
        case 1: {
            PlayerNetState from{}, to;
            MSG_ParsePlayerStateDelta(&msg, (selector & 4) ? nullptr : &from, &to);
            break;
        }
        case 2: {
            MoveCommand from{}, to{};
            for (int i = 0; i < 32 && !MSG_ReadOverflowed(&msg); i++) {
                MSG_ParseUserCmdDelta(&msg, &from, &to);
                from = to;
            }
            break;
        }
        default: {
            SnapSound sounds[MAX_SNAP_SOUNDS];
            int count = -1;
            MSG_ParseSnapSounds(&msg, sounds, &count);
            wire_fuzz::Check(count >= 0 && count <= MAX_SNAP_SOUNDS);
            break;
        }
        }
    } catch (const AbortFrame &) {
        Com_ResetErrorState();
    }
    (void)shownet;
    return 0;
}
