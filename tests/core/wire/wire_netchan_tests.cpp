// [NetChannel] Sequencing, fragments, reassembly, drops, duplicates and the scramble, over a
// captured packet list and over the loopback queues.
#include "core/console/cvar.h"
#include "core/wire/netchan.h"
#include "core/wire/seam_sys_net.h"
#include "core/wire/wire_testing.h"
#include "wire_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Packet = std::vector<byte>;
// Every packet sent during a NetchanTest case lands here, in order, instead of going to the
// network. The fixture's send hook captures nothing, so it reaches this list as a file-level
// variable. Tests send on one channel, then pick packets from the list to deliver, repeat, reorder
// or leave out; those that send more than once often clear it in between so that index 0 is the
// newest message.
std::vector<Packet> captured;

NetAddress RemoteIp() {
    NetAddress a{};
    a.type = ADDR_IP;
    a.ip[0] = 127;
    a.ip[3] = 1;
    // The port is held in network byte order: on a little-endian machine 0x3412 prints as 0x1234,
    // the 4660 in the expected texts.
    a.port = 0x3412;
    return a;
}

// The same length and seed give the same bytes on every run, so a mismatch can be repeated.
std::vector<byte> Pattern(int length, unsigned seed) {
    std::vector<byte> v(length);
    std::mt19937 rng(seed);
    for (byte &b : v)
        b = static_cast<byte>(rng());
    return v;
}

class NetchanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seam is a global shared with other suites; TearDown puts this copy back.
        saved = sysNetSeam;
        captured.clear();
        sysNetSeam.SendPacket = [](int length, const void *data, NetAddress) {
            const byte *b = static_cast<const byte *>(data);
            captured.emplace_back(b, b + length);
        };
        Netchan_Startup(0x12345);
        Cvar_Set2("showpackets", "0", true);
        Cvar_Set2("showdrop", "0", true);
        client = std::make_unique<NetChannel>();
        server = std::make_unique<NetChannel>();
        Netchan_Open(client.get(), SIDE_CLIENT, RemoteIp(), 77);
        Netchan_Open(server.get(), SIDE_SERVER, RemoteIp(), 77);
        MSG_Setup(&msg, buffer, sizeof(buffer));
    }
    void TearDown() override {
        sysNetSeam = saved;
        Cvar_Set2("showpackets", "0", true);
        Cvar_Set2("showdrop", "0", true);
    }
    // Hands one captured packet to the server end.
    bool Deliver(const Packet &p) {
        // The receiver works in the message's own buffer, so it gets a copy. The captured packet
        // stays as sent and can be delivered a second time.
        std::memcpy(buffer, p.data(), p.size());
        msg.curSize = static_cast<int>(p.size());
        return Netchan_Receive(server.get(), &msg);
    }
    // Valid after an accepted receive, when readCount stands at the first payload byte, past the
    // header, and curSize at the end of the payload.
    std::vector<byte> Body() const {
        return std::vector<byte>(buffer + msg.readCount, buffer + msg.curSize);
    }

    SysNetSeam saved;
    std::unique_ptr<NetChannel> client, server;
    // Sized for the largest reassembled message and not for one packet, because a completed
    // message is handed back in this same buffer.
    byte buffer[MAX_MSGLEN + 16];
    BitMessage msg;
};

TEST_F(NetchanTest, PacketSizesAndFragmentLayout) {
    struct Case { int length; std::vector<int> pieces; };
    // An empty list means that the pieces are worked out in the loop. A message of exactly 1300 or
    // 2600 bytes ends with an empty piece, because a full piece tells the receiver that more
    // follow.
    const Case cases[] = {
        {1, {}}, {1299, {}}, {1300, {1300, 0}}, {2700, {1300, 1300, 100}},
        {2600, {1300, 1300, 0}}, {MAX_MSGLEN, {}},
    };
    for (const Case &c : cases) {
        captured.clear();
        std::vector<byte> data = Pattern(c.length, c.length);
        // Taken before the send: the fragments of one message share this number, and nextToSend
        // moves by one per message, not per packet.
        int sequence = client->nextToSend;
        Netchan_Send(client.get(), c.length, data.data());
        EXPECT_EQ(client->nextToSend, sequence + 1) << c.length;
        if (c.length < NET_FRAGMENT_BYTES) {
            ASSERT_EQ(captured.size(), 1u);
            // Four bytes of sequence and two of kport come before the body.
            EXPECT_EQ(captured[0].size(), static_cast<size_t>(c.length + 6));  // client side
            continue;
        }
        // For 49152 bytes this is 37 full pieces and one more, 38 packets in all.
        size_t expected = c.pieces.empty() ? (c.length / 1300 + 1) : c.pieces.size();
        ASSERT_EQ(captured.size(), expected) << c.length;
        for (size_t i = 0; i < captured.size(); i++) {
            const Packet &p = captured[i];
            uint32_t seq;
            std::memcpy(&seq, p.data(), 4);
            EXPECT_EQ(seq, static_cast<uint32_t>(sequence) | FRAGMENT_BIT);
            int piece = c.pieces.empty() ? (i + 1 < captured.size() ? 1300 : c.length % 1300)
                                         : c.pieces[i];
            // The fragment header is 12 bytes: sequence 4, kport 2, start 4 and length 2.
            EXPECT_EQ(p.size(), static_cast<size_t>(12 + piece)) << c.length << " piece " << i;
        }
    }
}

