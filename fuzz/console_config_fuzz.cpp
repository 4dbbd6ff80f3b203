// Fuzz target for the configuration writer and exec: random saved values and alias texts are
// written, executed in a fresh console, and must come back exactly; values the writer must leave
// out (double quote, CR, LF, too long) must not reach the file. An alias text of quoted arguments
// is written bare and must come back whole.
// Input: up to 32 texts separated by the byte 0x00; even ones become values of saved variables,
// odd ones alias texts.
#include "core/console/cmd.h"
#include "core/console/config_write.h"
#include "core/console/console_testing.h"
#include "fuzz/console_fuzz_common.h"

#include <cstdint>
#include <vector>

namespace {

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

constexpr int MAX_TEXTS = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    console_fuzz::Reset();
    std::vector<std::string> texts;
    std::string input(reinterpret_cast<const char *>(data), size);
    for (size_t start = 0; start <= input.size() && texts.size() < MAX_TEXTS;) {
        size_t end = input.find('\0', start);
        if (end == std::string::npos) end = input.size();
        texts.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    std::vector<bool> expectBack(texts.size());
    std::vector<std::string> aliasBody(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        std::string name = (i % 2 == 0 ? "fz_" : "fa_") + std::to_string(i);
        const std::string &t = texts[i];
        if (i % 2 == 0) {
            Cvar_Get(name.c_str(), "", CVF_SAVED);
            Cvar_SetForced(name.c_str(), t.c_str());
            expectBack[i] = Com_IsSafeConfigValue(t.c_str()) && !t.empty() && t.size() <= static_cast<size_t>(CONFIG_SETA_VALUE_MAX);
        } else {
            Cmd_SetAlias(name.c_str(), t.c_str());
            // The stored text is cut to 1023 characters; its final newline is the alias command's own
            // terminator and is written without it.
            std::string stored = t.substr(0, 1023);
            if (!stored.empty() && stored.back() == '\n') stored.pop_back();
            aliasBody[i] = stored;
            // "alias NAME \"TEXT\"\n" must fit one line of 1023 characters; a text of quoted
            // arguments (an item name with a blank) is written bare, "alias NAME TEXT\n".
            if (Cmd_ReadsBackAsQuotedArgs(stored.c_str()))
                expectBack[i] = (6 + name.size() + 1 + stored.size() + 1) <= 1023;
            else
                expectBack[i] = Com_IsSafeConfigValue(stored.c_str()) && (6 + name.size() + 2 + stored.size() + 2) <= 1023;
        }
    }
    Com_SaveConfigFile("fz.cfg");
    std::string file = test_support::MemFiles::Get().files["fz.cfg"];
    Check(test_support::MemFiles::Get().files.count("fz.cfg.tmp") == 0, "temporary file left");
    // Every line is a comment, a seta line or an alias line: nothing else can run at exec.
    size_t lines = 0;
    for (size_t start = 0, end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = file.substr(start, end - start);
        Check(line.rfind("//", 0) == 0 || line.rfind("seta fz_", 0) == 0 || line.rfind("alias fa_", 0) == 0,
              "unexpected line");
        Check(line.find('\r') == std::string::npos, "CR in a line");
        lines++;
    }

    std::vector<std::string> saved = texts;
    test_support::MemFiles::Get().files.erase("fz.cfg.tmp");
    std::string keep = file;
    console_fuzz::Reset();
    test_support::MemFiles::Get().files["fz.cfg"] = keep;
    Cbuf_AddText("exec fz.cfg\n");
    Cbuf_Run(0);
    Check(Cbuf_HeldBytes() == 0, "script left in the buffer");

    for (size_t i = 0; i < saved.size(); i++) {
        std::string name = (i % 2 == 0 ? "fz_" : "fa_") + std::to_string(i);
        if (i % 2 == 0) {
            ConsoleVar *v = Cvar_Lookup(name.c_str());
            if (expectBack[i]) {
                Check(v != nullptr && saved[i] == v->string, "saved value did not come back");
            } else {
                Check(v == nullptr, "a value that must not be written came back");
            }
        } else {
            const char *text = Cmd_AliasText(name.c_str());
            if (expectBack[i]) {
                Check(text != nullptr && aliasBody[i] + "\n" == text, "alias text did not come back");
            } else {
                Check(text == nullptr, "an alias that must not be written came back");
            }
        }
    }
    Z_CheckHeap();
    return 0;
}
