// [NetAddress] Comparison, text form, parsing, loopback queues and the sending entry point.
#include "core/console/cvar.h"
#include "core/wire/net_address.h"
#include "core/wire/netchan.h"
#include "core/wire/seam_sys_net.h"
#include "core/wire/wire_testing.h"
#include "wire_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Parses, prints and compares addresses, then follows packets through the loopback queues and the
// sending call. What one side writes to loopback is read by the other side, and those queues
// outlive a test, so tests that use them clear them first. Where a test would reach the system's
// network, it puts its own function into the global sysNetSeam and restores the saved copy at the
// end. The sending tests record packets in the shared list `sent`, which they empty before use.
NetAddress Ip(int a, int b, int c, int d, int port) {
    NetAddress n{};
    n.type = ADDR_IP;
    n.ip[0] = static_cast<byte>(a);
    n.ip[1] = static_cast<byte>(b);
    n.ip[2] = static_cast<byte>(c);
    n.ip[3] = static_cast<byte>(d);
    // High byte first, whatever the host's byte order: port 1000 is stored as 03 e8. The copy
    // through memory keeps that order in the port field.
    byte p[2] = {static_cast<byte>(port >> 8), static_cast<byte>(port)};
    std::memcpy(&n.port, p, 2);
    return n;
}

TEST(NetAddress, ParseDefaultsThePortAndPrintsBack) {
    NetAddress a;
    ASSERT_TRUE(NET_ParseAddress("10.0.0.2", &a));
    EXPECT_EQ(a.type, ADDR_IP);
    // A text without a port gets 27960, and printing shows the port even when the input had none.
    EXPECT_STREQ(NET_AddressToString(a), "10.0.0.2:27960");
    ASSERT_TRUE(NET_ParseAddress("10.0.0.2:50000", &a));
    EXPECT_STREQ(NET_AddressToString(a), "10.0.0.2:50000");
    // Read as bytes, because the number seen through the field depends on the host. 50000 is
    // 0xc350, so c3 must come first.
    byte port[2];
    std::memcpy(port, &a.port, 2);
    EXPECT_EQ(port[0], 50000 >> 8);  // network order
    EXPECT_EQ(port[1], 50000 & 0xff);
}

TEST(NetAddress, LocalhostExactlyIsLoopback) {
    NetAddress a;
    ASSERT_TRUE(NET_ParseAddress("localhost", &a));
    NetAddress zero{};
    zero.type = ADDR_LOOPBACK;
    // Compares the whole structure, so address and port bytes must be zero too, not just the type
    // set.
    EXPECT_EQ(std::memcmp(&a, &zero, sizeof(a)), 0);
    EXPECT_STREQ(NET_AddressToString(a), "loopback");

    // With a port it is a host name, resolved like any other.
    std::string asked;
    SysNetSeam saved = sysNetSeam;
    // A lambda without captures cannot reach the local `asked`, so it goes through this static
    // pointer. The pointer is good only while this test runs, one more reason to restore the seam
    // before leaving.
    static std::string *seen;
    seen = &asked;
    sysNetSeam.ResolveAddress = [](const char *text, NetAddress *out) {
        *seen = text;
        return false;
    };
    EXPECT_FALSE(NET_ParseAddress("localhost:27961", &a));
    // The port is split off before the name is looked up. When the lookup fails, the address is
    // marked invalid.
    EXPECT_EQ(asked, "localhost");
    EXPECT_EQ(a.type, ADDR_INVALID);
    sysNetSeam = saved;
}

TEST(NetAddress, UnusableTextsGiveInvalid) {
    // The broadcast address is refused although each of its numbers is in range. Ports must be
    // numeric, present after a colon and no larger than 65535.
    for (const char *text : {"255.255.255.255", "256.1.1.1", "1.2.3", "1.2.3.4.5", "",
                             "10.0.0.1:http", "10.0.0.1:70000", "10.0.0.1:"}) {
        NetAddress a;
        // Starts from a valid type, so the ADDR_INVALID checked below must have been written by
        // the failed parse.
        a.type = ADDR_IP;
        EXPECT_FALSE(NET_ParseAddress(text, &a)) << text;
        EXPECT_EQ(a.type, ADDR_INVALID) << text;
    }
    std::string huge(2000, '1');
    NetAddress a;
    EXPECT_FALSE(NET_ParseAddress(huge.c_str(), &a));
}

TEST(NetAddress, IpxFormParsesAndPrints) {
    NetAddress a;
    ASSERT_TRUE(NET_ParseAddress("0000abcd.0123456789ef:300", &a));
    EXPECT_EQ(a.type, ADDR_IPX);
    // Each pair of hex digits fills one byte: 00 00 ab cd go to indexes 0 to 3, and 01 23 45 67 89
    // ef to 4 to 9.
    EXPECT_EQ(a.ipx[2], 0xab);
    EXPECT_EQ(a.ipx[9], 0xef);
    EXPECT_STREQ(NET_AddressToString(a), "0000abcd.0123456789ef:300");
    EXPECT_FALSE(NET_ParseNumericAddress("0000abcz.0123456789ef", &a));  // not hex
}

