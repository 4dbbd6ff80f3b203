// Fuzz target for the address parsers (numeric forms only: the core's default resolver never
// looks a name up). Whatever parses must print back to a text that parses to the same address.
#include "core/wire/net_address.h"
#include "core/wire/seam_sys_net.h"
#include "wire_fuzz_common.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    wire_fuzz::Quiet();
    SysNetSeam_Reset();
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();  // as a C string: up to the first zero

    NetAddress a;
    if (NET_ParseAddress(text.c_str(), &a)) {
        wire_fuzz::Check(a.type == ADDR_LOOPBACK || a.type == ADDR_IP || a.type == ADDR_IPX);
        std::string printed = NET_AddressToString(a);
        wire_fuzz::Check(printed.size() < 64);
        if (a.type != ADDR_LOOPBACK) {
            NetAddress b;
            wire_fuzz::Check(NET_ParseAddress(printed.c_str(), &b));
            wire_fuzz::Check(NET_CompareAdr(a, b));
        }
    } else {
        wire_fuzz::Check(a.type == ADDR_INVALID);
    }
    NetAddress n;
    if (NET_ParseNumericAddress(text.c_str(), &n))
        wire_fuzz::Check(n.port == 0);
    return 0;
}
