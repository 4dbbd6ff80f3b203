// [Journal] Recording events and configuration files with journal 1, replaying them with
// journal 2 to the same dispatch sequence, the 24-byte record layout, and the checks that end a
// replay of a malformed journal with the journal's read error.
#include "core/console/console_testing.h"
#include "core/startup/startup_testing.h"
#include "tests/core/startup/startup_test_helpers.h"

#include "core/console/cvar.h"
#include "core/files/files.h"
#include "core/console/zone.h"

#include <string>
#include <vector>

namespace {

using namespace startup_test;
namespace fs = std::filesystem;

// Exercises the event journal on a scratch game directory, either by recording a scripted session
// and replaying it or by replaying journal bytes written by hand. SetUp starts the file system on
// that directory, and OpenJournal then picks the mode through a command line. Com_EventLoop hands
// events to the fakes, and their log in Calls() is what the replay tests compare. The tests close
// a journal before they read its files from disk or open it in another mode.
class JournalTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        Place("oxil/default.cfg", "// defaults\n");
        // The base path is set before FS_StartFileSystem, so that the file system starts on the
        // scratch directory.
        Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
        Cvar_SetForced("fs_basepath", dir.path().c_str());
        FS_StartFileSystem();
        // Drops what start-up printed, because the tests compare the journal's messages as exact
        // text.
        TakePrinted();
    }
    void TearDown() override {
        // The journal files are closed while the file system is still running; the base fixture
        // goes last, the reverse of SetUp.
        Com_CloseJournalFiles();
        FS_StopFileSystem();
        StartupTest::TearDown();
    }
    void Place(const std::string &name, const std::string &bytes) {
        fs::create_directories((dir.path() / name).parent_path());
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string &name) {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Com_SplitCommandLine gets a writable pointer into the text, so the text is kept in a member
    // that outlives this call instead of in a local.
    void OpenJournal(const char *mode) {
        line = std::string("set journal ") + mode;
        Com_SplitCommandLine(line.data());
        Com_OpenJournal();
    }
    // A negative length means the file was not found, and "(missing)" keeps that apart from an
    // empty file, which gives "". The buffer belongs to the caller until FS_FreeFile.
    std::string ReadConfig(const char *name) {
        void *buffer = nullptr;
        int length = FS_ReadFile(name, &buffer, false);
        if (length < 0)
            return "(missing)";
        std::string text(static_cast<const char *>(buffer), length);
        FS_FreeFile(buffer);
        return text;
    }
    // The two SYSEV_NONE events end the two passes of RunSession: the first pass handles key,
    // console text, packet and mouse and returns 600, the second handles the character and returns
    // 650.
    void ScriptSession() {
        EventScript::Add(SYSEV_KEY, 13, 1, nullptr, 0, 500);
        EventScript::AddConsole("record hello");
        EventScript::AddPacket(IpAddress(9, 27960), "ping");
        EventScript::Add(SYSEV_MOUSE, 5, -6, nullptr, 0, 501);
        EventScript::AddNone(600);
        EventScript::Add(SYSEV_CHAR, 120, 0, nullptr, 0, 601);
        EventScript::AddNone(650);
    }
    // Returns a copy of the log, so a recorded session can still be compared after the next run
    // has cleared Calls(). The command buffer runs only after both passes, which is why "record
    // hello" is logged after "char 120".
    std::vector<std::string> RunSession() {
        Calls().clear();
        int first = Com_EventLoop();
        int second = Com_EventLoop();
        RunBuffer();
        Calls().push_back(Str("times %d %d", first, second));
        return Calls();
    }

    ScratchDir dir;
    std::string line;
};

TEST_F(JournalTest, AReplayDeliversTheRecordedEventsAndConfigurationFiles) {
    Place("oxil/autoexec.cfg", "record from file");
    OpenJournal("1");
    EXPECT_EQ(TakePrinted(), "Journaling events\n");
    ScriptSession();
    std::vector<std::string> recorded = RunSession();
    EXPECT_EQ(ReadConfig("autoexec.cfg"), "record from file");
    Com_CloseJournalFiles();
    EXPECT_THAT(recorded, testing::ElementsAre("key 13 1 500", "client packet 10.0.0.9:27960 ping",
                                               "mouse 5 -6 501", "char 120", "record hello",
                                               "times 600 650"));

    // The file on disk now differs from the recorded one, so reading the old text below proves
    // that it came from the journal.
    Place("oxil/autoexec.cfg", "record changed on disk");
    EventScript::Get().fetches = 0;
    OpenJournal("2");
    EXPECT_EQ(TakePrinted(), "Replaying journaled events\n");
    EXPECT_EQ(RunSession(), recorded);
    EXPECT_EQ(ReadConfig("autoexec.cfg"), "record from file");
    EXPECT_EQ(EventScript::Get().fetches, 0) << "a replay never asks the platform";
    // The recording read this file once, so the second read in the replay fails even though the
    // file is on disk.
    EXPECT_EQ(ReadConfig("autoexec.cfg"), "(missing)") << "no record is left";
}

