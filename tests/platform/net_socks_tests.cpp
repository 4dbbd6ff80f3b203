// [Socks5] The relay against a scripted proxy on 127.0.0.1: the greeting, user and password,
// UDP ASSOCIATE, relayed datagrams both ways, and each failure with its message.
#include "core/console/cvar.h"
#include "core/wire/seam_sys_net.h"
#include "net_test_util.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_net.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using net_test::FakeSocksProxy;
using net_test::PrintCapture;
using Step = FakeSocksProxy::Step;
using Bytes = std::vector<byte>;

// Plays the proxy's side from a list of steps, each a number of bytes to read and a reply, while
// the engine opens its sockets against it. The handshake runs inside Sock_Configure, so once Open
// returns the log text and Sock_RelayActive already tell how it ended. The proxy records what it
// was sent for comparison byte by byte, and its relay socket then exchanges datagrams with the
// engine. SetUp clears the credentials; a test that needs them sets them before calling Open.
class SocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sock_Shutdown();
        Sys_FillSysNetSeam();
        Sock_ReadCvars();
        Cvar_SetForced("net_ip", "127.0.0.1");
        Cvar_SetForced("net_noudp", "0");
        Cvar_SetForced("net_socksEnabled", "1");
        Cvar_SetForced("net_socksServer", "127.0.0.1");
        Cvar_SetForced("net_socksUsername", "");
        Cvar_SetForced("net_socksPassword", "");
        port = net_test::FreePortRun(2);
        ASSERT_GT(port, 0);
        Cvar_SetForced("net_port", std::to_string(port).c_str());
        Sock_SetSocksTimeout(SOCKS_DEFAULT_TIMEOUT_MS);
    }
    void TearDown() override {
        // Closes the sockets first, then turns the relay off and restores the timeout, so that
        // later tests do not go through a proxy that no longer exists.
        Sock_Shutdown();
        SysNetSeam_Reset();
        Cvar_SetForced("net_socksEnabled", "0");
        Cvar_SetForced("net_socksPassword", "");
        Sock_SetSocksTimeout(SOCKS_DEFAULT_TIMEOUT_MS);
    }
    // Opens the sockets against the proxy and answers what was printed.
    std::string Open(FakeSocksProxy &proxy) {
        // The fake proxy's port is known once it exists, so it is set here, before Sock_Configure
        // reads it.
        Cvar_SetForced("net_socksPort", std::to_string(proxy.port()).c_str());
        PrintCapture capture;
        Sock_Configure(true);
        return capture.Take();
    }
    Bytes Associate() const {
        // The expected UDP ASSOCIATE request: version 5, command 3, a reserved 0, address type 1
        // for IPv4, no address, and the engine's own port with the high byte first. Port 27960
        // would end in 0x6D, 0x38.
        return {5, 3, 0, 1, 0, 0, 0, 0, static_cast<byte>(port >> 8), static_cast<byte>(port)};
    }
    int port = 0;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(SocksTest, WithoutCredentialsOffersOnlyNoAuthentication) {
    // The first step reads the 3-byte greeting and answers version 5 with method 0, no
    // authentication. The next one answers the associate request.
    FakeSocksProxy real({{3, {5, 0}}, FakeSocksProxy::AssociateStep()});
    std::string text = Open(real);
    EXPECT_THAT(text, testing::HasSubstr("Opening connection to SOCKS server.\n"));
    EXPECT_TRUE(Sock_RelayActive());
    // The proxy's record is one run of bytes without boundaries between requests, so the expected
    // parts are joined as well. The greeting says version 5, one method offered, method 0.
    EXPECT_EQ(real.received(), Concat({{5, 1, 0}, Associate()}));
}

