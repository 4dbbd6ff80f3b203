// Server browser and update server: what the scans, master requests and pings send, how master
// lists, info answers and messages of the day are taken, and the replies that are refused.
#include "tests/client/client_fixture.h"

#include "core/console/cvar.h"
#include "core/wire/seam_sys_net.h"
#include "core/text/info_string.h"

#include <arpa/inet.h>

#include <cstring>

namespace client_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Sent {
    NetAddress to;
    std::string text;  // out-of-band text without the marker and trailing zeros
};
// Kept outside the fixture because Capture is a plain function with no fixture to write to; SetUp
// clears it so that no test sees another's packets.
std::vector<Sent> sent;

// Stands in for the network send, so the tests read what would have gone out. A packet without the
// marker is kept whole.
void Capture(int length, const void *data, NetAddress to) {
    const char *bytes = static_cast<const char *>(data);
    std::string text(bytes, length);
    if (text.rfind("\xff\xff\xff\xff", 0) == 0)
        text = text.substr(4);
    // Trailing zeros are dropped so that the exact text comparisons hold whether or not a
    // terminator was sent.
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    sent.push_back({to, text});
}

// Takes the port in host order and stores it in network order, as the addresses compared with it
// hold it.
NetAddress Ip(const char *text, int port) {
    NetAddress a{};
    NET_ParseNumericAddress(text, &a);
    a.port = htons(static_cast<uint16_t>(port));
    return a;
}

class BrowserTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Set after the base SetUp, so that nothing done there can replace the hook.
        sysNetSeam.SendPacket = Capture;
        sent.clear();
    }
    // Hands the client one out-of-band packet of raw bytes from an address.
    void Deliver(const NetAddress &from, const std::string &text) {
        // Built as a std::string because the address records contain zero bytes, which a C string
        // would end at. The packet must fit in MAX_MSGLEN, as the copy below has no check; the
        // largest one here, with 300 records, is 2122 bytes.
        std::string packet = "\xff\xff\xff\xff" + text;
        static byte buffer[MAX_MSGLEN];
        std::memcpy(buffer, packet.data(), packet.size());
        BitMessage msg;
        MSG_Setup(&msg, buffer, sizeof(buffer));
        // The bytes were copied in directly rather than written through the message, so its length
        // has to be set by hand.
        msg.curSize = static_cast<int>(packet.size());
        CL_HandlePacket(&from, &msg);
    }
    static std::string Records(int count, int firstPort = 1000) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            int port = firstPort + i;
            out += '\\';
            out += std::string{'\x0a', '\x00', static_cast<char>(i >> 8), static_cast<char>(i & 0xff)};
            out += static_cast<char>(port >> 8);
            out += static_cast<char>(port & 0xff);
        }
        return out;
    }
    // The default protocol 1 is the one the client accepts; the tests pass 2 to have an answer
    // refused.
    std::string Info(int protocol = 1) {
        return "infoResponse\n\\protocol\\" + std::to_string(protocol) + "\\hostname\\box";
    }
};

TEST_F(BrowserTest, LocalScanBroadcastsTwiceOnFourPorts) {
    Run("localservers");
    EXPECT_EQ(Printed(), "Scanning for servers on the local network...\n");
    // Two rounds of four ports, each sent over both IP and IPX, make 16 packets.
    ASSERT_EQ(sent.size(), 16u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].text, "getinfo xxx");
        EXPECT_EQ(sent[i].to.type, i % 2 ? ADDR_BROADCAST_IPX : ADDR_BROADCAST);
        // Two packets share a port and the ports repeat after eight packets: packet 7 gives 7 / 2
        // % 4 = 3, port 27963, and packet 9 gives 4 % 4 = 0, port 27960 again.
        EXPECT_EQ(ntohs(sent[i].to.port), 27960 + static_cast<int>(i / 2 % 4));
    }
}

