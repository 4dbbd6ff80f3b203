// [Events] The core event queue with its overflow rule, Com_CurrentTime, and the event loop's
// dispatch of keys, characters, mouse, joystick, console text and packets (com_dropsim, oversize,
// server or client), the loopback queues and a bad event type.
#include "core/console/console_testing.h"
#include "core/startup/startup_testing.h"
#include "tests/core/startup/startup_test_helpers.h"

#include "core/console/cvar.h"
#include "core/console/zone.h"

#include <string>

namespace {

using namespace startup_test;
using testing::ElementsAre;

class EventsTest : public StartupTest {};

TEST_F(EventsTest, SeventyPushedEventsDropTheFirstSixWithOneWarning) {
    // Pool use is compared with this starting count, since other blocks may already be allocated.
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    for (int i = 0; i < 70; i++) {
        // Every event owns a heap block, and pushing it hands that block to the queue. The loop
        // index goes into value, so the test can tell which events were lost.
        SystemEvent ev{1, SYSEV_CONSOLE, i, 0, 2, Z_TagMalloc(2, ZONE_GENERAL)};
        static_cast<char *>(ev.data)[0] = 'x';
        static_cast<char *>(ev.data)[1] = 0;
        Com_PushEvent(&ev);
    }
    EXPECT_EQ(TakePrinted(), "WARNING: Com_PushEvent overflow\n");
    EXPECT_EQ(Com_QueuedEventCount(), CORE_EVENT_QUEUE);
    // The queue holds 64 events. Of the 70 blocks allocated, the six belonging to dropped events
    // are gone.
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL) - blocks, CORE_EVENT_QUEUE) << "dropped data is freed";
    SystemEvent ev;
    Com_NextEvent(&ev);
    // Overflow discards the oldest event: 0 to 5 were lost, so 6 is next.
    EXPECT_EQ(ev.value, 6);
    // Taking an event out passes its data to the caller, who has to free it.
    Z_Free(ev.data);
}

// One warning covers a whole run of overflows, and a push that finds room ends that run.
TEST_F(EventsTest, TheOverflowWarningReturnsOnceTheQueueHadRoomAgain) {
    SystemEvent key{1, SYSEV_KEY, 1, 1, 0, nullptr};
    // The 65th push is the only one that overflows, which accounts for the first warning.
    for (int i = 0; i < 65; i++)
        Com_PushEvent(&key);
    SystemEvent out;
    Com_NextEvent(&out);
    Com_NextEvent(&out);
    for (int i = 0; i < 3; i++)
        Com_PushEvent(&key);  // room for one, then two overflows: one warning
    EXPECT_EQ(TakePrinted(), "WARNING: Com_PushEvent overflow\nWARNING: Com_PushEvent overflow\n");
}

// Com_CurrentTime fetches until the platform reports no event, stores what it got in the queue and
// returns the time of that empty event. The event loop later takes the stored events first.
TEST_F(EventsTest, CurrentTimeQueuesPendingEventsAndAnswersTheEndingTime) {
    EventScript::Add(SYSEV_KEY, 65, 1, nullptr, 0, 900);
    EventScript::Add(SYSEV_CHAR, 97);
    EventScript::AddNone(1234);
    EXPECT_EQ(Com_CurrentTime(), 1234);
    EXPECT_EQ(Com_QueuedEventCount(), 2);
    EXPECT_TRUE(Calls().empty()) << "nothing is dispatched yet";
    // The script is used up by now, so once the queue is empty the next fetch reports this time
    // and ends the loop.
    EventScript::Get().now = 1300;
    EXPECT_EQ(Com_EventLoop(), 1300);
    EXPECT_THAT(Calls(), ElementsAre("key 65 1 900", "char 97"));
}