TEST_F(NetchanTest, ServerSidePacketsCarryNoKport) {
    std::vector<byte> data = Pattern(1299, 3);
    Netchan_Send(server.get(), 1299, data.data());
    ASSERT_EQ(captured.size(), 1u);
    // 1299 bytes of body and the four-byte sequence, without the two kport bytes of the client
    // side.
    EXPECT_EQ(captured[0].size(), 1303u);
}

TEST_F(NetchanTest, HeaderStaysPlainAndTheBodyIsScrambled) {
    std::vector<byte> data(200, 0);
    Netchan_Send(client.get(), 200, data.data());
    ASSERT_EQ(captured.size(), 1u);
    const Packet &p = captured[0];
    EXPECT_EQ(p[0], 1);  // sequence 1, little-endian
    EXPECT_EQ(p[1] | p[2] | p[3], 0);
    int kport = Cvar_Lookup("net_kport")->integer;
    // The header has 16 bits for kport, low byte first, so the cvar is masked before the
    // comparison.
    EXPECT_EQ(p[4] | (p[5] << 8), kport & 0xffff);
    int zeros = 0;
    for (size_t i = 6; i < p.size(); i++)
        zeros += p[i] == 0;
    // Evenly spread bytes would leave about 200 / 256, less than one zero, so 20 is a wide margin.
    EXPECT_LT(zeros, 20);  // the zero body does not travel as zeros
}

TEST_F(NetchanTest, ScrambleIsInvertibleForEveryLength) {
    // Steps through 0 to 20 one at a time, where the plain limit and the short tails lie, then by
    // 37.
    for (int length = 0; length <= MAX_PACKETLEN; length += (length < 20 ? 1 : 37)) {
        std::vector<byte> p = Pattern(length, length + 1);
        std::vector<byte> copy = p;
        Netchan_Scramble(p.data(), length);
        if (length <= NETCHAN_PLAIN_BYTES)
            EXPECT_EQ(p, copy) << length;  // short packets travel as they are
        else
            EXPECT_EQ(std::memcmp(p.data(), copy.data(), 6), 0);
        // Undoing works because the seed comes from the length and the first header word, neither
        // of which the scramble changes.
        Netchan_Unscramble(p.data(), length);
        EXPECT_EQ(p, copy) << length;
    }
}

// The bytes on the wire, written out from the scramble's rules: a xorshift32 stream seeded from
// the first header word, the length and a salt; the body XORed with it a word at a time (the
// tail from the low bytes of one more word), then shuffled by a Fisher-Yates pass from the end
// with partners drawn from a second stream. Peers of other builds read exactly these bytes.
TEST_F(NetchanTest, ScrambledBytesFollowTheXorAndShuffleRules) {
    auto stream = [](const std::vector<byte> &packet, uint32_t salt) {
        uint32_t word;
        std::memcpy(&word, packet.data(), 4);
        uint32_t state = word * 0x9E3779B1u ^ static_cast<uint32_t>(packet.size()) * 0x85EBCA77u ^ salt;
        // A xorshift state of zero would stay zero for ever, so another constant takes its place.
        return state ? state : 0x6D2B79F5u;
    };
    auto next = [](uint32_t &state) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Lengths 7 to 13 give bodies of one to seven bytes, which covers each tail size with and
    // without a whole word before it.
    for (int length : {7, 8, 9, 10, 11, 12, 13, 64, 301, 1300, MAX_PACKETLEN}) {
        std::vector<byte> expected = Pattern(length, 3 * length + 1);
        std::vector<byte> p = expected;
        uint32_t x = stream(expected, 0x5bd1e995u);
        size_t i = 6;
        // At length 13 the body has seven bytes: one whole word here and three tail bytes in the
        // next loop.
        for (; i + 4 <= expected.size(); i += 4) {
            uint32_t k = next(x);
            for (int b = 0; b < 4; b++)
                expected[i + b] ^= static_cast<byte>(k >> (8 * b));
        }
        for (uint32_t k = i < expected.size() ? next(x) : 0; i < expected.size(); i++, k >>= 8)
            expected[i] ^= static_cast<byte>(k);
        // The header is still plain at this point, so the second stream starts from the same word
        // and length and differs by its salt.
        uint32_t s = stream(expected, 0xc2b2ae35u);
        byte *body = expected.data() + 6;
        // The body's last index is length - 7. Multiplying a 32-bit draw by j + 1 and keeping the
        // high word gives a partner from 0 to j: with j = 3, a draw of 0x80000000 gives 2.
        for (int j = length - 7; j > 0; j--)
            std::swap(body[j], body[(static_cast<uint64_t>(next(s)) * static_cast<uint64_t>(j + 1)) >> 32]);
        Netchan_Scramble(p.data(), length);
        EXPECT_EQ(p, expected) << length;
    }
}

