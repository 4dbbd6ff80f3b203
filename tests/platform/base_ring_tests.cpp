// [Ring] The clocks, the 256-event ring with its lock and overflow rule, and what Sys_FetchEvent
// pumps into the ring when it runs empty (console lines, one datagram, the quit message).
#include "core/console/console_testing.h"
#include "platform/win32/platform_testing.h"
#include "tests/platform/base_test_helpers.h"

#include "core/wire/net_address.h"
#include "core/wire/seam_sys_net.h"
#include "platform/win32/sys_clock.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using base_test::BaseTest;

// Each test starts with an empty ring and leaves one: BaseTest clears it on both sides of a test.
// The tests post events, take them back with Sys_FetchEvent, and free whatever data came with an
// event they took.
class RingTest : public BaseTest {
protected:
    // BaseTest::TearDown itself resets the event and console seams only, so a GetPacket that a
    // test installed is taken out here, before the next test fetches.
    void TearDown() override {
        SysNetSeam_Reset();
        BaseTest::TearDown();
    }
    // Makes event data the way the ring expects it: a block from the general zone that the ring
    // owns once posted. It is filled but not terminated.
    static void *Block(int size, char fill) {
        void *block = Z_TagMalloc(size, ZONE_GENERAL);
        std::memset(block, fill, size);
        return block;
    }
};

TEST_F(RingTest, ClocksCountMillisecondsAndNeverGoBack) {
    int clock1 = Sys_ClockMsec();
    int timer1 = Sys_SystemTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int clock2 = Sys_ClockMsec();
    int timer2 = Sys_SystemTimer();
    EXPECT_GE(clock1, 0);
    // One millisecond of slack below the 20 slept; the upper bound of two seconds leaves room for
    // a late wake-up.
    EXPECT_GE(clock2 - clock1, 19);
    EXPECT_GE(timer2 - timer1, 19);
    EXPECT_LT(clock2 - clock1, 2000);
}

TEST_F(RingTest, EventsComeOutInOrderWithTimeZeroStampedByTheClock) {
    Sys_QueEvent(1234, SYSEV_KEY, 65, 1, 0, nullptr);
    // Read just before the post with time 0, so the stamp must lie between this value and the
    // clock read at the end.
    int before = Sys_ClockMsec();
    Sys_QueEvent(0, SYSEV_MOUSE, -3, 4, 0, nullptr);
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.type, SYSEV_KEY);
    EXPECT_EQ(ev.time, 1234);
    EXPECT_EQ(ev.value, 65);
    EXPECT_EQ(ev.value2, 1);
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.type, SYSEV_MOUSE);
    EXPECT_EQ(ev.value, -3);
    EXPECT_EQ(ev.value2, 4);
    EXPECT_GE(ev.time, before);
    EXPECT_LE(ev.time, Sys_ClockMsec());
}

// An idle fetch is stamped from Sys_SystemTimer, while a post with time 0 takes Sys_ClockMsec, so
// each stamp is held between the previous one and a fresh timer reading.
TEST_F(RingTest, IdleFetchAnswersNoneStampedWithTheSystemTimer) {
    SystemEvent ev;
    int last = Sys_SystemTimer();
    for (int i = 0; i < 5; i++) {
        Sys_FetchEvent(&ev);
        EXPECT_EQ(ev.type, SYSEV_NONE);
        EXPECT_EQ(ev.value, 0);
        EXPECT_EQ(ev.dataLength, 0);
        EXPECT_EQ(ev.data, nullptr);
        EXPECT_GE(ev.time, last);
        EXPECT_LE(ev.time, Sys_SystemTimer());
        last = ev.time;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(RingTest, The257thPostDropsTheOldestAndFreesItsData) {
    int blocksBefore = Z_PoolBlockCount(ZONE_GENERAL);
    // Values 0 to 256 go in, one more than the ring holds. The last post pushes out value 0 and
    // frees its block, so 257 allocations leave 256 blocks.
    for (int i = 0; i < SYS_EVENT_RING + 1; i++)
        Sys_QueEvent(1, SYSEV_CONSOLE, i, 0, 4, Block(4, 'a'));
    EXPECT_EQ(TakePrinted(), "Sys_QueEvent: overflow\n");
    EXPECT_EQ(Sys_RingCount(), SYS_EVENT_RING);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL) - blocksBefore, SYS_EVENT_RING);

    SystemEvent ev;
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.value, 1) << "event 0 must be gone";
    // A fetched event's data belongs to the caller. Sys_ClearRing frees only what is still queued,
    // so without this the final block count would be one too high.
    Z_Free(ev.data);
    Sys_ClearRing();
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocksBefore);
}

