// [Sockets] The UDP socket on 127.0.0.1: port fall-back, enabling and disabling, net_restart,
// sending and receiving with sender addresses, oversize datagrams, resolution and the LAN test,
// and net channels carried over real datagrams.
#include "core/console/cmd.h"
#include "core/console/cvar.h"
#include "core/wire/netchan.h"
#include "core/wire/seam_sys_net.h"
#include "net_test_util.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_net.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <random>

namespace {

using net_test::PrintCapture;

// Every test of this binary runs with a name lookup that never leaves the machine.
class LocalNamesOnly : public ::testing::Environment {
public:
    // Installed once for the whole binary, before the first test. A test that swaps the lookup has
    // to put this one back itself, since no fixture does; passing nullptr selects the system
    // resolver again.
    void SetUp() override { Sock_SetNameLookup(net_test::LocalOnlyLookup); }
    void TearDown() override { Sock_SetNameLookup(nullptr); }
};
// The initialiser does the work: it registers the environment during static initialisation, before
// the tests run. GoogleTest takes ownership and deletes the object, so the pointer must not be
// deleted here.
[[maybe_unused]] testing::Environment *const localNamesOnly =
    testing::AddGlobalTestEnvironment(new LocalNamesOnly);

void SetCvar(const char *name, const char *value) { Cvar_SetForced(name, value); }

// Starts each test with the sockets closed and the settings pointing at loopback. Nothing is
// opened in SetUp; a test does that with Sock_Configure or Sock_Startup after changing the
// settings it cares about.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever an earlier test left open before the settings change, so that a test
        // calling Sock_Configure really opens new sockets.
        Sock_Shutdown();
        Sys_FillSysNetSeam();
        Sock_ReadCvars();
        SetCvar("net_ip", "127.0.0.1");
        SetCvar("net_noudp", "0");
        SetCvar("net_noipx", "0");
        SetCvar("net_socksEnabled", "0");
        // A run of free ports is needed, not just one: the fall-back test occupies the first and
        // expects the next to be available.
        port = net_test::FreePortRun(3);
        ASSERT_GT(port, 0);
        SetCvar("net_port", std::to_string(port).c_str());
    }
    void TearDown() override {
        // The sockets are closed while the platform functions are still in the seam; the seam is
        // reset afterwards.
        Sock_Shutdown();
        SysNetSeam_Reset();
    }
    // Fetches one datagram from the engine socket, waiting at most a second.
    bool Fetch(NetAddress *from, BitMessage *msg) {
        // 200 rounds of 5 ms make up the second. The first try comes before any wait, so a
        // datagram that is already there costs no delay.
        for (int i = 0; i < 200; i++) {
            if (NET_GetPacket(from, msg))
                return true;
            // With a count of 0, poll looks at no descriptor and is simply a 5 ms sleep.
            pollfd none{};
            poll(&none, 0, 5);
        }
        // False means that nothing usable came in time, which also ends the loops that use Fetch
        // as their condition.
        return false;
    }
    // In host byte order; a sin_port read from a socket address goes through ntohs before it is
    // compared with this.
    int port = 0;
};

TEST_F(SocketTest, OpensOnTheConfiguredPortAndAnnouncesIt) {
    PrintCapture capture;
    Sock_Configure(true);
    EXPECT_TRUE(Sock_HasIpSocket());
    EXPECT_TRUE(Sock_NetworkingEnabled());
    // NoSocketFor answers a reason as text, or nullptr when there is nothing to complain about.
    EXPECT_EQ(sysNetSeam.NoSocketFor(ADDR_IP), nullptr);
    std::string text = capture.Take();
    EXPECT_THAT(text, testing::HasSubstr("Opening IP socket: 127.0.0.1:" + std::to_string(port) + "\n"));
    EXPECT_THAT(text, testing::HasSubstr("Hostname: "));
    EXPECT_THAT(text, testing::HasSubstr("IP: 127.0.0.1\n"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("IPX")));  // absent without a word
    EXPECT_EQ(Cvar_Lookup("net_port")->integer, port);
}

