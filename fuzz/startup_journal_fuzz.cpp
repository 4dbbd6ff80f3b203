// Fuzz target for journal replay: random bytes become "journal.dat" and "journaldata.dat" in a
// scratch game directory and are replayed with `journal` 2 through the event loop and the file
// system's whole-file read of a configuration file. A bad record must end the replay with one of
// the journal's fatal read errors (caught here through the fatal hook so the run goes on); any
// other fatal text, a crash, a sanitizer report, a zone block left behind or an event left in the
// core queue is a finding.
//
// Input: a little-endian uint32 N, then the event file (its first N bytes, or all that is left
// when fewer remain), then the data file (the rest).
//
// Seeds: with OXIL_JOURNAL_SEEDS=<folder> in the environment the program records a few short
// sessions with `journal` 1 through the engine's own writer, stores each as an input in that
// folder and exits.
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/console_testing.h"
#include "core/console/cvar.h"
#include "core/startup/events.h"
#include "core/files/files.h"
#include "core/startup/journal.h"
#include "core/startup/startup_testing.h"
#include "core/wire/msg.h"
#include "core/wire/net_address.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_sys.h"
#include "core/startup/seam_sys_events.h"
#include "core/console/zone.h"
#include "support/quiet_kernel.h"
#include "support/scratch_dir.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char *kConfigName = "autoexec.cfg";
constexpr const char *kReadError = "Error reading from journal file";
constexpr const char *kDataReadError = "Read from journalDataFile failed";

// Slack over the input's size for the few blocks a replay takes besides event data and
// configuration contents (stdio buffers, error texts).
constexpr size_t kAllocationSlack = 64 * 1024;

// The largest single allocation made while a replay runs, watched through the sanitizer's hooks:
// a length from the journal must be checked against what the file holds before memory is taken
// for it.
std::atomic<size_t> largestAllocation{0};
std::atomic<bool> watchAllocations{false};
void OnMalloc(const volatile void *, size_t size) {
    if (!watchAllocations.load(std::memory_order_relaxed)) return;
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void *) {}

struct JournalFatal {
    std::string text;
};

[[noreturn]] void Finding(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "journal fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void ThrowFatal(const char *text) { throw JournalFatal{text}; }

// The client's handlers only look at what they are given, so the sanitizers see every byte the
// event loop hands over.
volatile unsigned sink = 0;
void Keep(unsigned v) { sink = sink + v; }
void TouchKey(int key, int down, int time) { Keep(unsigned(key ^ down ^ time)); }
void TouchChar(int c) { Keep(unsigned(c)); }
void TouchPair(int a, int b, int time) { Keep(unsigned(a ^ b ^ time)); }
void TouchPacket(const NetAddress *from, BitMessage *msg) {
    const byte *address = reinterpret_cast<const byte *>(from);
    for (int i = 0; i < NET_ADDRESS_BYTES; i++) Keep(address[i]);
    for (int i = 0; i < msg->curSize; i++) Keep(msg->data[i]);
}

// The platform's events for recording seeds; empty means SYSEV_NONE at the scripted time.
struct Script {
    std::deque<SystemEvent> events;
    int now = 1000;
};
Script script;

void ScriptFetch(SystemEvent *event) {
    if (script.events.empty()) {
        *event = {};
        event->type = SYSEV_NONE;
        event->time = script.now;
        return;
    }
    *event = script.events.front();
    script.events.pop_front();
}
// Replay never asks the platform; a fetch from it would mean the journal was left.
void UnexpectedFetch(SystemEvent *) { Finding("the replay asked the platform for an event"); }

struct Game {
    // The process's scratch folder: removed at exit, where the Game itself is never deleted.
    const test_support::ScratchDir &dir = test_support::ProcessScratchDir();
    fs::path gameDir;
    int generalBlocks = 0;
};
Game *game = nullptr;

void WriteFile(const fs::path &path, const void *bytes, size_t length) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) Finding("cannot write", path.string());
    if (length && std::fwrite(bytes, 1, length, f) != length) Finding("short write", path.string());
    std::fclose(f);
}

