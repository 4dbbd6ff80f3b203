// TikiTokenReader: the word reader of `.tik` model definitions and of the sound system's
// parameter files.
//
// It splits a text into words and quoted strings, knows line ends (a caller may ask for the next
// word of the current line only), skips three comment forms (';' or '#' or "//" to the end of the
// line, "/*" up to "*/" and then to the end of that line), turns backslash escapes into their
// characters, and handles two directives, lines that start with '$':
//   $define NAME value   a constant, substituted inside later words written as $NAME$
//   $include path        reads another file in place, through a chain of nested readers
// Every message is a developer print; nothing fails the caller (missing words read as empty).
#pragma once

#include <cstdint>

class TikiTokenReader {
public:
    static constexpr int MAX_TOKEN_CHARS = 256;  // a word keeps at most 255 characters
    static constexpr int MAX_DEFINES = 48;       // per reader
    static constexpr int MAX_INCLUDE_DEPTH = 16; // nested $include chains stop here

    TikiTokenReader();
    ~TikiTokenReader();
    TikiTokenReader(const TikiTokenReader &) = delete;
    TikiTokenReader &operator=(const TikiTokenReader &) = delete;

    // Clears every field (the text is not freed: use Close for that).
    void Init();
    // Closes the reader and reads the file (a game path) into a text the reader owns; 1 on
    // success, 0 (and "Tiki:LoadFile Couldn't load %s\n" unless quiet) when it cannot be read.
    int LoadFile(const char *path, bool quiet);
    // Attaches a text the reader does not own and rewinds.
    void SetBuffer(const char *text, int length, const char *name);

    // Whether a word follows; without crossing lines only on the current line.
    bool HasToken(bool crossLines);
    // The next word; an empty word at the end of the text. Valid until the next read.
    const char *ReadToken(bool crossLines);
    // The next quoted string (without its quotes).
    const char *ReadQuoted(bool crossLines);
    int ReadInt(bool crossLines);
    float ReadFloat(bool crossLines);
    // The next read of the innermost reader returns the same word again.
    void PushBack();

    // The line of the innermost reader (1 at the start of a text).
    int LineNumber() const;
    // The file name of the innermost reader.
    const char *FileName() const;
    // The cursor is at the end of this reader's text.
    bool AtEnd() const;
    // Moves the innermost reader's cursor to the next '\n'; true at the end of its text.
    bool SkipToEOL();
    // Closes includes, clears defines and flags and goes back to the start of the text, line 1.
    void Rewind();
    // Closes includes, frees an owned text and clears everything.
    void Close();

    void AddDefine(const char *name, const char *value);
    // The value of a define (names compare without case), or null.
    const char *LookupDefine(const char *name) const;
    int DefineCount() const { return numDefines_; }

private:
    enum SkipResult { SKIP_WORD, SKIP_END, SKIP_INCLUDED };
    const char *ReadNext(bool crossLines, bool quotedOnly);

    const TikiTokenReader *Innermost() const;
    TikiTokenReader *Innermost();
    void CloseIncluded();
    bool IsCommentStart(const char *p) const;
    // Skips a comment that starts at the cursor up to (not over) the end of its line.
    void SkipComment();
    SkipResult SkipToWord(bool crossLines);
    // Reads a directive at the cursor ('$' and a keyword); false when it is not one (the cursor
    // is then back on the '$').
    bool HandleDirective();
    void ReadDirectiveWord(char *out);
    void ReadPlainWord();
    void ReadStringBody();
    void Substitute();

    bool endFlag_;
    bool pushedBack_;
    TikiTokenReader *included_;
    TikiTokenReader *including_;
    int depth_;  // includers above this reader
    char fileName_[256];
    const char *cursor_;
    const char *end_;
    const char *start_;
    char defineNames_[MAX_DEFINES][256];
    char defineValues_[MAX_DEFINES][256];
    int numDefines_;
    int line_;
    char token_[MAX_TOKEN_CHARS];
    bool ownsBuffer_;
    char *buffer_;
    int length_;
};