TEST_F(BrowserTest, GlobalServersAsksTheChosenMaster) {
    Run("globalservers 0");
    EXPECT_EQ(Printed(), "usage: globalservers <master# 0-1> <protocol> [keywords]\n");
    // Without a host name nothing is resolved or sent.
    Run("globalservers 0 1");
    EXPECT_EQ(Printed(), "Requesting servers from the master...\n");
    // -1 means that a request was made and no list has been taken yet; it is set even though no
    // master could be asked.
    EXPECT_EQ(cls.numGlobalServers, -1);
    EXPECT_TRUE(sent.empty());

    // The port given here is not used: the cases below expect 27950 for both masters.
    Cvar_SetForced("sv_master1", "10.1.1.1:5000");
    Cvar_SetForced("sv_master2", "10.2.2.2");
    struct Case {
        const char *line;
        const char *ip;
        const char *text;
    } cases[] = {
        {"globalservers 0 1", "10.1.1.1", "getservers 1"},
        {"globalservers 1 7 full empty", "10.2.2.2", "getservers 7 full empty"},
        {"globalservers 5 1 ctf", "10.1.1.1", "getservers 1 ctf"},
    };
    // A master number out of range, such as 5, falls back to the first master, and keywords follow
    // the protocol unchanged.
    for (const Case &c : cases) {
        sent.clear();
        Run(c.line);
        ASSERT_EQ(sent.size(), 1u) << c.line;
        EXPECT_TRUE(NET_CompareAdr(sent[0].to, Ip(c.ip, 27950))) << c.line;
        EXPECT_EQ(sent[0].text, c.text);
    }
}

TEST_F(BrowserTest, MasterListsAreTakenFromTheMasterAsked) {
    Cvar_SetForced("sv_master1", "10.1.1.1");
    Cvar_SetForced("developer", "1");
    NetAddress master = Ip("10.1.1.1", 27950);
    // Before any request, and from another IP, a list changes nothing.
    Deliver(master, "getserversResponse" + Records(3) + "\\EOT");
    Run("globalservers 0 1");
    Deliver(Ip("10.9.9.9", 27950), "getserversResponse" + Records(3) + "\\EOT");
    // The request set the count to -1, and the list from the other IP left it there.
    EXPECT_EQ(cls.numGlobalServers, -1);
    Printed();

    // Only the IP has to match that of the master asked; a reply from port 4444 is taken.
    Deliver(Ip("10.1.1.1", 4444), "getserversResponse" + Records(3) + "\\EOT");
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("CL_ServersResponsePacket\n"));
    EXPECT_THAT(out, HasSubstr("server: 2 ip: 10.0.0.2:1002\n"));
    EXPECT_THAT(out, HasSubstr("3 servers parsed\n"));
    ASSERT_EQ(cls.numGlobalServers, 3);
    EXPECT_TRUE(NET_CompareAdr(cls.globalServers[1], Ip("10.0.0.1", 1001)));

    // One packet yields at most 256 addresses, and parsing stops at the first malformed record
    // while keeping those before it. The explicit lengths 4 and 11 keep the zero bytes that a
    // plain literal would be cut at.
    struct Case {
        std::string what, body;
        int parsed;
    } cases[] = {
        {"300 records", Records(300), 256},
        {"the end of the packet", Records(4), 4},
        {"a record cut short", Records(4) + std::string("\\\x0a\x00\x00", 4), 4},
        {"a record not followed by a backslash", Records(2) + "xx" + Records(2), 2},
        {"printable first address byte", std::string("\\\x7f\x00\x00\x01\x6d\x38\\EOT", 11), 1},
    };
    for (const Case &c : cases) {
        // Puts the count back to its state after a new request, so that it shows this packet's
        // records alone.
        cls.numGlobalServers = -1;
        Deliver(master, "getserversResponse" + c.body);
        EXPECT_THAT(Printed(), HasSubstr(std::to_string(c.parsed) + " servers parsed\n")) << c.what;
        EXPECT_EQ(cls.numGlobalServers, c.parsed) << c.what;
    }
    // Later replies append until 2048 addresses are kept.
    cls.numGlobalServers = -1;
    // Eight replies of 256 fill the table to exactly 2048; the ninth must add nothing.
    for (int i = 0; i < 9; ++i)
        Deliver(master, "getserversResponse" + Records(256));
    EXPECT_EQ(cls.numGlobalServers, 2048);
}