std::string ReadBack(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Start() {
    if (game) return;
    test_support::StartQuietKernel();
    sysSeam.FatalError = ThrowFatal;
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    clientSeam.HandleKey = TouchKey;
    clientSeam.HandleChar = TouchChar;
    clientSeam.MouseMotionEvent = TouchPair;
    clientSeam.JoystickEvent = TouchPair;
    clientSeam.HandlePacket = TouchPacket;
    sysEventSeam.FetchEvent = UnexpectedFetch;
    game = new Game;
    game->gameDir = game->dir.path() / FS_BASEGAME;
    fs::create_directories(game->gameDir);
    const char defaults[] = "// defaults\n";
    WriteFile(game->gameDir / "default.cfg", defaults, sizeof(defaults) - 1);
    Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
    Cvar_SetForced("fs_basepath", game->dir.path().c_str());
    FS_StartFileSystem();
    Cvar_Get("journal", "0", CVF_STARTUP_ONLY);
    game->generalBlocks = Z_PoolBlockCount(ZONE_GENERAL);
}

void ReadConfig() {
    void *buffer = nullptr;
    int length = FS_ReadFile(kConfigName, &buffer, true);
    if (length >= 0) {
        if (!buffer) Finding("a configuration read answered a length without contents");
        const byte *bytes = static_cast<const byte *>(buffer);
        for (int i = 0; i <= length; i++) Keep(bytes[i]);  // the terminator too
        if (bytes[length] != 0) Finding("configuration contents without their terminator");
        FS_FreeFile(buffer);
    }
}

// One session, the same sequence for recording and replaying: before each pass a configuration
// read, then every third pass gathers the pending events into the core queue first (the queue
// and its overflow path), the others run the event loop.
void Drive(int passes) {
    for (int pass = 0; pass < passes; pass++) {
        ReadConfig();
        if (pass % 3 == 1)
            Com_CurrentTime();
        Com_EventLoop();
    }
}

void OpenJournal(const char *mode) {
    Cvar_SetForced("journal", mode);
    Com_OpenJournal();
    if (Com_JournalMode() != std::atoi(mode)) Finding("journal files did not open", mode);
}

// Leaves the engine as Start left it for the next input.
void Settle() {
    Com_CloseJournalFiles();
    Com_ClearEventQueue();
    Cbuf_Startup();
    // A configuration block taken before a short read of the data file is never freed, as the
    // program ends on that error; whole-file reads are the only users of this tag, so the
    // leftovers go here.
    Z_FreeTagBlocks(ZONE_TEMP);
    Cvar_SetForced("journal", "0");
    Com_ResetErrorState();
}

// [SECTION] seeds

void Add(SystemEventType type, int value, int value2, const std::string &data, int time) {
    SystemEvent ev{};
    ev.time = time;
    ev.type = type;
    ev.value = value;
    ev.value2 = value2;
    ev.dataLength = static_cast<int>(data.size());
    if (!data.empty()) {
        ev.data = Z_TagMalloc(ev.dataLength, ZONE_GENERAL);
        std::memcpy(ev.data, data.data(), data.size());
    }
    script.events.push_back(ev);
}
void AddNone(int time) { Add(SYSEV_NONE, 0, 0, "", time); }
std::string Text(const char *text) { return std::string(text, std::strlen(text) + 1); }
std::string Packet(const std::string &bytes) {
    NetAddress from{};
    from.type = ADDR_IP;
    from.ip[0] = 10;
    from.ip[3] = 9;
    from.port = 0x386d;  // 27960 in network order
    return std::string(reinterpret_cast<const char *>(&from), NET_ADDRESS_BYTES) + bytes;
}

struct Seed {
    const char *name;
    int passes;
    void (*script)();
    const char *config;  // the configuration file on disk while recording; null: missing
};

void InputSession() {
    Add(SYSEV_KEY, 13, 1, "", 500);
    Add(SYSEV_CHAR, 120, 0, "", 501);
    Add(SYSEV_MOUSE, 5, -6, "", 502);
    Add(SYSEV_JOYSTICK_AXIS, 2, -300, "", 503);
    AddNone(600);
    Add(SYSEV_KEY, 13, 0, "", 601);
    AddNone(650);
    AddNone(700);
}
void ConsoleAndPackets() {
    Add(SYSEV_CONSOLE, 0, 0, Text("echo hello"), 10);
    Add(SYSEV_PACKET, 0, 0, Packet("\xff\xff\xff\xffgetinfo xxx"), 11);
    AddNone(20);
    Add(SYSEV_PACKET, 0, 0, Packet(""), 21);
    Add(SYSEV_CONSOLE, 0, 0, Text(""), 22);
    AddNone(30);
}
void QueueOverflow() {
    AddNone(1);
    for (int i = 0; i < 70; i++) Add(SYSEV_CHAR, 'a' + i % 26, 0, "", 2 + i);
    AddNone(100);
    AddNone(101);
}

const Seed kSeeds[] = {
    {"input_events", 3, InputSession, "bind x \"say hi\"\n"},
    {"console_and_packets", 2, ConsoleAndPackets, nullptr},
    {"queue_overflow", 3, QueueOverflow, "seta name player\n"},
};

void RecordSeeds(const char *folder) {
    Start();
    fs::create_directories(folder);
    for (const Seed &seed : kSeeds) {
        if (seed.config)
            WriteFile(game->gameDir / kConfigName, seed.config, std::strlen(seed.config));
        else
            fs::remove(game->gameDir / kConfigName);
        sysEventSeam.FetchEvent = ScriptFetch;
        seed.script();
        OpenJournal("1");
        try {
            Drive(seed.passes);
        } catch (const JournalFatal &e) {
            Finding("recording failed", e.text);
        }
        Com_CloseJournalFiles();
        Settle();
        sysEventSeam.FetchEvent = UnexpectedFetch;
        std::string events = ReadBack(game->gameDir / JOURNAL_EVENT_FILE);
        std::string data = ReadBack(game->gameDir / JOURNAL_DATA_FILE);
        std::string input(4, '\0');
        for (int i = 0; i < 4; i++) input[i] = static_cast<char>((events.size() >> (8 * i)) & 0xff);
        input += events + data;
        WriteFile(fs::path(folder) / seed.name, input.data(), input.size());
        std::printf("%s: %zu event bytes, %zu data bytes\n", seed.name, events.size(), data.size());
    }
    fs::remove(game->gameDir / kConfigName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (const char *folder = std::getenv("OXIL_JOURNAL_SEEDS")) {
        RecordSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Start();
    if (size < 4) return 0;
    size_t eventBytes = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (eventBytes > size - 4) eventBytes = size - 4;
    WriteFile(game->gameDir / JOURNAL_EVENT_FILE, data + 4, eventBytes);
    WriteFile(game->gameDir / JOURNAL_DATA_FILE, data + 4 + eventBytes, size - 4 - eventBytes);

    OpenJournal("2");
    // Every pass reads at least one whole record, so the journal runs out within this many.
    const int passes = static_cast<int>(eventBytes / JOURNAL_RECORD_BYTES) + 1;
    bool ended = false;
    std::string fatal;
    largestAllocation = 0;
    watchAllocations = true;
    try {
        Drive(passes);
    } catch (const JournalFatal &e) {
        ended = true;
        fatal = e.text;
    }
    watchAllocations = false;
    if (ended && fatal != kReadError && fatal != kDataReadError) Finding("unexpected fatal error", fatal);
    const size_t bound = std::max(size, size_t(JOURNAL_MAX_DATA)) + kAllocationSlack;
    if (largestAllocation > bound)
        Finding("an allocation larger than the journal", std::to_string(largestAllocation.load()) + " bytes");
    if (!ended) Finding("a replay outlived its journal");
    Settle();
    if (Z_PoolBlockCount(ZONE_GENERAL) != game->generalBlocks) Finding("event data left in the zone");
    return 0;
}
