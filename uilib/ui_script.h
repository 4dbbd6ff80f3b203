// Script: the text tokenizer of the layout files and the game UI's definition files. It holds one
// whole text (a loaded file or a caller's buffer) and hands out tokens and quoted strings, within
// a line or across lines, skipping comments (';' and "//") and counting lines. Nothing past the
// end of the text is ever read.
//
// Errors are drop errors naming the line and the file; a reader that must survive bad input (the
// layout reader) turns on SetReportErrors, and then every error is thrown as a ScriptError
// carrying the same text instead.
#pragma once

#include "core/text/str.h"
#include "object/class.h"

#include <string>

constexpr int SCRIPT_MAX_TOKEN = 256;  // bytes of the token buffer, the terminator included

struct ScriptError {
    std::string message;
};

class Script : public Class {
    CLASS_PROTOTYPE(Script);

public:
    Script();
    ~Script() override;

    void LoadFile(const char *fileName);
    void ParseBuffer(const char *buffer, int length, const char *name);
    void ReleaseBuffer();
    void Rewind();
    const char *SourceName() const { return fileName.c_str(); }
    int CurrentLine() const { return line; }
    bool HasMoreTokens(bool crossLines);
    const char *NextToken(bool crossLines);
    const char *NextQuotedString(bool crossLines);
    bool SkipRestOfLine();
    void SetReportErrors(bool report) { reportErrors = report; }

private:
    [[noreturn]] void Fail(const char *format, ...) const OXIL_PRINTF(2, 3);
    void RequireMoreData() const;
    void SkipBlanks(bool crossLines);
    bool AtCommentStart() const;
    void SkipBlanksAndComments(bool crossLines);
    char Escaped(char c) const;

    str fileName;
    const char *cursor = nullptr;
    const char *end = nullptr;
    int32_t line = 0;
    char token[SCRIPT_MAX_TOKEN] = {};
    bool ownsText = false;
    const char *text = nullptr;
    int32_t length = 0;
    bool reportErrors = false;
};