TEST_F(SocksTest, UserAndPasswordAndRelayBothWays) {
    Cvar_SetForced("net_socksUsername", "player");
    Cvar_SetForced("net_socksPassword", "s3cr3t-pw");
    // The greeting grows to 4 bytes because two methods are offered, and the proxy picks 2, user
    // and password. The login is 3 + 6 + 9 = 18 bytes: a version and two length bytes, "player",
    // and the password.
    FakeSocksProxy real({{4, {5, 2}}, {3 + 6 + 9, {1, 0}}, FakeSocksProxy::AssociateStep()});
    std::string text = Open(real);
    ASSERT_TRUE(Sock_RelayActive());
    // The log must not show the password, even when the login succeeds.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("s3cr3t-pw")));
    Bytes auth = {1, 6, 'p', 'l', 'a', 'y', 'e', 'r', 9, 's', '3', 'c', 'r', '3', 't', '-', 'p', 'w'};
    EXPECT_EQ(real.received(), Concat({{5, 2, 0, 2}, auth, Associate()}));

    // Out through the relay: the 10-byte header names the real destination.
    NetAddress target = net_test::IpAddress(4321, 127, 0, 0, 9);
    Sys_SendPacket(4, "ping", target);
    byte in[64];
    sockaddr_in from{};
    int n = net_test::ReceiveWithin(real.relaySocket(), in, sizeof(in), 1000, &from);
    // 10 bytes of header and 4 of "ping". The datagram arrives at the relay socket, not at the
    // target address.
    ASSERT_EQ(n, 14);
    // The port goes high byte first: 4321 is 0x10E1, so the header ends in 0x10, 0xE1.
    EXPECT_EQ(Bytes(in, in + 10), (Bytes{0, 0, 0, 1, 127, 0, 0, 9, 4321 >> 8, 4321 & 0xff}));
    EXPECT_EQ(std::memcmp(in + 10, "ping", 4), 0);
    EXPECT_EQ(ntohs(from.sin_port), port);

    // Back from the relay: the sender is the header's address, the data starts at 10.
    Bytes back = {0, 0, 0, 1, 10, 1, 2, 3, 0x12, 0x34, 'p', 'o', 'n', 'g'};
    sockaddr_in engine = net_test::Loopback(port);
    sendto(real.relaySocket(), back.data(), back.size(), 0, reinterpret_cast<sockaddr *>(&engine),
           sizeof(engine));
    // A malformed relay datagram is skipped.
    Bytes bad = {0, 0, 1, 1, 10, 1, 2, 3, 0x12, 0x34};
    sendto(real.relaySocket(), bad.data(), bad.size(), 0, reinterpret_cast<sockaddr *>(&engine),
           sizeof(engine));
    byte buffer[MAX_MSGLEN];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress sender;
    bool got = false;
    for (int i = 0; i < 200 && !got; i++) {
        got = NET_GetPacket(&sender, &msg);
        if (!got)
            poll(nullptr, 0, 5);
    }
    ASSERT_TRUE(got);
    // 0x1234 is 4660. The address comes from the header; the socket itself saw the datagram come
    // from the relay.
    EXPECT_STREQ(NET_AddressToString(sender), "10.1.2.3:4660");
    // The header stays in the buffer and is stepped over, so curSize counts it: 10 + 4 = 14.
    EXPECT_EQ(msg.readCount, 10);
    EXPECT_EQ(msg.curSize, 14);
    // Gives the malformed datagram time to arrive, so that the false below means it was skipped
    // and not that it was still on its way.
    poll(nullptr, 0, 50);
    EXPECT_FALSE(NET_GetPacket(&sender, &msg));  // the malformed one

    // A relayed datagram that fills the whole buffer is reported under its real sender.
    Bytes big = back;
    // 40 bytes meet a 32-byte buffer. The header lies within the first 10, so the real sender can
    // still be read from what was received.
    big.resize(40, 'x');
    sendto(real.relaySocket(), big.data(), big.size(), 0, reinterpret_cast<sockaddr *>(&engine),
           sizeof(engine));
    byte small[32];
    BitMessage smallMsg;
    MSG_Setup(&smallMsg, small, sizeof(small));
    int before = Sock_OversizeDropped();
    PrintCapture capture;
    // Ends when the counter moves or after about a second. No call on the way may hand out the
    // cut-off datagram.
    for (int i = 0; i < 200 && Sock_OversizeDropped() == before; i++) {
        EXPECT_FALSE(NET_GetPacket(&sender, &smallMsg));
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(Sock_OversizeDropped(), before + 1);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("Oversize packet from 10.1.2.3:4660\n"));
}

TEST_F(SocksTest, RelayAtAddressZeroMeansTheProxy) {
    FakeSocksProxy real({{3, {5, 0}}, FakeSocksProxy::AssociateStep(0, 0)});
    Open(real);
    ASSERT_TRUE(Sock_RelayActive());
    EXPECT_STREQ(NET_AddressToString(Sock_RelayAddress()),
                 ("127.0.0.1:" + std::to_string(real.relayPort())).c_str());
}

