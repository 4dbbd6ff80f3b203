// Test helpers for the console kernel: a capture of everything printed, a fatal-error hook that
// throws instead of ending the program, an in-memory file system behind the console's file hooks,
// and a fixture that starts the buffer, commands and variables afresh for each test.
#pragma once

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/config_write.h"
#include "core/console/cvar.h"
#include "core/seams/seam_client.h"
#include "core/seams/seam_server.h"
#include "core/seams/seam_sys.h"
#include "core/seams/seam_ui.h"
#include "core/console/zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace console_test {

// Thrown by the fake fatal-error hook; what() is the fatal text.
struct FatalError : std::runtime_error {
    explicit FatalError(const std::string &text) : std::runtime_error(text) {}
};

inline std::string &Printed() {
    static std::string text;
    return text;
}

inline int &FakeClock() {
    static int msec = 0;
    return msec;
}

inline void CaptureConsole(const char *text) { Printed() += text; }
inline void ThrowFatal(const char *text) { throw FatalError(text); }
inline int ReadFakeClock() { return FakeClock(); }

// An in-memory game directory behind consoleFilesSeam: whole files by name, open handles that collect
// written text until they are closed.
struct MemFiles {
    std::map<std::string, std::string> files;
    std::map<int, std::pair<std::string, std::string>> open;  // handle -> (name, text so far)
    int nextHandle = 1;
    bool started = true;
    bool failOpen = false;
    bool failClose = false;      // every close answers false (a full disk found at fclose)
    int failWriteAfter = -1;     // writes after this many succeed come back short (-1: never)
    std::vector<std::string> renames;
    std::vector<std::string> removed;

    static MemFiles &Get() {
        static MemFiles fs;
        return fs;
    }
    void Reset() { *this = MemFiles{}; }

    static bool IsStarted() { return Get().started; }
    static int OpenWrite(const char *name) {
        MemFiles &fs = Get();
        if (fs.failOpen) return 0;
        int h = fs.nextHandle++;
        fs.open[h] = {name, ""};
        return h;
    }
    static int Write(const void *buffer, int length, int handle) {
        MemFiles &fs = Get();
        auto it = fs.open.find(handle);
        if (it == fs.open.end()) return 0;
        if (fs.failWriteAfter == 0) return 0;
        if (fs.failWriteAfter > 0) fs.failWriteAfter--;
        it->second.second.append(static_cast<const char *>(buffer), static_cast<size_t>(length));
        fs.files[it->second.first] = it->second.second;  // visible at once, as unbuffered writes are
        return length;
    }
    static bool Close(int handle) {
        MemFiles &fs = Get();
        auto it = fs.open.find(handle);
        if (it == fs.open.end()) return false;
        fs.files[it->second.first] = it->second.second;
        fs.open.erase(it);
        return !fs.failClose;
    }
    static void Remove(const char *name) {
        MemFiles &fs = Get();
        fs.files.erase(name);
        fs.removed.push_back(name);
    }
    static void Unbuffered(int) {}
    static int ReadFile(const char *name, void **buffer) {
        MemFiles &fs = Get();
        auto it = fs.files.find(name);
        if (it == fs.files.end()) {
            if (buffer) *buffer = nullptr;
            return -1;
        }
        int len = static_cast<int>(it->second.size());
        if (buffer) {
            char *block = static_cast<char *>(Z_AllocTemp(len + 1));
            std::memcpy(block, it->second.data(), static_cast<size_t>(len));
            block[len] = '\0';
            *buffer = block;
        }
        return len;
    }
    static void FreeFile(void *buffer) { Z_Free(buffer); }
    static bool Rename(const char *from, const char *to) {
        MemFiles &fs = Get();
        auto it = fs.files.find(from);
        if (it == fs.files.end()) return false;
        fs.files[to] = it->second;
        fs.files.erase(it);
        fs.renames.push_back(std::string(from) + " -> " + to);
        return true;
    }

    static void Install() {
        Get().Reset();
        consoleFilesSeam.isStarted = IsStarted;
        consoleFilesSeam.openTextWrite = OpenWrite;
        consoleFilesSeam.openWrite = OpenWrite;
        consoleFilesSeam.write = Write;
        consoleFilesSeam.close = Close;
        consoleFilesSeam.setUnbuffered = Unbuffered;
        consoleFilesSeam.readFile = ReadFile;
        consoleFilesSeam.freeFile = FreeFile;
        consoleFilesSeam.rename = Rename;
        consoleFilesSeam.remove = Remove;
    }
};

// Starts the console kernel afresh: seams reset to fakes that capture, an in-memory file system,
// an empty buffer, the script commands and the variable commands.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SysSeam_Reset();
        UiSeam_Reset();
        ClientSeam_Reset();
        ServerSeam_Reset();
        ConsoleFilesSeam_Reset();
        Com_StopRedirect();
        Com_ResetErrorState();
        Com_SetStartupComplete(false);
        sysSeam.WriteConsole = CaptureConsole;
        sysSeam.FatalError = ThrowFatal;
        sysSeam.ClockMsec = ReadFakeClock;
        FakeClock() = 100000;
        MemFiles::Install();
        Cbuf_Startup();
        Cmd_ClearAll();
        Cmd_Startup();
        Cvar_Startup();
        Printed().clear();
    }

    void TearDown() override {
        Com_CloseLogs();
        Com_StopRedirect();
        ConsoleFilesSeam_Reset();
        SysSeam_Reset();
        UiSeam_Reset();
        ClientSeam_Reset();
        ServerSeam_Reset();
    }

    // Everything printed since the last call.
    std::string TakePrinted() {
        std::string text = Printed();
        Printed().clear();
        return text;
    }

    // Runs text through the buffer as a script would.
    void Run(const std::string &text) {
        Cbuf_AddText(text.c_str());
        Cbuf_Run(0);
    }
};

}  // namespace console_test
