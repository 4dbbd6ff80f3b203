// Fuzz target for the browser's replies: the first byte picks the command word put before the
// rest of the input (a master's server list, an info answer, a message of the day), sent from
// the master or update server the client asked, so that every reply reaches its parser.
#include "core/wire/wire_testing.h"
#include "fuzz/client_fuzz_common.h"
#include "core/text/shared_string.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start([] {
        CL_RegisterBrowserCommands();
        Cvar_SetForced("sv_master1", "198.51.100.7");
        Cbuf_ExecuteText(WHEN_NOW, "globalservers 0 1\n");
    });
    if (size < 1 || size > MAX_MSGLEN - 64)
        return 0;
    static const char *words[] = {"getserversResponse", "infoResponse\n", "motd "};
    int kind = data[0] % 3;
    NetAddress from{};
    NET_ParseNumericAddress("198.51.100.7", &from);
    from.port = htons(kind == 2 ? 27951 : 27950);
    cls.updateServer = from;
    K_strncpyz(cls.updateChallenge, "123", sizeof(cls.updateChallenge));
    if (data[0] & 8)
        Cbuf_ExecuteText(WHEN_NOW, "ping 198.51.100.7:27950\n");
    std::string packet = std::string("\xff\xff\xff\xff") + words[kind];
    packet.append(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<byte> bytes(packet.begin(), packet.end());
    BitMessage msg;
    MSG_Setup(&msg, bytes.data(), static_cast<int>(bytes.size()));
    msg.curSize = static_cast<int>(bytes.size());
    try {
        CL_HandleConnectionlessPacket(&from, &msg);
    } catch (const AbortFrame &) {
    }
    if (cls.numLocalServers >= MAX_LOCAL_SERVERS)
        cls.numLocalServers = 0;
    NET_ClearLoopback();
    return 0;
}
