// Fuzz target for the info-string routines and the text tokenizers, which read text from the
// network (userinfo, server info), configuration files and scripts.
// Input: one selector byte, then key, value and text separated by the byte 0x01.
#include "core/text/info_string.h"
#include "core/text/report.h"
#include "core/text/text_parse.h"
#include "core/text/text_testing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void DiscardPrint(const char *) {}

void Check(bool ok) {
    if (!ok) abort();
}

// Runs a tokenizer over the whole text; a call that stops on a newline is moved past it.
template <typename Parse>
void Tokenize(const std::string &text, Parse parse) {
    const char *cursor = text.c_str();
    for (size_t guard = 0; cursor != nullptr && guard <= text.size() + 2; guard++) {
        const char *before = cursor;
        const char *token = parse(&cursor);
        Check(strlen(token) < TEXT_TOKEN_SIZE);
        if (cursor != nullptr) Check(cursor >= text.c_str() && cursor <= text.c_str() + text.size());
        if (token[0] == '\0' && cursor != nullptr) Text_SkipRestOfLine(&cursor);
        Check(cursor == nullptr || cursor > before || *cursor == '\0');  // every call makes progress
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        reportSeam.Print = DiscardPrint;  // keep refusals quiet
        started = true;
    }
    if (size == 0) return 0;
    uint8_t selector = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    rest.erase(std::remove(rest.begin(), rest.end(), '\0'), rest.end());

    std::string parts[3];
    int which = 0;
    for (char c : rest) {
        if (c == '\x01' && which < 2)
            which++;
        else
            parts[which] += c;
    }
    std::string &key = parts[0], &value = parts[1], &text = parts[2];

    // Info strings: an oversize string is a drop error by design, so keep below the limit.
    char info[MAX_INFO_STRING];
    size_t len = text.size() < MAX_INFO_STRING - 1 ? text.size() : MAX_INFO_STRING - 1;
    memcpy(info, text.data(), len);
    info[len] = '\0';

    Info_ValueForKey(info, key.c_str());
    if (selector & 1) Info_RemoveKey(info, key.c_str());
    Check(strlen(info) < MAX_INFO_STRING);
    Info_SetValueForKey(info, key.c_str(), (selector & 2) ? "" : value.c_str());
    Check(strlen(info) < MAX_INFO_STRING);
    Check(strlen(Info_ValueForKey(info, key.c_str())) < MAX_INFO_VALUE);

    const char *cursor = info;
    char k[MAX_INFO_KEY], v[MAX_INFO_VALUE];
    for (int guard = 0; guard < MAX_INFO_STRING; guard++) {
        Info_ReadPair(&cursor, k, v);
        Check(strlen(k) < MAX_INFO_KEY && strlen(v) < MAX_INFO_VALUE);
        if (k[0] == '\0') break;
    }

    // Tokenizers over the whole input.
    std::string all = key + value + text;
    Text_ResetLineCount();
    Tokenize(all, [](const char **p) { return Text_ParseAny(p); });
    Tokenize(all, [](const char **p) { return Text_ParseToken(p, false); });
    Tokenize(all, [](const char **p) { return Text_ParseTokenLine(p, true); });
    Tokenize(all, [](const char **p) { return Text_ParseTokenLine(p, false); });
    const char *braced = all.c_str();
    Text_SkipBracedSection(&braced);
    bool crossed = false;
    Text_SkipWhitespace(all.c_str(), &crossed);
    return 0;
}