TEST_F(SocksTest, ScriptedFailuresLeaveTheRelayOffWithTheirMessage) {
    struct Case {
        const char *what;
        bool credentials;
        std::vector<Step> steps;  // the associate reply is appended as given
        const char *message;
    };
    // With credentials "u" and "p" the login is 3 + 1 + 1 = 5 bytes. Two messages carry a number
    // from the reply: the second byte, 2, for a denied request and the fourth, 4, for the address
    // type. The last case sends 6 bytes of the 10-byte associate reply.
    const Case cases[] = {
        {"bad version", false, {{3, {4, 0}}}, "NET_OpenSocks: bad response\n"},
        {"short method reply", false, {{3, {5}, true}}, "NET_OpenSocks: bad response\n"},
        {"method refused", false, {{3, {5, 0xff}}}, "NET_OpenSocks: request denied\n"},
        {"bad auth version", true, {{4, {5, 2}}, {3 + 1 + 1, {2, 0}}}, "NET_OpenSocks: bad response\n"},
        {"auth failed", true, {{4, {5, 2}}, {3 + 1 + 1, {1, 1}}}, "NET_OpenSocks: authentication failed\n"},
        {"associate denied", false, {{3, {5, 0}}, {10, {5, 2, 0, 1, 0, 0, 0, 0, 0, 0}}},
         "NET_OpenSocks: request denied: 2\n"},
        {"relay not ipv4", false, {{3, {5, 0}}, {10, {5, 0, 0, 4, 0, 0, 0, 0, 0, 0}}},
         "NET_OpenSocks: relay address is not IPV4: 4\n"},
        {"associate bad version", false, {{3, {5, 0}}, {10, {1, 0}, true}}, "NET_OpenSocks: bad response\n"},
        {"associate cut short", false, {{3, {5, 0}}, {10, {5, 0, 0, 1, 127, 0}, true}},
         "NET_OpenSocks: bad response\n"},
    };
    for (const Case &c : cases) {
        // Closes the sockets of the previous case, so that each case opens them anew and does its
        // own handshake.
        Sock_Shutdown();
        Cvar_SetForced("net_socksUsername", c.credentials ? "u" : "");
        Cvar_SetForced("net_socksPassword", c.credentials ? "p" : "");
        FakeSocksProxy proxy(c.steps);
        std::string text = Open(proxy);
        EXPECT_THAT(text, testing::HasSubstr(c.message)) << c.what;
        EXPECT_FALSE(Sock_RelayActive()) << c.what;
        EXPECT_TRUE(Sock_HasIpSocket()) << c.what;  // UDP then goes out directly
    }
}

TEST_F(SocksTest, SilentProxyTimesOut) {
    // Shortened so that the test waits 200 ms and not the default time; TearDown sets the default
    // again.
    Sock_SetSocksTimeout(200);
    FakeSocksProxy proxy({{3, {}, false, true}});
    std::string text = Open(proxy);
    EXPECT_THAT(text, testing::HasSubstr("NET_OpenSocks: recv: WSAETIMEDOUT\n"));
    EXPECT_FALSE(Sock_RelayActive());
}

TEST_F(SocksTest, NoProxyListening) {
    // Nothing listens on this port, so the connection is refused at once and no timeout is
    // involved. Open is not used, as it needs a proxy.
    int closedPort = net_test::FreePortRun(1);
    Cvar_SetForced("net_socksPort", std::to_string(closedPort).c_str());
    PrintCapture capture;
    Sock_Configure(true);
    EXPECT_THAT(capture.Take(), testing::HasSubstr("NET_OpenSocks: connect: WSAECONNREFUSED\n"));
    EXPECT_FALSE(Sock_RelayActive());
}

TEST_F(SocksTest, UnresolvableProxyName) {
    Cvar_SetForced("net_socksServer", "no-such-proxy.invalid");
    PrintCapture capture;
    Sock_Configure(true);
    // The text is checked up to the colon, which leaves open which error name the lookup reports.
    EXPECT_THAT(capture.Take(), testing::HasSubstr("WARNING: NET_OpenSocks: gethostbyname: "));
    EXPECT_FALSE(Sock_RelayActive());
}

TEST_F(SocksTest, CredentialsLongerThan255AreRefusedUnsent) {
    // The protocol sends each length in one byte. 300 would be cut to 300 - 256 = 44, and the
    // proxy would read the rest of the name as the password field.
    Cvar_SetForced("net_socksUsername", std::string(300, 'u').c_str());
    Cvar_SetForced("net_socksPassword", "pw");
    FakeSocksProxy proxy({{4, {5, 2}}, {5, {1, 0}}});
    std::string text = Open(proxy);
    EXPECT_THAT(text, testing::HasSubstr("NET_OpenSocks: user name or password longer than 255"));
    EXPECT_FALSE(Sock_RelayActive());
    EXPECT_EQ(proxy.received(), (Bytes{5, 2, 0, 2}));  // only the greeting went out
}

}  // namespace