// Builds the value from the highest byte down: 04 03 02 01 gives 0x01, 0x0102, 0x010203, then
// 0x01020304. The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended.
// The caller makes sure that offset + 3 is inside the string.
int32_t IntAt(const std::string &bytes, size_t offset) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; i--)
        u = u << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return static_cast<int32_t>(u);
}

TEST_F(JournalTest, RecordsAre24BytesLittleEndianWithZeroInTheDataSlot) {
    OpenJournal("1");
    // The four bytes of this time all differ, so a wrong byte order cannot go unnoticed.
    EventScript::Add(SYSEV_KEY, 13, 1, nullptr, 0, 0x01020304);
    EventScript::AddConsole("hi");
    EventScript::AddNone(-2);
    Com_EventLoop();
    Com_CloseJournalFiles();
    std::string bytes = Read("oxil/journal.dat");
    // The console record is followed by its 3 data bytes, "hi" and the terminator, so the third
    // record starts at 24 + 24 + 3 = 51. This has to be an ASSERT, since the reads below go up to
    // byte 74.
    ASSERT_EQ(bytes.size(), 24u + 24u + 3u + 24u);
    std::vector<int32_t> first, second, third;
    for (int i = 0; i < 6; i++) {
        first.push_back(IntAt(bytes, 4 * i));
        second.push_back(IntAt(bytes, 24 + 4 * i));
        third.push_back(IntAt(bytes, 51 + 4 * i));
    }
    EXPECT_THAT(first, testing::ElementsAre(0x01020304, SYSEV_KEY, 13, 1, 0, 0));
    EXPECT_THAT(second, testing::ElementsAre(1000, SYSEV_CONSOLE, 0, 0, 3, 0));
    EXPECT_EQ(bytes.substr(48, 3), std::string("hi\0", 3));
    EXPECT_THAT(third, testing::ElementsAre(-2, SYSEV_NONE, 0, 0, 0, 0));
}

// The inverse of IntAt: six integers, lowest byte first, the last being the zero data slot. The
// length is written as given and never checked, so callers append the data themselves and can make
// the two disagree.
std::string Record(int time, int type, int value, int value2, int length) {
    std::string out;
    for (int v : {time, type, value, value2, length, 0})
        for (int i = 0; i < 4; i++)
            out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return out;
}

TEST_F(JournalTest, AMalformedJournalEndsWithTheJournalReadError) {
    // The limits are tested from just outside: a packet one byte longer than an address plus
    // MAX_MSGLEN, and "quit" with length 4, which leaves no room for the terminator. "data cut
    // short" promises 8 bytes and supplies 3.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"short record", Record(1, SYSEV_KEY, 1, 1, 0).substr(0, 10)},
        {"empty file", ""},
        {"type 7", Record(1, 7, 0, 0, 0)},
        {"type -1", Record(1, -1, 0, 0, 0)},
        {"negative length", Record(1, SYSEV_KEY, 0, 0, -5)},
        {"huge length", Record(1, SYSEV_CONSOLE, 0, 0, 0x7fffffff)},
        {"length past a whole message", Record(1, SYSEV_PACKET, 0, 0, NET_ADDRESS_BYTES + MAX_MSGLEN + 1)},
        {"packet shorter than an address", Record(1, SYSEV_PACKET, 0, 0, 10) + std::string(10, 'a')},
        {"console text without terminator", Record(1, SYSEV_CONSOLE, 0, 0, 4) + "quit"},
        {"console text of length 0", Record(1, SYSEV_CONSOLE, 0, 0, 0)},
        {"data cut short", Record(1, SYSEV_CONSOLE, 0, 0, 8) + "abc"},
    };
    // Counted once before all cases, so a block leaked by any one of them shows in the comparison
    // at the end.
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    for (const Case &c : cases) {
        // A good record comes first, so the test also shows that events ahead of the bad one are
        // still delivered.
        Place("oxil/journal.dat", Record(5, SYSEV_CHAR, 65, 0, 0) + c.bytes);
        Place("oxil/journaldata.dat", "");
        OpenJournal("2");
        TakePrinted();
        Calls().clear();
        EXPECT_EQ(FatalOf([] { Com_EventLoop(); }), "Error reading from journal file") << c.what;
        // The event before the bad record was dispatched; then the fatal path shut down.
        EXPECT_THAT(Calls(), testing::ElementsAre("char 65", "client shutdown")) << c.what;
        // The next case rewrites both files and must start with no open journal and no leftover
        // event.
        Com_CloseJournalFiles();
        Com_ClearEventQueue();
    }
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocks) << "refused data is freed";
}