TEST_F(NetchanTest, MessagesOfEverySizeArriveWhole) {
    for (int length : {1, 1299, 1300, 2700, MAX_MSGLEN}) {
        captured.clear();
        std::vector<byte> data = Pattern(length, length * 7);
        Netchan_Send(client.get(), length, data.data());
        int accepted = 0;
        for (size_t i = 0; i < captured.size(); i++) {
            bool ok = Deliver(captured[i]);
            accepted += ok;
            // A fragment that does not finish the message returns false, so success is expected at
            // the last packet and nowhere earlier.
            EXPECT_EQ(ok, i + 1 == captured.size()) << length << " packet " << i;
        }
        ASSERT_EQ(accepted, 1) << length;
        EXPECT_EQ(Body(), data) << length;
        EXPECT_EQ(server->droppedCount, 0);
        EXPECT_EQ(server->lastReceived, client->nextToSend - 1);
    }
}

TEST_F(NetchanTest, DuplicatesAndOldSequencesAreIgnoredDropsCounted) {
    std::vector<Packet> packets;
    for (int i = 0; i < 7; i++) {
        byte b = static_cast<byte>(i);
        Netchan_Send(client.get(), 1, &b);
    }
    packets = captured;  // sequences 1..7
    // A fresh channel has lastReceived 0, so sequence 5 means 5 - 0 - 1 = 4 missing packets; 7
    // after 5 means one.
    EXPECT_TRUE(Deliver(packets[4]));  // 5
    EXPECT_EQ(server->droppedCount, 4);
    EXPECT_TRUE(Deliver(packets[6]));  // 7 after 5
    EXPECT_EQ(server->droppedCount, 1);

    Cvar_Set2("showdrop", "1", true);
    wire_test::PrintCapture capture;
    // A sequence not above lastReceived is refused, whether it is a repeat or a late arrival.
    EXPECT_FALSE(Deliver(packets[6]));  // 7 again
    EXPECT_FALSE(Deliver(packets[5]));  // 6, too late
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:Out of order packet 7 at 7\n"
                              "127.0.0.1:4660:Out of order packet 6 at 7\n");
}

TEST_F(NetchanTest, DropReportsNeedShowdrop) {
    for (int i = 0; i < 3; i++) {
        byte b = 0;
        Netchan_Send(client.get(), 1, &b);
    }
    wire_test::PrintCapture capture;
    EXPECT_TRUE(Deliver(captured[0]));
    Cvar_Set2("showdrop", "1", true);
    // Sequence 3 after 1 leaves one packet missing, and it is reported now that showdrop is on.
    EXPECT_TRUE(Deliver(captured[2]));
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:Dropped 1 packets at 3\n");
}

TEST_F(NetchanTest, AMessageMissingAFragmentIsLost) {
    std::vector<byte> data = Pattern(2700, 1);
    Netchan_Send(client.get(), 2700, data.data());
    ASSERT_EQ(captured.size(), 3u);
    Cvar_Set2("showdrop", "1", true);
    wire_test::PrintCapture capture;
    EXPECT_FALSE(Deliver(captured[0]));
    // The piece says it starts at 2600 while 1300 bytes have been gathered, so it cannot be joined
    // on.
    EXPECT_FALSE(Deliver(captured[2]));  // 2600 arrives, 1300 was lost
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:Dropped a message fragment\n");

    captured.clear();
    byte one = 1;
    Netchan_Send(client.get(), 1, &one);
    // The lost message does not block the channel: the next sequence is accepted.
    EXPECT_TRUE(Deliver(captured[0]));
    EXPECT_EQ(server->lastReceived, 2);
}

