// Fuzz target for key bindings through the console: each line of the input runs as a bind,
// altbind, ctrlbind or unbind command (the first byte picks which, the rest is the key name and
// the text), then the named key goes down and up with ALT or CTRL held. Key names must read
// back as their keys, and the saved binding lines must stay one command a line.
#include "client/client_testing.h"
#include "fuzz/client_fuzz_common.h"

#include "core/console/config_write.h"

#include <algorithm>
#include <string>

namespace {

std::string saved;
int WriteSaved(const void *buffer, int length, int) {
    saved.append(static_cast<const char *>(buffer), static_cast<size_t>(length));
    return length;
}
void Discard(const char *) {}

constexpr const char *COMMANDS[] = {"bind", "altbind", "ctrlbind", "unbind", "unaltbind", "unctrlbind",
                                    "bindlist", "unbindall"};

bool StartsWith(const std::string &line, const char *prefix) { return line.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_fuzz::Start([] {
        CL_RegisterBindCommands();
        Cvar_Get("cl_altbindings", "1", 0);
        Cvar_Get("cl_ctrlbindings", "1", 0);
        consoleFilesSeam.Write = WriteSaved;
    });
    if (size > 16 * 1024)
        return 0;
    CL_ResetKeys();
    clientLinksSeam.QueueKeyText = Discard;
    cls.state = CA_IN_GAME;
    cls.keyCatchers = 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (int n = 0; n < 64 && start < input.size(); ++n) {
        size_t end = input.find('\n', start);
        std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? input.size() : end + 1;
        if (line.empty())
            continue;
        unsigned char pick = static_cast<unsigned char>(line[0]);
        std::string command = std::string(COMMANDS[pick % 8]) + " " + line.substr(1);
        Cmd_RunLine(command.c_str());

        Cmd_SplitArgs(line.c_str() + 1);
        int key = CL_KeyNumberForName(Cmd_ArgAt(0));
        if (key < -1 || key > 255)
            abort();
        if (key >= 0) {
            std::string name = CL_KeyNameForNumber(key);
            if (CL_KeyNumberForName(name.c_str()) != key)
                abort();
            int modifier = (pick & 8) ? K_ALT : K_CTRL;
            CL_HandleKey(modifier, 1, n);
            CL_HandleKey(key, 1, n);
            CL_HandleKey(modifier, 0, n);
            CL_HandleKey(key, 0, n);
        }
        const char *binding = CL_KeyBinding(key);
        if (binding && std::strlen(binding) > MAX_BINDING_TEXT)
            abort();
    }
    saved.clear();
    CL_SaveBindings(1);
    size_t from = 0;
    while (from < saved.size()) {
        size_t eol = saved.find('\n', from);
        if (eol == std::string::npos)
            abort();  // every line ends
        std::string line = saved.substr(from, eol - from);
        if (!(line == "unbindall" || StartsWith(line, "bind ") || StartsWith(line, "altbind ") ||
              StartsWith(line, "ctrlbind ")))
            abort();
        if (line != "unbindall" && (line.back() != '"' || std::count(line.begin(), line.end(), '"') != 2))
            abort();  // one quoted text a line: nothing runs as a command of its own
        from = eol + 1;
    }
    CL_ReleaseAllKeys();
    return 0;
}
