// [Midi] The input callback's notes, channels and velocities, its thread-side posting that never
// frees zone memory, the sequencer's absence, and midiinfo.
#include "platform/win32/platform_testing.h"
#include "tests/platform/input_test_helpers.h"

#include "compat/winmm/winmm_midi.h"

#include <cstring>
#include <thread>

namespace {

using namespace input_test;

// Feeds MIDI messages straight into the input callback, without a device, and reads back the key
// events it posts. Send packs status, note and velocity into one message, and Fetch empties the
// event queue into a list to compare. IN_UpdateMidiChannel has to run before Send, so that the
// callback works with the chosen channel. Further tests send from a second thread into a full
// event ring and open devices by number.
class MidiTest : public base_test::BaseTest {
protected:
    void SetUp() override {
        BaseTest::SetUp();
        Cvar_Get("in_mouse", "0", CVF_SAVED | CVF_LATCHED);
    }
    void Send(int status, int note, int velocity, unsigned message = WM_MIM_DATA) {
        IN_MidiInputCallback(nullptr, message, 0, Wm_MidiShortMessage(status, note, velocity), 0);
    }
    // Keeps only the type and values, not ev.data, so events that carry a block must be fetched by
    // hand and freed, as the ring test does.
    std::vector<Ev> Fetch() {
        std::vector<Ev> events;
        for (;;) {
            SystemEvent ev;
            Sys_FetchEvent(&ev);
            if (ev.type == SYSEV_NONE)
                break;
            events.push_back({ev.type, ev.value, ev.value2});
        }
        return events;
    }
};

TEST_F(MidiTest, NotesOfTheChosenChannelBecomeKeys) {
    struct Case {
        const char *what;
        int channel;
        int status, note, velocity;
        std::vector<Ev> expected;
    };
    // The status byte's high half is the kind, 9 for note on and 8 for note off, and its low half
    // the channel less one, so 0x91 is channel 2. Keys count up from note 60: note 70 is K_AUX1 +
    // 10.
    const Case cases[] = {
        {"note 60 presses AUX1", 1, 0x90, 60, 100, {Key(K_AUX1, true)}},
        {"note 59 is ignored", 1, 0x90, 59, 100, {}},
        {"note 98 is the last key", 1, 0x90, 98, 1, {Key(K_LAST_KEY, true)}},
        {"note 99 is past it", 1, 0x90, 99, 100, {}},
        {"velocity 0 releases", 1, 0x90, 60, 0, {Key(K_AUX1, false)}},
        {"note off releases", 1, 0x80, 61, 64, {Key(K_AUX1 + 1, false)}},
        {"another channel", 1, 0x91, 60, 100, {}},
        {"channel 2 chosen", 2, 0x91, 60, 100, {Key(K_AUX1, true)}},
        {"channel 16", 16, 0x9F, 70, 100, {Key(K_AUX1 + 10, true)}},
        {"a controller", 1, 0xB0, 60, 100, {}},
    };
    for (const Case &c : cases) {
        Cvar_SetNumber("in_midichannel", static_cast<float>(c.channel));
        IN_UpdateMidiChannel();
        Send(c.status, c.note, c.velocity);
        EXPECT_EQ(Fetch(), c.expected) << c.what;
    }
    // The last case left channel 1 chosen, so these same bytes would press AUX1 as a data message;
    // only the message type stops them.
    Send(0x90, 60, 100, WM_MIM_OPEN);  // only data messages count
    EXPECT_TRUE(Fetch().empty());
}

TEST_F(MidiTest, TheInputThreadDropsItsEventIntoAFullRingAndFreesNothing) {
    IN_UpdateMidiChannel();
    std::vector<void *> blocks;
    for (int i = 0; i < SYS_EVENT_RING; i++) {
        void *block = Z_TagMalloc(16, ZONE_GENERAL);
        std::memset(block, i & 0xFF, 16);
        blocks.push_back(block);
        Sys_QueEvent(1, SYSEV_CONSOLE, i, 0, 16, block);
    }
    std::thread input([this] { Send(0x90, 60, 100); });
    // Joined before the checks, so the ring and the printed text are read after the callback has
    // finished.
    input.join();
    EXPECT_EQ(Sys_RingCount(), SYS_EVENT_RING);
    EXPECT_EQ(TakePrinted().find("overflow"), std::string::npos);
    // Every block is still owned by its event, unchanged; the note was dropped.
    for (int i = 0; i < SYS_EVENT_RING; i++) {
        SystemEvent ev;
        Sys_FetchEvent(&ev);
        ASSERT_EQ(ev.type, SYSEV_CONSOLE);
        // Events come out in the order they were queued, and the fetcher takes over the block, so
        // it is freed here.
        EXPECT_EQ(ev.data, blocks[i]);
        EXPECT_EQ(static_cast<unsigned char *>(ev.data)[15], i & 0xFF);
        Z_Free(ev.data);
    }
    // With room again the thread's notes arrive.
    std::thread again([this] { Send(0x90, 60, 100); });
    again.join();
    // Exactly one key: the note dropped earlier was not kept for later.
    EXPECT_EQ(Fetch(), (std::vector<Ev>{Key(K_AUX1, true)}));
}

TEST_F(MidiTest, ADeviceThatCannotBeOpenedIsReportedAndMidiInfoListsTheTable) {
    Cvar_Get("in_midi", "1", CVF_SAVED);
    Cvar_Get("in_mididevice", "9", CVF_SAVED);
    IN_InitDevices();
    EXPECT_NE(TakePrinted().find("WARNING: could not open MIDI device 9: ''\n"), std::string::npos);
    if (IN_MidiDeviceCount() == 0) {
        // No sequencer on this machine: the chosen device fails the same way.
        IN_ShutdownDevices();
        Cvar_SetForced("in_mididevice", "0");
        IN_InitDevices();
        EXPECT_NE(TakePrinted().find("WARNING: could not open MIDI device 0: ''\n"), std::string::npos);
        Run("midiinfo\n");
        EXPECT_EQ(TakePrinted(), "\nMIDI control:       enabled\nchannel:            1\ncurrent device:     0\n"
                                 "number of devices:  0\n");
    } else {
        Run("midiinfo\n");
        // Device names differ between machines, so only the start of the first line is checked.
        EXPECT_NE(TakePrinted().find("device  0:       "), std::string::npos);
    }
    IN_ShutdownDevices();
    // After the shutdown the count is 0 even on a machine that has devices.
    EXPECT_EQ(IN_MidiDeviceCount(), 0);
}

}  // namespace