TEST_F(NetchanTest, WholePacketAfterAReassembledOneHasNoDrops) {
    std::vector<byte> data = Pattern(1500, 2);
    Netchan_Send(client.get(), 1500, data.data());
    for (const Packet &p : captured)
        Deliver(p);
    // The sequence counts as received once its last piece is in, so sequence 2 follows it with 2 -
    // 1 - 1 = 0 drops.
    EXPECT_EQ(server->lastReceived, 1);
    captured.clear();
    Netchan_Send(client.get(), 10, data.data());
    EXPECT_TRUE(Deliver(captured[0]));
    EXPECT_EQ(server->droppedCount, 0);
}

// Builds a fragment as a client would, for lengths the sender never makes.
Packet MakeFragment(int sequence, int start, int length, int bodyBytes) {
    // The declared length and the real number of body bytes are separate parameters, so a header
    // can claim more or less than the packet holds.
    byte raw[MAX_PACKETLEN];
    BitMessage m;
    MSG_Setup(&m, raw, sizeof(raw));
    MSG_WriteInt32(&m, static_cast<int>(static_cast<uint32_t>(sequence) | FRAGMENT_BIT));
    MSG_WriteInt16(&m, 77);
    MSG_WriteInt32(&m, start);
    MSG_WriteInt16(&m, length);
    std::vector<byte> body(bodyBytes, 0x33);
    MSG_WriteBytes(&m, body.data(), bodyBytes);
    // Scrambling comes last, over the finished packet, because the receiver undoes it with the
    // packet's full length as part of the seed.
    Netchan_Scramble(raw, m.curSize);
    return Packet(raw, raw + m.curSize);
}

TEST_F(NetchanTest, IllegalFragmentLengthsAreRefused) {
    Cvar_Set2("showdrop", "1", true);
    wire_test::PrintCapture capture;
    EXPECT_FALSE(Deliver(MakeFragment(1, 0, -5, 10)));
    EXPECT_FALSE(Deliver(MakeFragment(1, 0, 500, 10)));  // runs past the packet
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:illegal fragment length\n"
                              "127.0.0.1:4660:illegal fragment length\n");
    // Pieces that would pass 49152 bytes.
    for (int i = 0; i < MAX_MSGLEN / 1300; i++)
        ASSERT_FALSE(Deliver(MakeFragment(3, i * 1300, 1300, 1300)));
    // The 37 pieces before this one hold 48100 bytes; another 1300 would make 49400.
    EXPECT_FALSE(Deliver(MakeFragment(3, (MAX_MSGLEN / 1300) * 1300, 1300, 1300)));
    EXPECT_THAT(capture.Take(), testing::HasSubstr("illegal fragment length"));
}

TEST_F(NetchanTest, TheLargestMessageIsAcceptedAndOneByteMoreIsRefused) {
    // 49152 bytes: 37 pieces of 1300 and a last one of 1052.
    std::vector<byte> data = Pattern(MAX_MSGLEN, 9);
    Netchan_Send(client.get(), MAX_MSGLEN, data.data());
    ASSERT_EQ(captured.size(), 38u);
    bool accepted = false;
    for (const Packet &p : captured)
        accepted = Deliver(p);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(Body(), data);

    // One byte more, in pieces the sender would never make: refused at the last piece.
    Cvar_Set2("showdrop", "1", true);
    wire_test::PrintCapture capture;
    const int whole = MAX_MSGLEN / NET_FRAGMENT_BYTES;
    for (int i = 0; i < whole; i++)
        ASSERT_FALSE(Deliver(MakeFragment(2, i * NET_FRAGMENT_BYTES, NET_FRAGMENT_BYTES, NET_FRAGMENT_BYTES)));
    // 49153 - 48100 = 1053 bytes, one more than the last piece of the largest legal message.
    int rest = MAX_MSGLEN + 1 - whole * NET_FRAGMENT_BYTES;
    EXPECT_FALSE(Deliver(MakeFragment(2, whole * NET_FRAGMENT_BYTES, rest, rest)));
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:illegal fragment length\n");
    // Sequence 2 was never completed, so the channel still stands at the message accepted before.
    EXPECT_EQ(server->lastReceived, 1);
}