TEST_F(BrowserTest, InfoAnswersFillPingSlotsThenTheLocalTable) {
    NetAddress a = Ip("10.0.0.5", 27960), b = Ip("10.0.0.6", 27961);
    Cvar_SetForced("developer", "1");
    Deliver(a, Info(2));
    EXPECT_THAT(Printed(), HasSubstr("Different protocol info packet: \\protocol\\2\\hostname\\box\n"));
    EXPECT_EQ(cls.numLocalServers, 0);

    Run("ping 10.0.0.5:27960");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "getinfo xxx");
    // The clock is moved by hand; a step of 40 ms is expected to print as 41 ms.
    cls.realTime += 40;
    Deliver(a, Info());
    EXPECT_THAT(Printed(), HasSubstr("ping time 41ms from 10.0.0.5:27960\n"));
    // The waiting ping slot took the answer, so the server does not enter the local table as well.
    EXPECT_EQ(cls.numLocalServers, 0);
    // The answer held no "nettype"; the client adds it when it fills the slot.
    EXPECT_STREQ(Info_ValueForKey(cls.pings[0].info, "nettype"), "udp");
    EXPECT_STREQ(Info_ValueForKey(cls.pings[0].info, "hostname"), "box");

    // Answered slots no longer catch answers: they list the server, once.
    Deliver(a, Info() + "\nsome text\n");
    Deliver(a, Info());
    Deliver(b, Info());
    // Two answers from the first address make one entry and the second address makes another.
    EXPECT_EQ(cls.numLocalServers, 2);
    EXPECT_THAT(Printed(), HasSubstr("10.0.0.5:27960: some text\n"));

    // Long answers are kept within the slot's 1024 characters, "nettype" included.
    Run("ping 10.0.0.7");
    Deliver(Ip("10.0.0.7", 27960), Info() + "\\pad\\" + std::string(1100, 'p'));
    // Slot 0 still holds its quick answer, so this ping went to slot 1.
    EXPECT_LT(std::strlen(cls.pings[1].info), sizeof(cls.pings[1].info));

    // Starts at 2 because two servers are already listed; a different port each time makes every
    // answer a new entry, up to a full table.
    for (int i = 2; i < MAX_LOCAL_SERVERS; ++i)
        Deliver(Ip("10.1.0.1", 2000 + i), Info());
    Printed();
    Deliver(Ip("10.2.0.1", 1), Info());
    EXPECT_THAT(Printed(), HasSubstr("MAX_LOCAL_SERVERS hit, dropping infoResponse\n"));
    EXPECT_EQ(cls.numLocalServers, MAX_LOCAL_SERVERS);
}

TEST_F(BrowserTest, PingSlotsAreReusedAfterHalfASecond) {
    Run("ping");
    EXPECT_EQ(Printed(), "usage: ping [server]\n");
    Run("ping not-an-address");
    EXPECT_TRUE(sent.empty());

    cls.realTime = 1000;
    Run("ping 10.0.0.5");
    Run("ping 10.0.0.5");  // within 500 ms: a new slot
    EXPECT_EQ(ntohs(cls.pings[1].address.port), 27960);
    // Port 0 marks a free slot, so exactly two slots are in use here.
    EXPECT_EQ(cls.pings[2].address.port, 0);
    cls.realTime = 1500;  // the first has waited 500 ms without an answer
    // Both pings started at 1000 and qualify at exactly 500 ms; the lower slot wins. The call also
    // clears the port of the slot it returns.
    EXPECT_EQ(CL_GetFreePing(), &cls.pings[0]);
    EXPECT_EQ(cls.pings[0].address.port, 0);

    // An answer that took 500 ms frees its slot; a quicker one keeps it.
    for (int i = 0; i < MAX_PINGREQUESTS; ++i) {
        // Fills the whole table with recent, quickly answered pings, so that no slot is free until
        // one is changed below.
        cls.pings[i].address = Ip("10.0.0.9", 27960 + i);
        cls.pings[i].startTime = 1400 + i;
        cls.pings[i].answerTime = 10;
    }
    cls.pings[5].answerTime = 500;
    EXPECT_EQ(CL_GetFreePing(), &cls.pings[5]);
    // The call above freed slot 5, so it is filled again; otherwise it would be chosen before the
    // oldest slot.
    cls.pings[5].address = Ip("10.0.0.9", 1);
    cls.pings[5].answerTime = 10;
    // None qualifies: the oldest start time.
    cls.pings[9].startTime = 1200;
    // Slot 9 is only 300 ms old, but the others started at 1400 or later.
    EXPECT_EQ(CL_GetFreePing(), &cls.pings[9]);
}

