// Fuzzes the tokenizer: the first bytes choose a sequence of reads (tokens, quoted strings, the
// more-tokens test, rest-of-line skips and rewinds, each within a line or across lines), the
// rest is the text, attached without a terminator so any read past its end is caught.
#include "uilib/ui_script.h"
#include "uilib/uilib_harness.h"
#include "fuzz/uilib_fuzz_start.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    UilibFuzz_Start();
    if (size < 1) return 0;
    size_t ops = data[0] % 32;
    if (size < 1 + ops) return 0;
    const uint8_t *program = data + 1;
    size_t textSize = size - 1 - ops;
    std::unique_ptr<char[]> text(new char[textSize ? textSize : 1]);
    memcpy(text.get(), data + 1 + ops, textSize);
    Script script;
    script.ParseBuffer(text.get(), static_cast<int>(textSize), "fuzz.urc");
    script.SetReportErrors(ops && (program[0] & 1));
    for (int round = 0; round < 64; round++) {
        uint8_t op = ops ? program[static_cast<size_t>(round) % ops] : static_cast<uint8_t>(round);
        bool cross = op & 1;
        try {
            switch ((op >> 1) % 5) {
            case 0: script.HasMoreTokens(cross); break;
            case 1:
                if (script.HasMoreTokens(cross)) script.NextToken(cross);
                break;
            case 2: script.NextToken(cross); break;
            case 3: script.NextQuotedString(cross); break;
            case 4:
                if (op & 0x80) script.Rewind();
                else script.SkipRestOfLine();
                break;
            }
        } catch (const ScriptError &) {
        } catch (const AbortFrame &) {
            Com_ResetErrorState();
        }
        (void)script.CurrentLine();
    }
    return 0;
}
