// Fuzz target for demo playback: the input is a demo file, played with "demo" on a client that is
// not running (the whole file is read in the command: every record goes through the reader and
// the server message parser, whatever its lengths say).
#include "core/wire/wire_testing.h"
#include "fuzz/client_fuzz_common.h"
#include "core/files/files.h"
#include "core/seams/seam_sys_files.h"
#include "support/posix_file_services.h"
#include "support/scratch_dir.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string demoPath;

void StartFiles() {
    static bool started = false;
    if (started)
        return;
    started = true;
    const std::string &base = test_support::ProcessScratchDir().str();
    std::filesystem::create_directories(base + "/oxil/demos");
    test_support::ProcessScratchDir().Write("oxil/default.cfg", "");
    test_support::InstallPosixFileServices(base);
    Cvar_Get("fs_basepath", "", CVF_STARTUP_ONLY);
    Cvar_SetForced("fs_basepath", base.c_str());
    FS_Startup("oxil");
    CL_RegisterDemoCommands();
    demoPath = base + "/oxil/demos/fuzz.dm3";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start();
    StartFiles();
    if (size > 4 * MAX_MSGLEN)
        return 0;
    if (FILE *f = std::fopen(demoPath.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::memset(&cl, 0, sizeof(cl));
    std::memset(&clc, 0, sizeof(clc));
    cls.state = CA_OFFLINE;
    try {
        Cbuf_ExecuteText(WHEN_NOW, "demo fuzz\n");
    } catch (const AbortFrame &) {
    }
    // A drop error leaves the file open (closing needs a running client): close it here.
    CL_CloseDemoFile();
    clc.demoPlaying = false;
    NET_ClearLoopback();
    return 0;
}