TEST(NetAddress, CompareWithAndWithoutPort) {
    NetAddress a = Ip(10, 0, 0, 1, 1000), b = Ip(10, 0, 0, 1, 1001), c = Ip(10, 0, 0, 2, 1000);
    EXPECT_TRUE(NET_CompareBaseAdr(a, b));
    EXPECT_FALSE(NET_CompareAdr(a, b));
    EXPECT_TRUE(NET_CompareAdr(a, a));
    EXPECT_FALSE(NET_CompareBaseAdr(a, c));
    NetAddress l1{}, l2{};
    l1.type = l2.type = ADDR_LOOPBACK;
    // Loopback addresses are equal whatever their ports, unlike IP addresses, where 1000 and 1001
    // differ.
    l2.port = 5;
    EXPECT_TRUE(NET_CompareAdr(l1, l2));
    EXPECT_FALSE(NET_CompareAdr(l1, a));

    wire_test::PrintCapture capture;
    // A zeroed address has the bot type, which cannot be compared: even against itself the answer
    // is false, and each function prints a complaint under its own name.
    NetAddress bot{};
    EXPECT_FALSE(NET_CompareBaseAdr(bot, bot));
    EXPECT_FALSE(NET_CompareAdr(bot, bot));
    EXPECT_EQ(capture.Take(),
              "NET_CompareBaseAdr: bad address type\nNET_CompareAdr: bad address type\n");
    EXPECT_STREQ(NET_AddressToString(bot), "bot");
}

TEST(Loopback, ASlowReaderGetsTheLast64) {
    NET_ClearLoopback();
    // Each packet carries its own number. Of 0 to 69 the queue keeps the newest 64, so 0 to 5 are
    // lost and reading starts at 6.
    for (int i = 0; i < 70; i++)
        NET_WriteLoopback(SIDE_CLIENT, 4, &i);  // into the server's queue
    byte buffer[MAX_PACKETLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    std::vector<int> got;
    // Reads until the queue is empty. Each packet lands at the start of `buffer`, replacing the
    // one before.
    while (NET_ReadLoopback(SIDE_SERVER, &from, &msg)) {
        int v;
        std::memcpy(&v, buffer, 4);
        got.push_back(v);
        EXPECT_EQ(from.type, ADDR_LOOPBACK);
    }
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got.front(), 6);  // the seventh
    EXPECT_EQ(got.back(), 69);
    // The client wrote all the packets, so its own incoming queue must still be empty.
    EXPECT_FALSE(NET_ReadLoopback(SIDE_CLIENT, &from, &msg));
}

TEST(Loopback, PacketsLongerThanASlotAreRefused) {
    NET_ClearLoopback();
    wire_test::PrintCapture capture;
    // One byte over the largest packet.
    std::vector<byte> big(MAX_PACKETLEN + 1, 1);
    NET_WriteLoopback(SIDE_SERVER, static_cast<int>(big.size()), big.data());
    EXPECT_THAT(capture.Take(), testing::HasSubstr("NET_WriteLoopback"));
    byte buffer[MAX_PACKETLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    // Server writes go to the client's queue, so an empty read here shows the long packet was
    // dropped whole, not shortened.
    EXPECT_FALSE(NET_ReadLoopback(SIDE_CLIENT, &from, &msg));
}

// Owns a copy of the data, so a packet can be checked after the sending call has returned.
struct SentPacket {
    std::vector<byte> bytes;
    NetAddress to;
};
// At namespace scope so that the capture-free replacement functions can add to it.
std::vector<SentPacket> sent;

TEST(SendPacket, RoutesByAddressType) {
    SysNetSeam saved = sysNetSeam;
    sent.clear();
    sysNetSeam.SendPacket = [](int length, const void *data, NetAddress to) {
        const byte *b = static_cast<const byte *>(data);
        sent.push_back({std::vector<byte>(b, b + length), to});
    };
    NET_ClearLoopback();
    const char data[] = "abc";
    NetAddress bot{}, invalid{}, loop{};
    invalid.type = ADDR_INVALID;
    loop.type = ADDR_LOOPBACK;
    // Packets to bots and invalid addresses are dropped before the system call.
    NET_SendPacket(SIDE_SERVER, 3, data, bot);
    NET_SendPacket(SIDE_SERVER, 3, data, invalid);
    EXPECT_TRUE(sent.empty());
    NET_SendPacket(SIDE_SERVER, 3, data, loop);
    EXPECT_TRUE(sent.empty());
    byte buffer[MAX_PACKETLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    ASSERT_TRUE(NET_ReadLoopback(SIDE_CLIENT, &from, &msg));
    // The length passed in counts, not the array's: the terminator of "abc" is not sent.
    EXPECT_EQ(msg.curSize, 3);
    NET_SendPacket(SIDE_SERVER, 3, data, Ip(127, 0, 0, 1, 5));
    ASSERT_EQ(sent.size(), 1u);
    sysNetSeam = saved;
}

TEST(SendPacket, ConnectionlessTextHasTheMarkerAndNoTerminator) {
    SysNetSeam saved = sysNetSeam;
    sent.clear();
    sysNetSeam.SendPacket = [](int length, const void *data, NetAddress to) {
        const byte *b = static_cast<const byte *>(data);
        sent.push_back({std::vector<byte>(b, b + length), to});
    };
    Netchan_Startup(0);
    Cvar_Set2("showpackets", "1", true);
    wire_test::PrintCapture capture;
    NET_SendConnectionless(SIDE_SERVER, Ip(127, 0, 0, 1, 9), "print %s %i", "hello", 5);
    // The variable is global, so packet printing is switched off again for later tests.
    Cvar_Set2("showpackets", "0", true);
    ASSERT_EQ(sent.size(), 1u);
    // Four 0xff bytes and the 13 characters of "print hello 5" make the 17 bytes that the printed
    // line reports.
    std::vector<byte> expect = {0xff, 0xff, 0xff, 0xff};
    for (char c : std::string("print hello 5"))
        expect.push_back(static_cast<byte>(c));
    EXPECT_EQ(sent[0].bytes, expect);
    EXPECT_EQ(capture.Take(), "send packet   17\n");
    sysNetSeam = saved;
}

}  // namespace
