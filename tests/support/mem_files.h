// MemFiles: an in-memory game directory behind the console's file seam (consoleFilesSeam), for
// suites that exercise scripts, the log and configuration writing without a file system. Writes
// can be made to fail, to show what a full disk does.
#pragma once

#include "core/console/common.h"
#include "core/console/zone.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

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
    // Appending starts from what the file already holds.
    static int OpenAppend(const char *name) {
        int h = OpenWrite(name);
        if (h) Get().open[h].second = Get().files[name];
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
        consoleFilesSeam.IsStarted = IsStarted;
        consoleFilesSeam.OpenTextWrite = OpenWrite;
        consoleFilesSeam.OpenWrite = OpenWrite;
        consoleFilesSeam.OpenAppend = OpenAppend;
        consoleFilesSeam.Write = Write;
        consoleFilesSeam.Close = Close;
        consoleFilesSeam.SetUnbuffered = Unbuffered;
        consoleFilesSeam.ReadFile = ReadFile;
        consoleFilesSeam.FreeFile = FreeFile;
        consoleFilesSeam.Rename = Rename;
        consoleFilesSeam.Remove = Remove;
    }
};

}  // namespace test_support