TEST_F(RingTest, AFullRingRefusesAPostFromAnotherThread) {
    for (int i = 0; i < SYS_EVENT_RING; i++)
        Sys_QueEvent(1, SYSEV_KEY, i, 1, 0, nullptr);
    // From another thread a full ring drops the new event, the reverse of Sys_QueEvent, which
    // drops the oldest.
    std::thread midi([] { Sys_QueEventFromThread(1, SYSEV_KEY, 999, 1); });
    midi.join();
    EXPECT_EQ(Sys_RingCount(), SYS_EVENT_RING);
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.value, 0) << "the oldest event stays; the new one is dropped";
    // The refusal is silent, whereas Sys_QueEvent prints an overflow line.
    EXPECT_EQ(TakePrinted(), "");
}

TEST_F(RingTest, PostsFromTwoThreadsWhileTheMainThreadTakesLoseNothing) {
    constexpr int PER_THREAD = 20000;
    std::atomic<bool> go{false};
    auto producer = [&](int base) {
        while (!go.load()) {
        }
        for (int i = 0; i < PER_THREAD; i++) {
            // Stopping one short of full leaves room for both producers to pass this check at
            // once: at 254 queued, two posts make 256 and neither is refused.
            while (Sys_RingCount() >= SYS_EVENT_RING - 1)
                std::this_thread::yield();
            Sys_QueEventFromThread(1, SYSEV_KEY, base + i, 1);
        }
    };
    std::thread a(producer, 0);
    std::thread b(producer, 1000000);
    go = true;
    int taken = 0, nextA = 0, nextB = 1000000;
    bool ordered = true;
    while (taken < 2 * PER_THREAD) {
        SystemEvent ev;
        Sys_FetchEvent(&ev);
        // An empty ring only means the producers are behind, so the loop ends by the number taken
        // and not by the first empty fetch.
        if (ev.type == SYSEV_NONE)
            continue;
        taken++;
        // The value names its producer: 0 to 19999 come from the first thread, 1000000 to 1019999
        // from the second. Each has its own counter because the two streams may interleave in any
        // way.
        if (ev.value >= 1000000)
            ordered &= ev.value == nextB++;
        else
            ordered &= ev.value == nextA++;
    }
    a.join();
    b.join();
    EXPECT_TRUE(ordered) << "each producer's events arrive in its order, none twice or lost";
    EXPECT_EQ(Sys_RingCount(), 0);
}

TEST_F(RingTest, ATypedLineArrivesAsOneConsoleEventWithItsTerminator) {
    Sys_ConsoleEnterLine("abcdef");
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    ASSERT_EQ(ev.type, SYSEV_CONSOLE);
    // The pending text keeps the line's "\n"; the event holds it and the terminator.
    ASSERT_EQ(ev.dataLength, 8);
    EXPECT_STREQ(static_cast<const char *>(ev.data), "abcdef\n");
    Z_Free(ev.data);
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.type, SYSEV_NONE);
}

// Lines gather in one pending text until a fetch takes it whole, so a single console event can
// carry several commands.
TEST_F(RingTest, TwoLinesTypedBeforeAFetchArriveAsOneEvent) {
    Sys_ConsoleEnterLine("status");
    Sys_ConsoleEnterLine("quit");
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    ASSERT_EQ(ev.type, SYSEV_CONSOLE);
    EXPECT_STREQ(static_cast<const char *>(ev.data), "status\nquit\n");
    Z_Free(ev.data);
}