TEST_F(JournalTest, AValidReplayAcceptsTheLargestPacket) {
    // An address of zero bytes except for the type in its first byte, enough to make the packet an
    // IP packet.
    std::string address(NET_ADDRESS_BYTES, '\0');
    address[0] = ADDR_IP;
    Place("oxil/journal.dat", Record(5, SYSEV_PACKET, 0, 0, NET_ADDRESS_BYTES + MAX_MSGLEN) + address +
                                  std::string(MAX_MSGLEN, 'z') + Record(9, SYSEV_NONE, 0, 0, 0));
    Place("oxil/journaldata.dat", "");
    OpenJournal("2");
    // The usual fake formats the payload into a 512-byte text, so this one logs only the size.
    // That size leaves out the address, which has been taken off the front by then.
    clientSeam.HandlePacket = [](const NetAddress *, BitMessage *msg) {
        Calls().push_back(Str("packet of %d", msg->curSize));
    };
    EXPECT_EQ(Com_EventLoop(), 9);
    EXPECT_THAT(Calls(), testing::ElementsAre(Str("packet of %d", MAX_MSGLEN)));
}

TEST_F(JournalTest, DataOnARecordThatEndsAPassIsFreed) {
    // The 3 and 2 data bytes must also be consumed, or the following record would be read from the
    // wrong offset.
    Place("oxil/journal.dat", Record(7, SYSEV_NONE, 0, 0, 3) + "xyz" + Record(8, SYSEV_NONE, 0, 0, 2) + "ab" +
                                  Record(9, SYSEV_NONE, 0, 0, 0));
    Place("oxil/journaldata.dat", "");
    OpenJournal("2");
    int blocks = Z_PoolBlockCount(ZONE_GENERAL);
    EXPECT_EQ(Com_EventLoop(), 7);
    // Com_CurrentTime reads the journal too and takes the record with time 8, so the next pass
    // ends at 9.
    EXPECT_EQ(Com_CurrentTime(), 8);
    EXPECT_EQ(Com_EventLoop(), 9);
    EXPECT_EQ(Z_PoolBlockCount(ZONE_GENERAL), blocks) << "the data of an end-of-pass record is freed";
}

TEST_F(JournalTest, MissingJournalFilesSwitchJournalingOff) {
    OpenJournal("2");
    // The mode is announced before the files are opened, so both lines appear.
    EXPECT_EQ(TakePrinted(), "Replaying journaled events\nCouldn't open journal files\n");
    EXPECT_STREQ(Cvar_StringValue("journal"), "0");
    EXPECT_EQ(Com_JournalMode(), 0);
    EventScript::AddNone(777);
    EXPECT_EQ(Com_EventLoop(), 777) << "events come from the platform again";
}

TEST_F(JournalTest, AnUnknownModeOpensNothingAndSwitchesJournalingOff) {
    OpenJournal("3");
    EXPECT_EQ(TakePrinted(), "Couldn't open journal files\n");
    EXPECT_STREQ(Cvar_StringValue("journal"), "0");
    EXPECT_EQ(Com_JournalEventFile(), 0);
    EXPECT_EQ(Com_JournalDataFile(), 0);
}

TEST_F(JournalTest, JournalZeroOpensNothing) {
    OpenJournal("0");
    EXPECT_EQ(TakePrinted(), "");
    EXPECT_EQ(Com_JournalEventFile(), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "oxil/journal.dat"));
}

}  // namespace