TEST_F(NetchanTest, APieceLongerThanAFragmentEndsTheMessage) {
    // Only a piece of exactly 1300 bytes says that more follow; a longer one (which fits a
    // packet) is the last piece like any shorter one.
    ASSERT_FALSE(Deliver(MakeFragment(2, 0, NET_FRAGMENT_BYTES, NET_FRAGMENT_BYTES)));
    // 1301 differs from the full piece size, so the message is complete at 1300 + 1301 = 2601
    // bytes.
    ASSERT_TRUE(Deliver(MakeFragment(2, NET_FRAGMENT_BYTES, NET_FRAGMENT_BYTES + 1, NET_FRAGMENT_BYTES + 1)));
    EXPECT_EQ(Body().size(), size_t(2 * NET_FRAGMENT_BYTES + 1));
    EXPECT_EQ(server->lastReceived, 2);
}

TEST_F(NetchanTest, ShortAndOversizeReceivedPacketsAreDroppedQuietly) {
    // The counter is global and other tests may have raised it, so the change is compared and not
    // the value.
    int before = netchanOversizeDropped;
    Packet big(MAX_PACKETLEN + 1, 0);
    EXPECT_FALSE(Deliver(big));  // no drop error: anyone may send a long datagram
    EXPECT_EQ(netchanOversizeDropped, before + 1);
    Packet tiny = {1, 0, 0};  // shorter than its own header
    EXPECT_FALSE(Deliver(tiny));
    EXPECT_EQ(server->lastReceived, 0);
}

TEST_F(NetchanTest, ReassembledMessageThatDoesNotFitIsIgnored) {
    std::vector<byte> data = Pattern(2700, 4);
    Netchan_Send(client.get(), 2700, data.data());
    // Room for any single packet, at most 1312 bytes here, but not for the joined 2700.
    byte small[2000];
    BitMessage m;
    MSG_Setup(&m, small, sizeof(small));
    wire_test::PrintCapture capture;
    bool accepted = false;
    for (const Packet &p : captured) {
        std::memcpy(small, p.data(), p.size());
        m.curSize = static_cast<int>(p.size());
        accepted = accepted || Netchan_Receive(server.get(), &m);
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(capture.Take(), "127.0.0.1:4660:fragmentLength 2700 > msg->maxsize\n");
}

TEST_F(NetchanTest, ShowpacketsTraces) {
    Cvar_Set2("showpackets", "1", true);
    wire_test::PrintCapture capture;
    byte b[1300] = {};
    Netchan_Send(client.get(), 10, b);
    Deliver(captured[0]);
    Netchan_Send(client.get(), 1300, b);
    // Sizes include the header: 10 + 6, 1300 + 12, and 12 for the empty closing piece. One packet
    // is delivered, hence one receive line.
    EXPECT_EQ(capture.Take(), "client send   16 : s=1 ack=0\n"
                              "server recv   16 : s=1\n"
                              "client send 1312 : s=2 fragment=0,1300\n"
                              "client send   12 : s=2 fragment=1300,0\n");
}

TEST(NetchanLoopback, ClientAndServerTalkThroughTheQueues) {
    // The queues are global, so packets left by another test would be read before this test's own.
    NET_ClearLoopback();
    Netchan_Startup(0);
    auto client = std::make_unique<NetChannel>();
    auto server = std::make_unique<NetChannel>();
    NetAddress loop{};
    loop.type = ADDR_LOOPBACK;
    Netchan_Open(client.get(), SIDE_CLIENT, loop, 1);
    Netchan_Open(server.get(), SIDE_SERVER, loop, 1);
    static byte buffer[MAX_MSGLEN + 16];
    BitMessage msg;
    MSG_Setup(&msg, buffer, sizeof(buffer));
    NetAddress from;
    for (int length : {1, 1299, 1300, 2700, MAX_MSGLEN}) {
        std::vector<byte> data = Pattern(length, 11);
        Netchan_Send(client.get(), length, data.data());
        int accepted = 0;
        // The whole message is sent before the first read, so the queue has to hold all 38 packets
        // of the largest one. The loop drains it, leaving nothing behind for the next length.
        while (NET_ReadLoopback(SIDE_SERVER, &from, &msg)) {
            if (Netchan_Receive(server.get(), &msg)) {
                accepted++;
                EXPECT_EQ(std::vector<byte>(buffer + msg.readCount, buffer + msg.curSize), data);
            }
        }
        EXPECT_EQ(accepted, 1) << length;
        // And back.
        Netchan_Send(server.get(), length, data.data());
        accepted = 0;
        while (NET_ReadLoopback(SIDE_CLIENT, &from, &msg)) {
            if (Netchan_Receive(client.get(), &msg)) {
                accepted++;
                EXPECT_EQ(std::vector<byte>(buffer + msg.readCount, buffer + msg.curSize), data);
            }
        }
        EXPECT_EQ(accepted, 1) << length;
    }
}

}  // namespace