TEST_F(BrowserTest, MessageOfTheDayNeedsTheUpdateServerAndItsChallenge) {
    // Without a host name a connect asks nothing.
    Run("connect 10.0.0.1");
    // The connect may send packets of its own, so only the message request is ruled out.
    for (const Sent &s : sent)
        EXPECT_THAT(s.text, Not(HasSubstr("getmotd")));
    Printed();

    Cvar_SetForced("cl_motdServer", "10.5.5.5");
    sent.clear();
    Run("connect 10.0.0.1");
    std::string out = Printed();
    EXPECT_THAT(out, HasSubstr("Resolving 10.5.5.5\n10.5.5.5 resolved to 10.5.5.5:27951\n"));
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(NET_CompareAdr(sent[0].to, Ip("10.5.5.5", 27951)));
    // Has to stop the test on failure, because the substr below relies on this nine-character
    // prefix.
    ASSERT_EQ(sent[0].text.rfind("getmotd \"", 0), 0u);
    // Removes the nine characters of the prefix and the last two of the packet, leaving the bare
    // info string.
    std::string info = sent[0].text.substr(9, sent[0].text.size() - 11);
    std::string challenge = Info_ValueForKey(info.c_str(), "challenge");
    EXPECT_FALSE(challenge.empty());
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "renderer"), cls.driverInfo.rendererString);

    NetAddress update = Ip("10.5.5.5", 27951);
    // Unlike a master's list, a message must match in port as well as IP: the right challenge does
    // not help from another address or from port 27952.
    Deliver(Ip("10.5.5.6", 27951), "motd \"\\challenge\\" + challenge + "\\motd\\spoofed\"");
    Deliver(Ip("10.5.5.5", 27952), "motd \"\\challenge\\" + challenge + "\\motd\\spoofed\"");
    // One digit added to the challenge must be refused, so matching its beginning is not enough.
    Deliver(update, "motd \"\\challenge\\" + challenge + "1\\motd\\stale\"");
    EXPECT_STREQ(Cvar_StringValue("cl_updateInfoString"), "");
    Deliver(update, "motd \"\\challenge\\" + challenge + "\\motd\\hello\"");
    // The whole info string is stored, challenge included, not only the message text.
    EXPECT_STREQ(Cvar_StringValue("cl_updateInfoString"), ("\\challenge\\" + challenge + "\\motd\\hello").c_str());

    // A new request draws a new challenge: the old one is stale.
    Run("connect 10.0.0.1");
    Deliver(update, "motd \"\\challenge\\" + challenge + "\\motd\\late\"");
    EXPECT_THAT(Cvar_StringValue("cl_updateInfoString"), HasSubstr("hello"));

    // A longer info text is kept within its 1024 characters.
    Run("connect 10.0.0.1");
    // Read from the latest packet, because the list still holds the requests of the earlier
    // connects, whose challenges are stale.
    challenge = Info_ValueForKey(sent.back().text.substr(9).c_str(), "challenge");
    std::string longMotd = "\\challenge\\" + challenge + "\\motd\\" + std::string(1500, 'x');
    Deliver(update, "motd \"" + longMotd + "\"");
    // The 1500 characters exceed the buffer; a length below its size shows that the kept text is
    // cut and still terminated.
    EXPECT_LT(std::strlen(cls.updateInfo), sizeof(cls.updateInfo));

    // Turns the request off although a server name is still set.
    Cvar_SetForced("cl_motd", "0");
    sent.clear();
    Run("connect 10.0.0.1");
    for (const Sent &s : sent)
        EXPECT_THAT(s.text, Not(HasSubstr("getmotd")));
}

}  // namespace
}  // namespace client_test
