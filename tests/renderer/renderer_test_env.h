// What the renderer suites share: a stand-in client's service table (the engine's console
// kernel for variables and commands, an in-memory file store or the real file system), the
// recording GL driver added by name, and errors raised as a catchable test exception.
#pragma once

#include "abi/r_public.h"
#include "tests/renderer/fake_gl.h"

#include <map>
#include <string>
#include <vector>

namespace renderer_test {

// A renderer error: fatal and drop errors are thrown as this in the suites.
struct RendererError {
    int severity;
    std::string message;
};

// Files written through the table while the in-memory store is used.
extern std::map<std::string, std::vector<uint8_t>> writtenFiles;
// While set, writes through the table store nothing, as on a full disk.
extern bool failFileWrites;
// Console text run through the command buffer slot, one entry a call.
extern std::vector<std::string> executedText;
// The last statistics handed to the client.
extern int renderStats[6];

// The service table; realFiles routes the file slots to the engine's file system.
RendererImports MakeImports(bool realFiles);
// Starts the console kernel once (developer 1, so warnings print) and adds the recording
// drivers "fakegl" and "fakegl_missing".
void StartKernel();
// The recording driver's control record (the library is kept loaded for the process).
FakeGLControl &Fake();
// Sets a console variable by force (cheat and latched ones included).
void Set(const char *name, const char *value);

}  // namespace renderer_test