// One datagram from the sockets, read after a 10-byte relay header.
bool RelayedPacket(NetAddress *from, BitMessage *msg) {
    // Kept between calls, so the test's second fetch finds the socket dry.
    static bool delivered = false;
    if (delivered)
        return false;
    delivered = true;
    *from = {};
    from->type = ADDR_IP;
    from->ip[0] = 127;
    from->ip[3] = 1;
    from->port = 0x3412;
    // Ten header bytes and seven of payload, 17 in all. The length comes from sizeof because the
    // zeros inside would stop strlen, and the minus one drops the literal's own terminator.
    const char bytes[] = "\0\0\0\1\x7f\0\0\1\x12\x34payload";
    std::memcpy(msg->data, bytes, sizeof(bytes) - 1);
    msg->curSize = sizeof(bytes) - 1;
    // The read position marks where the payload starts; the event carries only the bytes after it,
    // 17 - 10 = 7.
    msg->readCount = 10;
    return true;
}

TEST_F(RingTest, ADatagramArrivesAsAPacketEventWithoutItsRelayHeader) {
    sysNetSeam.GetPacket = RelayedPacket;
    SystemEvent ev;
    Sys_FetchEvent(&ev);
    ASSERT_EQ(ev.type, SYSEV_PACKET);
    ASSERT_EQ(ev.dataLength, NET_ADDRESS_BYTES + 7);
    NetAddress from;
    // The sender's address comes first in the event data and the payload follows directly.
    std::memcpy(&from, ev.data, NET_ADDRESS_BYTES);
    EXPECT_EQ(from.type, ADDR_IP);
    EXPECT_EQ(from.ip[0], 127);
    EXPECT_EQ(from.port, 0x3412);
    EXPECT_EQ(std::memcmp(static_cast<const char *>(ev.data) + NET_ADDRESS_BYTES, "payload", 7), 0);
    Z_Free(ev.data);
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.type, SYSEV_NONE) << "one datagram per fetch, and no more came";
}

// A socket that never runs dry (a flood faster than the process reads): a datagram at every read,
// up to a bound so that a fetch that never says "nothing pending" ends the test instead of hanging.
int floodLeft;
bool EndlessFlood(NetAddress *from, BitMessage *msg) {
    if (floodLeft <= 0)
        return false;
    --floodLeft;
    *from = {};
    from->type = ADDR_IP;
    from->ip[0] = 127;
    from->ip[3] = 9;
    std::memcpy(msg->data, "\xff\xff\xff\xffgetchallenge", 16);
    msg->curSize = 16;
    // No relay header this time, so the payload starts at the first byte.
    msg->readCount = 0;
    return true;
}

// The event loop dispatches until the fetch answers none: under a flood that never ends the
// frame would never run (no snapshots, no console). The fetch says "nothing pending" after a
// bounded run of datagrams, and the next fetch reads the socket again.
TEST_F(RingTest, AFloodOfDatagramsIsCutIntoBoundedRuns) {
    sysNetSeam.GetPacket = EndlessFlood;
    // Must stay above three runs' worth of datagrams, or a run would end because the flood dried
    // up and not because of the limit.
    floodLeft = 100000;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        int packets = 0;
        SystemEvent ev;
        for (Sys_FetchEvent(&ev); ev.type == SYSEV_PACKET; Sys_FetchEvent(&ev)) {
            ++packets;
            Z_Free(ev.data);
        }
        EXPECT_EQ(ev.type, SYSEV_NONE);
        // The exact count in every run shows that the allowance starts afresh after a fetch that
        // answered none.
        EXPECT_EQ(packets, SYS_PACKETS_PER_PASS);
    }
    floodLeft = 0;
}

TEST_F(RingTest, TheQuitMessageRunsTheQuitCommandAtTheNextFetch) {
    Sys_PostQuitMessage();
    SystemEvent ev;
    // The post by itself runs nothing; the fetch runs quit, which reaches the fake Terminate, and
    // its exception passes out through Sys_FetchEvent. The message is used up by then, so the next
    // fetch is idle.
    EXPECT_THROW(Sys_FetchEvent(&ev), base_test::Terminated);
    // Only once.
    Sys_FetchEvent(&ev);
    EXPECT_EQ(ev.type, SYSEV_NONE);
}

}  // namespace
