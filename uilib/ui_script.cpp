// The tokenizer: character classes, escapes, limits and the eight error texts.
#include "uilib/ui_script.h"

#include "core/console/zone.h"
#include "uilib/ui_imports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CLASS_DECLARATION(Class, Script, nullptr){
    {nullptr, nullptr},
};

namespace {
// Bytes compare as signed: every byte of 128 and above is a blank as well.
constexpr bool IsBlank(char c) { return static_cast<signed char>(c) <= 32; }
constexpr bool IsSeparator(char c) { return IsBlank(c) || c == ','; }

// Bytes that always belong to a plain token as they stand: not a separator, not the start of a
// comment (';', '/'), not an escape. A token is mostly a run of these, copied at once.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int c = 0; c < 256; c++) {
            char b = static_cast<char>(c);
            plain[c] = !IsSeparator(b) && b != ';' && b != '/' && b != '\\';
        }
    }
    constexpr bool operator()(char c) const { return plain[static_cast<unsigned char>(c)]; }
};
constexpr PlainBytes IsPlain;
}  // namespace

Script::Script() = default;

Script::~Script() { ReleaseBuffer(); }

void Script::Fail(const char *format, ...) const {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (reportErrors) throw ScriptError{message};
    uiImports.Com_RaiseError(SEVERITY_DROP, "%s", message);
    throw AbortFrame(SEVERITY_DROP);  // the error slot does not return; this keeps the promise if it did
}

void Script::LoadFile(const char *name) {
    ReleaseBuffer();
    // The file system takes an empty name for a fatal error; a layout's include, a script cvar or
    // a resource's file name can be empty, and that is this file's load failure instead.
    if (!name || !name[0]) {
        if (reportErrors) throw ScriptError{"Script::LoadFile : Couldn't load a file without a name\n"};
        ReportError("LoadFile", "Couldn't load a file without a name\n");
    }
    void *buffer = nullptr;
    int size = uiImports.FS_ReadFileQuiet(name, &buffer);
    if (size < 0 || !buffer) {
        if (reportErrors) throw ScriptError{std::string("Script::LoadFile : Couldn't load ") + name + "\n"};
        ReportError("LoadFile", "Couldn't load %s\n", name);
    }
    char *block = static_cast<char *>(Z_AllocZeroed(size > 0 ? size : 1));
    memcpy(block, buffer, static_cast<size_t>(size));
    uiImports.FS_FreeFile(buffer);
    ParseBuffer(block, size, name);
    ownsText = true;
}

void Script::ParseBuffer(const char *buffer, int size, const char *name) {
    ReleaseBuffer();
    text = buffer;
    length = size < 0 ? 0 : size;
    Rewind();
    end = text + length;
    fileName = name ? name : "";
}

void Script::ReleaseBuffer() {
    if (ownsText && text) Z_Free(const_cast<char *>(text));
    text = cursor = end = nullptr;
    line = 0;
    ownsText = false;
    memset(token, 0, sizeof token);
}

void Script::Rewind() {
    cursor = text;
    line = 1;
}

void Script::RequireMoreData() const {
    if (cursor >= end) Fail("End of token file reached prematurely reading %s\n", fileName.c_str());
}

void Script::SkipBlanks(bool crossLines) {
    for (;;) {
        RequireMoreData();
        char c = *cursor;
        if (!IsSeparator(c)) return;
        cursor++;
        if (c == '\n') {
            if (!crossLines) Fail("Line %i is incomplete in file %s\n", line, fileName.c_str());
            line++;
        }
    }
}

bool Script::AtCommentStart() const {
    if (cursor >= end) return false;
    if (*cursor == ';') return true;
    return *cursor == '/' && cursor + 1 < end && cursor[1] == '/';
}

void Script::SkipBlanksAndComments(bool crossLines) {
    SkipBlanks(crossLines);
    while (AtCommentStart()) {
        SkipRestOfLine();
        SkipBlanks(crossLines);
    }
}

bool Script::SkipRestOfLine() {
    while (cursor < end && *cursor != '\n') cursor++;
    return cursor >= end;
}

bool Script::HasMoreTokens(bool crossLines) {
    if (!cursor || cursor >= end) return false;
    for (;;) {
        while (IsBlank(*cursor)) {
            if (*cursor == '\n') {
                if (!crossLines) return false;
                line++;
            }
            cursor++;
            if (cursor >= end) return false;
        }
        if (!AtCommentStart()) return true;
        if (SkipRestOfLine()) return false;
    }
}

char Script::Escaped(char c) const {
    switch (c) {
    case 'n':
    case 'r': return '\n';
    default: return c;  // \" \' \\ and any other byte stand for themselves
    }
}

const char *Script::NextToken(bool crossLines) {
    // After HasMoreTokens the cursor stands on the token already: nothing to skip.
    if (cursor >= end || !IsPlain(*cursor)) SkipBlanksAndComments(crossLines);
    if (*cursor == '"') return NextQuotedString(crossLines);
    int n = 0;
    while (cursor < end) {
        // A run of plain bytes: no line end in it, so a token too long fails on this same line.
        const char *run = cursor;
        while (run < end && IsPlain(*run)) run++;
        if (run != cursor) {
            size_t count = static_cast<size_t>(run - cursor);
            if (static_cast<size_t>(n) + count >= static_cast<size_t>(SCRIPT_MAX_TOKEN))
                Fail("Token too large on line %i in file %s\n", line, fileName.c_str());
            memcpy(token + n, cursor, count);
            n += static_cast<int>(count);
            cursor = run;
            if (cursor >= end) break;
        }
        if (IsSeparator(*cursor) || AtCommentStart()) break;
        char c = *cursor;
        if (c == '\\' && cursor + 1 < end) {
            c = Escaped(cursor[1]);
            cursor += 2;
        } else {
            cursor++;
        }
        token[n++] = c;
        if (n == SCRIPT_MAX_TOKEN) Fail("Token too large on line %i in file %s\n", line, fileName.c_str());
    }
    token[n] = 0;
    return token;
}

const char *Script::NextQuotedString(bool crossLines) {
    SkipBlanksAndComments(crossLines);
    if (*cursor != '"') Fail("Expecting string on line %i in file %s\n", line, fileName.c_str());
    int startLine = line;
    cursor++;
    int n = 0;
    for (;;) {
        if (cursor >= end)
            Fail("End of token file reached prematurely while reading string on\nline %d in file %s\n", startLine,
                 fileName.c_str());
        char c = *cursor;
        if (c == '"') break;
        if (c == '\n') Fail("Line %i is incomplete while reading string in file %s\n", line, fileName.c_str());
        if (c == '\\' && cursor + 1 < end) {
            c = Escaped(cursor[1]);
            cursor += 2;
        } else {
            cursor++;
        }
        token[n++] = c;
        if (n == SCRIPT_MAX_TOKEN) Fail("String too large on line %i in file %s\n", line, fileName.c_str());
    }
    token[n] = 0;
    cursor++;
    return token;
}