TEST_F(EventsTest, WithNothingPendingTheLoopAnswersThePlatformsTimeAtOnce) {
    EventScript::Get().now = 4321;
    EXPECT_EQ(Com_EventLoop(), 4321);
    // A single empty fetch is enough to end the loop.
    EXPECT_EQ(EventScript::Get().fetches, 1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(EventsTest, EachEventTypeGoesToItsConsumerAndItsDataIsFreed) {
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    EventScript::Add(SYSEV_KEY, 13, 1, nullptr, 0, 500);
    EventScript::Add(SYSEV_CHAR, 65);
    EventScript::Add(SYSEV_MOUSE, -4, 9, nullptr, 0, 501);
    EventScript::Add(SYSEV_JOYSTICK_AXIS, 2, -300, nullptr, 0, 502);
    EventScript::AddConsole("record one;record two");
    EventScript::AddPacket(IpAddress(7, 27960), "hello");
    EventScript::Add(SYSEV_KEY, 13, 0, nullptr, 0, 503);
    Com_EventLoop();
    // Console text only goes into the command buffer, so both record commands come last although
    // their event preceded the packet and the final key.
    RunBuffer();
    EXPECT_THAT(Calls(), ElementsAre("key 13 1 500", "char 65", "mouse -4 9 501", "joystick 2 -300 502",
                                     "client packet 10.0.0.7:27960 hello", "key 13 0 503",
                                     "record one", "record two"));
    // The console and packet events carried allocated data, and the count is back where it
    // started.
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocks);
}

TEST_F(EventsTest, PacketsGoToTheServerWhileItRuns) {
    Cvar_SetForced("sv_running", "1");
    EventScript::AddPacket(IpAddress(1, 1000), "getinfo");
    Com_EventLoop();
    EXPECT_THAT(Calls(), ElementsAre("server packet 10.0.0.1:1000 getinfo"));
}

TEST_F(EventsTest, DropSimulationDropsSocketPacketsButNeverLoopbackOnes) {
    // The fractions 0 and 1 make the random drop certain either way, so exact counts can be
    // expected.
    struct Case {
        const char *dropsim;
        size_t socketPacketsSeen;
    } cases[] = {{"0", 20}, {"1", 0}};
    for (const Case &c : cases) {
        Calls().clear();
        Cvar_SetForced("com_dropsim", c.dropsim);
        for (int i = 0; i < 20; i++)
            EventScript::AddPacket(IpAddress(2, 2000), "x");
        // One loopback message is written per round and has to arrive even when every socket
        // packet is dropped.
        NET_WriteLoopback(SIDE_SERVER, 4, "loop");  // into the client's queue
        Com_EventLoop();
        size_t socket = 0, loop = 0;
        for (const std::string &call : Calls()) {
            // Each comparison adds 0 or 1, so these are counts of exact matches.
            socket += call == "client packet 10.0.0.2:2000 x";
            loop += call == "client packet loopback loop";
        }
        EXPECT_EQ(socket, c.socketPacketsSeen) << "com_dropsim " << c.dropsim;
        EXPECT_EQ(loop, 1u) << "com_dropsim " << c.dropsim;
    }
}

TEST_F(EventsTest, BothLoopbackQueuesAreDrainedAfterTheEvents) {
    // Both messages are written before the character event is added, yet the character is
    // dispatched first.
    NET_WriteLoopback(SIDE_SERVER, 9, "to client");
    NET_WriteLoopback(SIDE_CLIENT, 9, "to server");
    EventScript::Add(SYSEV_CHAR, 66);
    Com_EventLoop();
    EXPECT_THAT(Calls(), ElementsAre("char 66", "client packet loopback to client"))
        << "without a running server its queue is discarded";
    Calls().clear();
    Cvar_SetForced("sv_running", "1");
    // Only this message may arrive. Had the earlier one to the server been kept instead of
    // discarded, two calls would be recorded.
    NET_WriteLoopback(SIDE_CLIENT, 9, "to server");
    Com_EventLoop();
    EXPECT_THAT(Calls(), ElementsAre("server packet loopback to server"));
    Com_EventLoop();
    EXPECT_EQ(Calls().size(), 1u) << "a drained queue stays empty";
}

TEST_F(EventsTest, AnOversizePacketIsDroppedWithAMessage) {
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    // One byte over the limit is the smallest packet to be refused. The one after it shows that
    // the loop carries on.
    EventScript::AddPacket(IpAddress(3, 3000), std::string(MAX_MSGLEN + 1, 'o'));
    EventScript::AddPacket(IpAddress(3, 3000), "fits");
    Com_EventLoop();
    EXPECT_EQ(TakePrinted(), "Com_EventLoop: oversize packet\n");
    EXPECT_THAT(Calls(), ElementsAre("client packet 10.0.0.3:3000 fits"));
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocks);
}

TEST_F(EventsTest, ComSpeeds3TimesEachServerPacket) {
    // The timed call is the server's packet handler, so the server has to be running.
    Cvar_SetForced("sv_running", "1");
    Cvar_SetForced("com_speeds", "3");
    // The handler moves the fake clock by 4 ms, which is exactly the figure printed.
    serverSeam.ReadPackets = [](const NetAddress *, BitMessage *) { console_test::FakeClock() += 4; };
    EventScript::AddPacket(IpAddress(4, 4000), "p");
    Com_EventLoop();
    EXPECT_EQ(TakePrinted(), "SV_PacketEvent time: 4\n");
}

// The drop error leaves the event loop as an AbortFrame exception from within the handler, so the
// packet's block has to be freed on that way out as well.
TEST_F(EventsTest, ADropErrorInAHandlerStillFreesTheEventsData) {
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    clientSeam.HandlePacket = [](const NetAddress *, BitMessage *) {
        Com_RaiseError(SEVERITY_DROP, "bad packet");
    };
    EventScript::AddPacket(IpAddress(5, 5000), "boom");
    EXPECT_THROW(Com_EventLoop(), AbortFrame);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocks);
}

TEST_F(EventsTest, AnUnknownEventTypeIsFatal) {
    // The cast forces a value that the loop has no case for. The length of 4 counts the
    // terminating zero of "abc".
    EventScript::Add(static_cast<SystemEventType>(7), 0, 0, "abc", 4);
    EXPECT_EQ(FatalOf([] { Com_EventLoop(); }), "Com_EventLoop: bad event type 7");
}

}  // namespace