TEST_F(SocketTest, PortInUseFallsBackToTheNextOne) {
    // The test holds the port itself, so the engine's first bind has to fail.
    int holder = net_test::OpenUdp(port);
    ASSERT_GE(holder, 0);
    Sock_Configure(true);
    EXPECT_TRUE(Sock_HasIpSocket());
    // The port really bound is written back to the variable, so later readers see port + 1 and not
    // the port asked for.
    EXPECT_EQ(Cvar_Lookup("net_port")->integer, port + 1);
    close(holder);
}

TEST_F(SocketTest, TenPortsInUseGiveTheWarningAndNoSocket) {
    // Exactly as many ports as the engine tries are occupied, starting at the one it tries first;
    // with one fewer, the last try would succeed.
    int base = net_test::FreePortRun(NET_PORT_TRIES);
    ASSERT_GT(base, 0);
    std::vector<int> held;
    for (int i = 0; i < NET_PORT_TRIES; i++)
        held.push_back(net_test::OpenUdp(base + i));
    SetCvar("net_port", std::to_string(base).c_str());
    PrintCapture capture;
    Sock_Configure(true);
    EXPECT_FALSE(Sock_HasIpSocket());
    std::string text = capture.Take();
    EXPECT_THAT(text, testing::HasSubstr("WARNING: UDP_OpenSocket: bind: WSAEADDRINUSE\n"));
    EXPECT_THAT(text, testing::HasSubstr("WARNING: Couldn't allocate IP port\n"));
    // The client tells a player who connects why nothing can be sent.
    EXPECT_STREQ(sysNetSeam.NoSocketFor(ADDR_IP), "Couldn't allocate IP port");
    // Loopback traffic needs no socket, so it has no reason to report even when the bind failed.
    EXPECT_EQ(sysNetSeam.NoSocketFor(ADDR_LOOPBACK), nullptr);
    for (int h : held)
        close(h);
}

TEST_F(SocketTest, NoUdpAndNoIpxDisableNetworking) {
    SetCvar("net_noudp", "1");
    SetCvar("net_noipx", "1");
    Sock_Configure(true);
    EXPECT_FALSE(Sock_NetworkingEnabled());
    EXPECT_FALSE(Sock_HasIpSocket());
    // Broadcast is answered with the UDP reason. The text names the setting and not a failed
    // allocation, so a socket switched off can be told from one that could not be bound.
    EXPECT_STREQ(sysNetSeam.NoSocketFor(ADDR_BROADCAST), "UDP is off (net_noudp 1)");
    EXPECT_STREQ(sysNetSeam.NoSocketFor(ADDR_IPX), "No IPX socket");
}

TEST_F(SocketTest, NetRestartReopensTheSockets) {
    Sock_Startup();
    ASSERT_TRUE(Sock_HasIpSocket());
    // Read back after opening, because the fall-back may have moved the port.
    int first = Cvar_Lookup("net_port")->integer;
    PrintCapture capture;
    Cmd_RunLine("net_restart");
    EXPECT_TRUE(Sock_HasIpSocket());
    // Reopening on the same number shows that the old socket was closed first: if it were still
    // bound, the bind would fail and the next port would be tried.
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Opening IP socket: 127.0.0.1:" + std::to_string(first)));
    Sock_Configure(false);
    EXPECT_FALSE(Sock_HasIpSocket());
}

