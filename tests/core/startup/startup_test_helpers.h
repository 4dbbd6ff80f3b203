// Test helpers of the start-up area: the console kernel's fixture plus a scripted event source in
// place of the platform, and a fake client and server that log every call they get.
#pragma once

#include "core/startup/startup_testing.h"
#include "core/wire/wire_testing.h"
#include "support/console_test_helpers.h"

#include "core/startup/com_frame.h"
#include "core/startup/com_startup.h"
#include "core/startup/events.h"
#include "core/startup/journal.h"
#include "core/wire/msg.h"
#include "core/wire/net_address.h"
#include "core/startup/seam_sys_events.h"
#include "support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace startup_test {

// The platform's events, one fetch at a time; when none is left a fetch answers SYSEV_NONE at the
// scripted "now".
struct EventScript {
    std::deque<SystemEvent> events;
    int now = 1000;
    int fetches = 0;

    static EventScript &Get() {
        static EventScript script;
        return script;
    }
    static void Fetch(SystemEvent *event) {
        EventScript &s = Get();
        s.fetches++;
        if (s.events.empty()) {
            *event = {};
            event->type = SYSEV_NONE;
            event->time = s.now;
            return;
        }
        *event = s.events.front();
        s.events.pop_front();
    }
    // Queues an event; data is copied into a zone block the event then owns.
    static void Add(SystemEventType type, int value = 0, int value2 = 0, const void *data = nullptr,
                    int length = 0, int time = 0) {
        SystemEvent ev{};
        ev.time = time ? time : Get().now;
        ev.type = type;
        ev.value = value;
        ev.value2 = value2;
        ev.dataLength = length;
        if (length > 0) {
            ev.data = Z_TagMalloc(length, ZONE_GENERAL);
            if (data)
                std::memcpy(ev.data, data, length);
        }
        Get().events.push_back(ev);
    }
    static void AddNone(int time) { Add(SYSEV_NONE, 0, 0, nullptr, 0, time); }
    static void AddConsole(const char *text) {
        Add(SYSEV_CONSOLE, 0, 0, text, static_cast<int>(std::strlen(text)) + 1);
    }
    static void AddPacket(const NetAddress &from, const std::string &bytes) {
        std::string data(reinterpret_cast<const char *>(&from), NET_ADDRESS_BYTES);
        data += bytes;
        Add(SYSEV_PACKET, 0, 0, data.data(), static_cast<int>(data.size()));
    }
    void Clear() {
        for (SystemEvent &ev : events)
            if (ev.data)
                Z_Free(ev.data);
        events.clear();
        fetches = 0;
    }
};

// Every call into the fake client and server, in order, as text.
inline std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline std::string Str(const char *format, ...) OXIL_PRINTF(1, 2);
inline std::string Str(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

inline std::string PacketText(const NetAddress *from, const BitMessage *msg) {
    return Str("%s %.*s", NET_AddressToString(*from), msg->curSize,
               reinterpret_cast<const char *>(msg->data));
}

inline void FakeKey(int key, int down, int time) { Calls().push_back(Str("key %d %d %d", key, down, time)); }
inline void FakeChar(int c) { Calls().push_back(Str("char %d", c)); }
inline void FakeMouse(int dx, int dy, int time) { Calls().push_back(Str("mouse %d %d %d", dx, dy, time)); }
inline void FakeJoystick(int axis, int value, int time) {
    Calls().push_back(Str("joystick %d %d %d", axis, value, time));
}
inline void FakeClientPacket(const NetAddress *from, BitMessage *msg) {
    Calls().push_back("client packet " + PacketText(from, msg));
}
inline void FakeServerPacket(const NetAddress *from, BitMessage *msg) {
    Calls().push_back("server packet " + PacketText(from, msg));
}
inline void FakeClientStartup() { Calls().push_back("client startup"); }
inline void FakeClientShutdown() { Calls().push_back("client shutdown"); }
inline void FakeClientFrame(int msec) { Calls().push_back(Str("client frame %d", msec)); }
inline void FakeServerTick(int msec) { Calls().push_back(Str("server tick %d", msec)); }
inline void FakeShowConsole(int level, bool quitOnClose) {
    Calls().push_back(Str("show console %d %d", level, quitOnClose ? 1 : 0));
}

// A command that logs its arguments, to see what the command buffer ran.
inline void Record_f() { Calls().push_back(std::string("record ") + Cmd_JoinedArgs()); }

class StartupTest : public console_test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        EventScript::Get().Clear();
        EventScript::Get().now = 1000;
        Calls().clear();
        SysEventSeam_Reset();
        sysEventSeam.FetchEvent = EventScript::Fetch;
        sysEventSeam.ShowConsole = FakeShowConsole;
        clientSeam.HandleKey = FakeKey;
        clientSeam.HandleChar = FakeChar;
        clientSeam.MouseMotionEvent = FakeMouse;
        clientSeam.JoystickEvent = FakeJoystick;
        clientSeam.HandlePacket = FakeClientPacket;
        clientSeam.Startup = FakeClientStartup;
        clientSeam.Shutdown = FakeClientShutdown;
        clientSeam.RunFrame = FakeClientFrame;
        serverSeam.ReadPackets = FakeServerPacket;
        serverSeam.Tick = FakeServerTick;
        Com_ClearEventQueue();
        NET_ClearLoopback();
        Com_ResetFrameState();
        Com_CreateFrameCvars();
        // As after start-up: the frame reacts only to later changes.
        com_viewlog->modified = 0;
        com_dedicated->modified = 0;
        Cmd_AddCommand("record", Record_f);
    }
    void TearDown() override {
        Com_ClearEventQueue();
        EventScript::Get().Clear();
        NET_ClearLoopback();
        Com_ResetStartupState();
        SysEventSeam_Reset();
        ConsoleTest::TearDown();
    }
    // Runs the command buffer so console events become calls.
    void RunBuffer() { Cbuf_Run(0); }
    // The fatal text Com_RaiseError ended with, or "(no fatal error)".
    template <typename F>
    std::string FatalOf(F body) {
        try {
            body();
        } catch (const console_test::FatalError &e) {
            Com_ResetErrorState();
            return e.what();
        }
        return "(no fatal error)";
    }
};

using test_support::ScratchDir;

inline NetAddress IpAddress(int last, int port) {
    NetAddress a{};
    a.type = ADDR_IP;
    a.ip[0] = 10;
    a.ip[3] = static_cast<byte>(last);
    a.port = static_cast<uint16_t>(((port & 0xff) << 8) | ((port >> 8) & 0xff));
    return a;
}

}  // namespace startup_test