TEST_F(SocketTest, DatagramsTravelBothWaysWithTheSendersAddress) {
    Sock_Configure(true);
    // Opened without a port number, so the port it was given has to be asked for with BoundPort.
    int peer = net_test::OpenUdp();
    int peerPort = net_test::BoundPort(peer);

    // Engine to peer.
    const char hello[] = "hello";
    // The length is 5 and leaves out the terminating zero of the array; the peer must receive
    // exactly 5 bytes.
    NET_SendPacket(SIDE_SERVER, 5, hello, net_test::IpAddress(peerPort));
    byte in[64];
    sockaddr_in from{};
    ASSERT_EQ(net_test::ReceiveWithin(peer, in, sizeof(in), 1000, &from), 5);
    EXPECT_EQ(std::memcmp(in, hello, 5), 0);
    // The engine sends from the same socket it listens on, so a peer can reply to the address it
    // sees.
    EXPECT_EQ(ntohs(from.sin_port), port);

    // Peer to engine.
    sockaddr_in engine = net_test::Loopback(port);
    sendto(peer, "abc", 3, 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress sender;
    ASSERT_TRUE(Fetch(&sender, &msg));
    EXPECT_EQ(msg.curSize, 3);
    // Without a relay the payload starts at the first byte of the buffer. Through a SOCKS relay
    // readCount would be past a header.
    EXPECT_EQ(msg.readCount, 0);
    EXPECT_STREQ(NET_AddressToString(sender), ("127.0.0.1:" + std::to_string(peerPort)).c_str());
    close(peer);
}

TEST_F(SocketTest, DatagramFillingTheBufferIsDroppedAsOversize) {
    Sock_Configure(true);
    int peer = net_test::OpenUdp();
    sockaddr_in engine = net_test::Loopback(port);
    // As long as the receive buffer, not longer. A read that fills the buffer cannot be told from
    // one that was cut off, so an exact fit counts as oversize too.
    std::vector<byte> big(200, 1);
    sendto(peer, big.data(), big.size(), 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
    sendto(peer, "ok", 2, 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
    byte buffer[200];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress sender;
    // The counter keeps running across tests, so only the difference is compared.
    int before = Sock_OversizeDropped();
    PrintCapture capture;
    // The big datagram was sent first, so getting "ok" here means it was passed over and not
    // handed out.
    ASSERT_TRUE(Fetch(&sender, &msg));
    EXPECT_EQ(msg.curSize, 2);
    EXPECT_EQ(Sock_OversizeDropped(), before + 1);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Oversize packet from 127.0.0.1:"));
    close(peer);
}

TEST_F(SocketTest, AFloodOfOversizeDatagramsIsReportedOnceAndDoesNotHoldBackTheNextOne) {
    Sock_Configure(true);
    int peer = net_test::OpenUdp();
    sockaddr_in engine = net_test::Loopback(port);
    std::vector<byte> big(200, 1);
    for (int i = 0; i < 5; i++)
        sendto(peer, big.data(), big.size(), 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
    sendto(peer, "ok", 2, 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
    poll(nullptr, 0, 50);  // all six are waiting
    byte buffer[200];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress sender;
    int before = Sock_OversizeDropped();
    PrintCapture capture;
    // NET_GetPacket is called directly because Fetch would retry, hiding a version that gives up
    // after each dropped datagram.
    ASSERT_TRUE(NET_GetPacket(&sender, &msg)) << "one call reads past the dropped ones";
    EXPECT_EQ(msg.curSize, 2);
    // All five are counted although just one is reported, so the counter and not the log tells how
    // many were lost.
    EXPECT_EQ(Sock_OversizeDropped(), before + 5);
    std::string printed = capture.Take();
    size_t reports = 0;
    // Counts the occurrences by searching again from one past the last hit, until find answers
    // npos.
    for (size_t at = printed.find("Oversize packet from "); at != std::string::npos;
         at = printed.find("Oversize packet from ", at + 1))
        reports++;
    EXPECT_EQ(reports, 1u) << printed;
    close(peer);
}

TEST_F(SocketTest, SendingWithoutASocketDoesNothing) {
    PrintCapture capture;
    // SetUp left the sockets closed and this test never opens them. Both address types have to
    // return quietly, without a warning.
    Sys_SendPacket(3, "abc", net_test::IpAddress(9));
    NetAddress ipx{};
    ipx.type = ADDR_IPX;
    Sys_SendPacket(3, "abc", ipx);
    EXPECT_EQ(capture.Take(), "");
}

TEST(SocketDeathTest, SendingToAnAddressOfNoSocketTypeIsFatal) {
    // This style runs the binary again for the child process and does not continue from a plain
    // fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NetAddress loop{};
    loop.type = ADDR_LOOPBACK;
    // The exit code and the message are both checked, so a crash at the same place would not pass.
    EXPECT_EXIT(Sys_SendPacket(1, "x", loop), testing::ExitedWithCode(1),
                "Sys_SendPacket: bad address type");
}

TEST(Resolve, NumericFormsNamesAndIpx) {
    NetAddress a;
    ASSERT_TRUE(Sys_ResolveAddress("127.0.0.1", &a));
    EXPECT_EQ(a.type, ADDR_IP);
    // Text without a port gives port 0.
    EXPECT_EQ(a.port, 0);
    // A name goes to the lookup. The system resolver is used for "localhost" alone, which
    // /etc/hosts answers without a query leaving the machine.
    Sock_SetNameLookup(nullptr);
    bool found = Sys_ResolveAddress("localhost", &a);
    // Put back before the assertion: a failing ASSERT_TRUE returns from the test at once and would
    // leave the system resolver in place for the tests that follow.
    Sock_SetNameLookup(net_test::LocalOnlyLookup);
    ASSERT_TRUE(found);
    EXPECT_EQ(a.type, ADDR_IP);
    // Only the first byte is compared, because a hosts file may give another address within
    // 127.x.x.x.
    EXPECT_EQ(a.ip[0], 127);
    // 21 characters with '.' at index 8: IPX, even though it could be a host name.
    ASSERT_TRUE(Sys_ResolveAddress("deadbeef.0123456789ab", &a));
    EXPECT_EQ(a.type, ADDR_IPX);
    // The digits are read in pairs, 8 for the network and 12 for the node, which makes 4 + 6
    // bytes. The first pair "de" becomes 0xde.
    EXPECT_EQ(a.ipx[0], 0xde);
    // The same shape with a 'g' among the hex digits must fail.
    EXPECT_FALSE(Sys_ResolveAddress("deadbeeg.0123456789ab", &a));
    EXPECT_FALSE(Sys_ResolveAddress("no-such-host.invalid", &a));
    EXPECT_STREQ(Sock_ErrorName(), "WSAHOST_NOT_FOUND");
    // A text that starts with a digit but is not dotted numbers is a name.
    static std::string asked;
    // The lookup is passed as a plain function, so the lambda cannot capture anything; that is why
    // asked is static.
    Sock_SetNameLookup([](const char *name, byte ip[4], int *) {
        asked = name;
        std::memset(ip, 7, 4);
        return true;
    });
    ASSERT_TRUE(Sys_ResolveAddress("3com-server", &a));
    EXPECT_EQ(asked, "3com-server");
    EXPECT_EQ(a.ip[3], 7);
    Sock_SetNameLookup(net_test::LocalOnlyLookup);
}

TEST(Resolve, ParseAddressThroughThePlatform) {
    Sys_FillSysNetSeam();
    NetAddress a;
    // The port has to be split off before the name is resolved, and the name then reaches the
    // platform through the seam filled above.
    ASSERT_TRUE(NET_ParseAddress("localhost:27961", &a));
    EXPECT_EQ(a.type, ADDR_IP);  // not loopback: it had a port
    // NetAddress keeps its port in network byte order, so it is converted before the comparison.
    EXPECT_EQ(ntohs(a.port), 27961);
    SysNetSeam_Reset();
}

TEST(LanTest, FirstThreeBytesOfALocalAddress) {
    const byte locals[2][4] = {{192, 168, 1, 20}, {127, 0, 0, 1}};
    Sock_SetLocalAddresses(locals, 2);
    struct Case { NetAddress a; bool lan; };
    NetAddress loop{}, ipx{}, bot{};
    loop.type = ADDR_LOOPBACK;
    ipx.type = ADDR_IPX;
    for (Case c : {Case{net_test::IpAddress(1, 192, 168, 1, 7), true},
                   Case{net_test::IpAddress(1, 192, 168, 2, 7), false}, Case{loop, true},
                   Case{ipx, true}, Case{bot, false}})
        EXPECT_EQ(Sys_AddressIsLAN(c.a), c.lan) << NET_AddressToString(c.a);
}

TEST(ErrorNames, KnownAndUnknownCodes) {
    // The warnings name errors as Winsock does, the ECONNABORTED entry's odd text included.
    struct Case {
        int code;
        const char *name;
    };
    // Resolver failures have a range of their own beside errno. Where EAI_NONAME is negative,
    // subtracting it gives a number above the base. Code 0 and an unknown code both read "NO
    // ERROR".
    for (Case c : {Case{EINTR, "WSAEINTR"}, Case{EWOULDBLOCK, "WSAEWOULDBLOCK"},
                   Case{ECONNRESET, "WSAECONNRESET"}, Case{EADDRINUSE, "WSAEADDRINUSE"},
                   Case{ECONNABORTED, "WSWSAECONNABORTEDAEINTR"},
                   Case{sys_net_detail::HOST_ERROR_BASE - EAI_NONAME, "WSAHOST_NOT_FOUND"},
                   Case{0, "NO ERROR"}, Case{123456789, "NO ERROR"}}) {
        sys_net_detail::SetLastError(c.code);
        EXPECT_STREQ(Sock_ErrorName(), c.name) << c.code;
    }
}

// The same length and seed give the same bytes on each call, so what was sent can be built again
// and compared.
std::vector<byte> Pattern(int length, unsigned seed) {
    std::vector<byte> v(length);
    std::mt19937 rng(seed);
    for (byte &b : v)
        b = static_cast<byte>(rng());
    return v;
}

TEST_F(SocketTest, NetChannelsOverUdp) {
    // Both ends share the engine's one socket and send to its own address.
    Sock_Configure(true);
    ASSERT_TRUE(Sock_HasIpSocket());
    Netchan_Startup(0);
    NetAddress self = net_test::IpAddress(port);
    auto client = std::make_unique<NetChannel>();
    auto server = std::make_unique<NetChannel>();
    Netchan_Open(client.get(), SIDE_CLIENT, self, 5);
    Netchan_Open(server.get(), SIDE_SERVER, self, 5);
    // The extra bytes leave room for more than the payload. Without them a message of MAX_MSGLEN
    // would fill the buffer, and a datagram that fills it is dropped.
    static byte buffer[MAX_MSGLEN + 16];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;

    // 1299 and 1300 test neighbouring sizes, while 2700 is split into three datagrams, as the last
    // part of this test asserts. The length is also the seed, so each message has different
    // content.
    for (int length : {1, 1299, 1300, 2700, MAX_MSGLEN}) {
        std::vector<byte> data = Pattern(length, length);
        Netchan_Send(client.get(), length, data.data());
        int accepted = 0;
        // A message in several datagrams needs several fetches: Netchan_Receive answers false
        // until the last one completes it. If it never completes, Fetch times out and ends the
        // loop.
        while (Fetch(&from, &msg)) {
            if (Netchan_Receive(server.get(), &msg)) {
                accepted++;
                EXPECT_EQ(std::vector<byte>(buffer + msg.readCount, buffer + msg.curSize), data);
                break;
            }
        }
        EXPECT_EQ(accepted, 1) << length;
    }
    EXPECT_EQ(server->droppedCount, 0);

    // A duplicate datagram and an old sequence are ignored; a gap is counted.
    std::vector<std::vector<byte>> sent;
    // The replacement for SendPacket must be a plain function and cannot capture, so it finds the
    // vector through this static pointer.
    static std::vector<std::vector<byte>> *sink;
    sink = &sent;
    // The whole table is copied so that the real send can be put back after the datagrams have
    // been recorded.
    SysNetSeam saved = sysNetSeam;
    sysNetSeam.SendPacket = [](int length, const void *data, NetAddress) {
        sink->emplace_back(static_cast<const byte *>(data), static_cast<const byte *>(data) + length);
    };
    for (int i = 0; i < 3; i++) {
        byte b = static_cast<byte>(i);
        Netchan_Send(client.get(), 1, &b);
    }
    sysNetSeam = saved;
    // Sys_SendPacket is called directly, so the recorded bytes go out unchanged and with their old
    // sequence numbers.
    for (int i : {2, 2, 0})  // the third, again, then the first (old)
        Sys_SendPacket(static_cast<int>(sent[i].size()), sent[i].data(), self);
    int accepted = 0;
    for (int i = 0; i < 3 && Fetch(&from, &msg); i++)
        accepted += Netchan_Receive(server.get(), &msg);
    // The third datagram is accepted and, as the first and second are missing at that point,
    // counts 2 as dropped. Its copy and the late first one are not newer than what was received
    // and must leave the count at 2.
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(server->droppedCount, 2);

    // A message whose middle fragment never arrives is lost.
    sent.clear();
    sysNetSeam.SendPacket = [](int length, const void *data, NetAddress) {
        sink->emplace_back(static_cast<const byte *>(data), static_cast<const byte *>(data) + length);
    };
    std::vector<byte> data = Pattern(2700, 1);
    Netchan_Send(client.get(), 2700, data.data());
    sysNetSeam = saved;
    // Stops the test here if the split differs, because indexes 0 and 2 are used next.
    ASSERT_EQ(sent.size(), 3u);
    for (int i : {0, 2})
        Sys_SendPacket(static_cast<int>(sent[i].size()), sent[i].data(), self);
    accepted = 0;
    for (int i = 0; i < 2 && Fetch(&from, &msg); i++)
        accepted += Netchan_Receive(server.get(), &msg);
    // The first fragment and the last both arrive, but with the middle one missing they must not
    // be joined into a shortened message.
    EXPECT_EQ(accepted, 0);
}

// The datagrams of a batch reach the peers as the same sends one at a time do: the same bytes in
// the same order, a full batch and a send to port 0 (refused by the kernel) among them, and a
// connectionless text sent in the middle of the batch.
TEST_F(SocketTest, BatchedSendsArriveAsTheSameSendsOneAtATime) {
    Sock_Configure(true);
    int peers[2] = {net_test::OpenUdp(), net_test::OpenUdp()};
    ASSERT_GE(peers[0], 0);
    ASSERT_GE(peers[1], 0);
    struct Received {
        std::vector<std::vector<byte>> bytes[2];
        std::string printed;
    };
    // Runs the same sends to the same two peers in both modes. Contents and sizes depend on i
    // alone, so the two results can be compared directly.
    auto play = [&](bool batched) {
        Received got;
        PrintCapture capture;
        if (batched)
            NET_BeginSendBatch();
        for (int i = 0; i < 150; ++i) {
            // The remainder is taken after the multiplication: i = 0 gives 1 byte, i = 1 gives 10.
            // The size stays between 1 and MAX_PACKETLEN and is never 0, which the receive loop
            // below would take for the end.
            std::vector<byte> data = Pattern(1 + i * 9 % MAX_PACKETLEN, i);
            if (i == 70) {
                NET_SendPacket(SIDE_SERVER, 3, "bad", net_test::IpAddress(0));
                continue;
            }
            if (i == 100) {
                // Sent to the second peer although 100 is even. It has to keep its place between
                // the datagrams before and after it, even while a batch is open.
                NET_SendConnectionless(SIDE_SERVER, net_test::IpAddress(net_test::BoundPort(peers[1])), "print\nmiddle");
                continue;
            }
            NET_SendPacket(SIDE_SERVER, static_cast<int>(data.size()), data.data(),
                           net_test::IpAddress(net_test::BoundPort(peers[i % 2])));
        }
        if (batched)
            NET_EndSendBatch();
        // One byte more than the largest datagram, so that one which came out too long would show
        // up as a difference.
        byte in[MAX_PACKETLEN + 1];
        // Reads each peer until it has been silent for 200 ms. The sockets are empty afterwards,
        // so the second run does not pick up leftovers.
        for (int p = 0; p < 2; ++p)
            for (int n; (n = net_test::ReceiveWithin(peers[p], in, sizeof(in), 200, nullptr)) > 0;)
                got.bytes[p].emplace_back(in, in + n);
        got.printed = capture.Take();
        return got;
    };
    // Initialised from left to right, so the run without batching is finished before the other
    // starts.
    Received alone = play(false), batched = play(true);
    // The 150 rounds give 75 even and 75 odd numbers. The even side loses 70 and 100, leaving 73;
    // the odd side gains the text, making 76.
    EXPECT_EQ(alone.bytes[0].size(), 73u);  // the even ones but the refused one and the text
    EXPECT_EQ(alone.bytes[1].size(), 76u);  // the odd ones and the text
    EXPECT_THAT(alone.printed, testing::HasSubstr("NET_SendPacket: WSAEINVAL"));
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(batched.bytes[p], alone.bytes[p]) << "peer " << p;
    // The refused send has to print its warning in a batch too, with the same text and as often.
    EXPECT_EQ(batched.printed, alone.printed);
    close(peers[0]);
    close(peers[1]);
}

}  // namespace
