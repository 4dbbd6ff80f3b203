// The word reader of `.tik` files and sound parameter files (see tiki_token_reader.h).
#include "tiki/tiki_token_reader.h"

#include "core/console/common.h"
#include "core/files/files.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"

#include <cstdlib>
#include <cstring>

namespace {

// Splits a text buffer into words and quoted strings, skipping blanks and comments and carrying
// out `$define` and `$include` lines on the way. An include opens a child reader linked both ways;
// reads are passed down to it until it runs dry, then this reader continues behind the directive.
// Defines are copied into a child when it opens, and later ones climb from the child to its
// includers. The current word lives in the reader's own token buffer, which is also what pushing
// back hands out again.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Copies at most 255 characters, always terminated.
void CopyField(char *dest, const char *src) {
    size_t n = std::strlen(src);
    // Destinations need 256 bytes, 255 characters and the terminator. Longer file names, define
    // names and values are cut silently.
    if (n > 255) n = 255;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Both \n and \r turn into a line feed. There is no tab escape: \t gives the letter t.
char EscapedChar(char c) {
    switch (c) {
    case 'n':
    case 'r':
        return '\n';
    default:  // '"', '\'', '\\' and every other character stand for themselves
        return c;
    }
}

}  // namespace

TikiTokenReader::TikiTokenReader() { Init(); }

TikiTokenReader::~TikiTokenReader() { Close(); }

// Only assigns fields and frees nothing, so that the constructor can call it on unset members. On
// an open reader, go through Close, or the buffer and the include would be lost.
void TikiTokenReader::Init() {
    endFlag_ = false;
    pushedBack_ = false;
    included_ = nullptr;
    including_ = nullptr;
    depth_ = 0;
    fileName_[0] = '\0';
    cursor_ = end_ = start_ = nullptr;
    numDefines_ = 0;
    line_ = 1;
    token_[0] = '\0';
    ownsBuffer_ = false;
    buffer_ = nullptr;
    length_ = 0;
}

void TikiTokenReader::CloseIncluded() {
    if (!included_) return;
    delete included_;  // its destructor closes its own includes
    included_ = nullptr;
}

void TikiTokenReader::Close() {
    CloseIncluded();
    // Text given to SetBuffer belongs to the caller and must not reach Z_Free.
    if (ownsBuffer_ && buffer_) Z_Free(buffer_);
    TikiTokenReader *including = including_;
    int depth = depth_;
    Init();
    including_ = including;  // a closed include stays linked until its includer deletes it
    depth_ = depth;
}

// Returns 1 on success and 0 on failure. The previous contents are closed first, so a failed load
// leaves the reader empty instead of on its old file.
int TikiTokenReader::LoadFile(const char *path, bool quiet) {
    Close();
    void *data = nullptr;
    int length = FS_ReadFile(path, &data, quiet);
    if (length < 0 || !data) {
        if (!quiet) Com_DevPrint("Tiki:LoadFile Couldn't load %s\n", path);
        return 0;
    }
    // A private copy lets the file system's buffer be released at once; the extra byte holds the
    // terminator.
    buffer_ = static_cast<char *>(Z_TagMalloc(length + 1, ZONE_TIKI));
    std::memcpy(buffer_, data, size_t(length));
    buffer_[length] = '\0';
    FS_FreeFile(data);
    ownsBuffer_ = true;
    length_ = length;
    CopyField(fileName_, path);
    start_ = cursor_ = buffer_;
    end_ = buffer_ + length;
    line_ = 1;
    return 1;
}

// Keeps the pointer without copying, so the text must outlive its use here. A negative length
// counts as 0 and a null name as empty.
void TikiTokenReader::SetBuffer(const char *text, int length, const char *name) {
    Close();
    buffer_ = const_cast<char *>(text);
    ownsBuffer_ = false;
    length_ = length < 0 ? 0 : length;
    CopyField(fileName_, name ? name : "");
    start_ = text;
    // Comes last because Rewind works out the cursor and the end from start_ and length_.
    Rewind();
}

// Starts the same text over. Defines and the open include are dropped because the directives will
// run again during the second pass.
void TikiTokenReader::Rewind() {
    CloseIncluded();
    numDefines_ = 0;
    endFlag_ = false;
    pushedBack_ = false;
    cursor_ = start_;
    end_ = start_ ? start_ + length_ : nullptr;
    line_ = 1;
    token_[0] = '\0';
}

// Follows the chain of open includes to the deepest one, which is this reader when none is open.
// Line numbers, file names, line skipping and pushing back all act on that reader.
const TikiTokenReader *TikiTokenReader::Innermost() const {
    const TikiTokenReader *r = this;
    while (r->included_) r = r->included_;
    return r;
}

TikiTokenReader *TikiTokenReader::Innermost() {
    TikiTokenReader *r = this;
    while (r->included_) r = r->included_;
    return r;
}

int TikiTokenReader::LineNumber() const { return Innermost()->line_; }
const char *TikiTokenReader::FileName() const { return Innermost()->fileName_; }
// Speaks for this reader's own text alone, even while an include is open. A reader without a
// buffer counts as being at its end.
bool TikiTokenReader::AtEnd() const { return !cursor_ || cursor_ >= end_; }

// Stops on the line feed without consuming it, so that a later read across lines still counts it.
// Returns true when the text ends before another line.
bool TikiTokenReader::SkipToEOL() {
    TikiTokenReader *r = Innermost();
    if (r->AtEnd()) return true;
    while (r->cursor_ < r->end_ && *r->cursor_ != '\n') ++r->cursor_;
    return r->cursor_ >= r->end_;
}

// Sets a flag and leaves the word where it is, so one word can be pushed back, not several.
void TikiTokenReader::PushBack() { Innermost()->pushedBack_ = true; }

// The test is also made inside plain words, so `a;b` reads as `a`, while the slash in `a/b` does
// not end the word.
bool TikiTokenReader::IsCommentStart(const char *p) const {
    if (p >= end_) return false;
    if (*p == ';' || *p == '#') return true;
    return *p == '/' && p + 1 < end_ && (p[1] == '/' || p[1] == '*');
}

void TikiTokenReader::SkipComment() {
    if (cursor_[0] == '/' && cursor_ + 1 < end_ && cursor_[1] == '*') {
        cursor_ += 2;
        while (cursor_ < end_ && !(cursor_[0] == '*' && cursor_ + 1 < end_ && cursor_[1] == '/')) ++cursor_;
        // The loop stopped on the star, so two steps pass the closing pair. An unclosed block runs
        // to the end of the text.
        if (cursor_ < end_) cursor_ += 2;
    }
    while (cursor_ < end_ && *cursor_ != '\n') ++cursor_;
}

// Consumes no word, but does move past blanks and comments and counts the lines it crosses. A
// directive counts as a token here, because directives are carried out in SkipToWord.
bool TikiTokenReader::HasToken(bool crossLines) {
    while (included_) {
        bool found = included_->HasToken(crossLines);
        // A drained include is closed only when the caller may cross lines; otherwise its answer
        // stands.
        if (found || !crossLines || !included_->AtEnd()) return found;
        CloseIncluded();
    }
    if (pushedBack_) return true;
    if (AtEnd()) return false;
    for (;;) {
        while (cursor_ < end_ && IsBlank(*cursor_)) {
            if (*cursor_ == '\n') {
                // The line feed is left in place, so asking again on the same line gives the same
                // answer.
                if (!crossLines) return false;
                ++line_;
            }
            ++cursor_;
        }
        if (cursor_ >= end_) return false;
        if (!IsCommentStart(cursor_)) return true;
        SkipComment();
        if (cursor_ >= end_) return false;
    }
}

// Reads a bare or quoted word without escapes or comment checks, and stays on the directive's
// line. With nothing left on the line the result is empty. Characters beyond the limit are
// dropped, but the cursor still passes them.
void TikiTokenReader::ReadDirectiveWord(char *out) {
    int n = 0;
    while (cursor_ < end_ && IsBlank(*cursor_) && *cursor_ != '\n') ++cursor_;
    if (cursor_ < end_ && *cursor_ == '"') {
        ++cursor_;
        while (cursor_ < end_ && *cursor_ != '"' && *cursor_ != '\n') {
            if (n < MAX_TOKEN_CHARS - 1) out[n++] = *cursor_;
            ++cursor_;
        }
        if (cursor_ < end_ && *cursor_ == '"') ++cursor_;
    } else {
        while (cursor_ < end_ && !IsBlank(*cursor_)) {
            if (n < MAX_TOKEN_CHARS - 1) out[n++] = *cursor_;
            ++cursor_;
        }
    }
    out[n] = '\0';
}

// Expects the cursor on the dollar sign. False means an unknown keyword, with the cursor put back
// so that the text can be read as a word such as `$name$`.
bool TikiTokenReader::HandleDirective() {
    const char *dollar = cursor_;
    ++cursor_;
    char keyword[MAX_TOKEN_CHARS];
    int n = 0;
    while (cursor_ < end_ && !IsBlank(*cursor_)) {
        if (n < MAX_TOKEN_CHARS - 1) keyword[n++] = *cursor_;
        ++cursor_;
    }
    keyword[n] = '\0';
    const bool isDefine = K_strcasecmp(keyword, "define") == 0;
    const bool isInclude = K_strcasecmp(keyword, "include") == 0;
    if (!isDefine && !isInclude) {
        cursor_ = dollar;
        return false;
    }
    char first[MAX_TOKEN_CHARS], second[MAX_TOKEN_CHARS];
    ReadDirectiveWord(first);
    ReadDirectiveWord(second);
    while (cursor_ < end_ && *cursor_ != '\n') ++cursor_;  // the rest of the line

    if (isDefine) {
        if (first[0]) AddDefine(first, second);
        return true;
    }
    // The limit ends the recursion of a file that includes itself; the line is skipped and reading
    // goes on.
    if (depth_ + 1 > MAX_INCLUDE_DEPTH) {
        Com_DevPrint("Too many nested %cinclude in file %s, skipping %s\n", '$', fileName_, first);
        return true;
    }
    auto *child = new TikiTokenReader;
    if (!child->LoadFile(first, false)) {
        delete child;
        return true;
    }
    // The included file handles its own leading directives before it sees this reader's defines.
    child->depth_ = depth_ + 1;
    child->SkipToWord(true);
    // Names that the child has defined in its leading lines keep their values, since AddDefine
    // does not replace an entry.
    for (int i = 0; i < numDefines_; ++i) child->AddDefine(defineNames_[i], defineValues_[i]);
    // The link is set after the defines are copied. With it in place earlier, AddDefine would
    // climb from the child back into this reader.
    child->including_ = this;
    included_ = child;
    return true;
}

TikiTokenReader::SkipResult TikiTokenReader::SkipToWord(bool crossLines) {
    for (;;) {
        while (cursor_ < end_ && IsBlank(*cursor_)) {
            if (*cursor_ == '\n') {
                if (crossLines) {
                    ++line_;
                } else {
                    Com_DevPrint("Line %i is incomplete in file %s\n", line_, fileName_);
                }
            }
            ++cursor_;
        }
        if (AtEnd()) {
            endFlag_ = true;
            Com_DevPrint("End of token file reached prematurely reading %s\n", fileName_);
            return SKIP_END;
        }
        if (IsCommentStart(cursor_)) {
            SkipComment();
            continue;
        }
        // A doubled dollar is no directive; it goes to ReadPlainWord, which turns it into a single
        // one.
        if (cursor_[0] == '$' && cursor_ + 1 < end_ && cursor_[1] != '$') {
            if (!HandleDirective()) return SKIP_WORD;
            // The caller must switch to the child now. After a define or a skipped include there
            // is none, and the scan simply continues.
            if (included_) return SKIP_INCLUDED;
            continue;
        }
        return SKIP_WORD;
    }
}

void TikiTokenReader::ReadPlainWord() {
    int n = 0;
    int firstDollar = -1, lastDollar = -1;
    while (cursor_ < end_ && !IsBlank(*cursor_) && !IsCommentStart(cursor_)) {
        if (n >= MAX_TOKEN_CHARS - 1) {
            Com_DevPrint("Token too large on line %i in file %s\n", line_, fileName_);
            break;
        }
        char c = *cursor_++;
        // An escaped character is taken literally: `\$` does not mark a define, and an escaped
        // semicolon does not start a comment.
        if (c == '\\' && cursor_ < end_) {
            c = EscapedChar(*cursor_++);
        } else if (c == '$') {
            if (firstDollar < 0) firstDollar = n;
            lastDollar = n;
        }
        token_[n++] = c;
    }
    token_[n] = '\0';
    if (firstDollar < 0) return;

    char name[MAX_TOKEN_CHARS];
    // The name lies between the first and last dollar, or runs to the end of the word if there is
    // one. With dir defined as city, `maps/$dir$/x` has dollars at 5 and 9, so the name is 9 - 5 -
    // 1 = 3 long and the result is `maps/city/x`.
    int nameEnd = lastDollar > firstDollar ? lastDollar : n;
    int nameLen = nameEnd - firstDollar - 1;
    std::memcpy(name, token_ + firstDollar + 1, size_t(nameLen));
    name[nameLen] = '\0';
    const char *after = lastDollar > firstDollar ? token_ + lastDollar + 1 : token_ + n;

    char result[MAX_TOKEN_CHARS * 3];
    // An empty name stands for the dollar itself: `a$$b` becomes `a$b`, and a lone `$` stays as it
    // is.
    if (nameLen == 0) {
        std::memcpy(result, token_, size_t(firstDollar));
        result[firstDollar] = '$';
        std::strcpy(result + firstDollar + 1, after);
    } else {
        const char *value = LookupDefine(name);
        // An unknown name leaves the word as read, dollars included.
        if (!value) return;
        std::memcpy(result, token_, size_t(firstDollar));
        result[firstDollar] = '\0';
        std::strcat(result, value);
        std::strcat(result, after);
    }
    if (std::strlen(result) > size_t(MAX_TOKEN_CHARS - 1)) {
        Com_DevPrint("Token too large on line %i in file %s\n", line_, fileName_);
        result[MAX_TOKEN_CHARS - 1] = '\0';
    }
    std::strcpy(token_, result);
}

// Defines are not expanded inside quotes, and comment characters are ordinary text there. An empty
// string yields an empty token.
void TikiTokenReader::ReadStringBody() {
    const int startLine = line_;
    ++cursor_;  // the opening quote
    int n = 0;
    for (;;) {
        if (cursor_ >= end_) {
            Com_DevPrint("End of token file reached prematurely while reading string on\nline %d in file %s\n",
                         startLine, fileName_);
            break;
        }
        char c = *cursor_;
        if (c == '"') {
            ++cursor_;
            break;
        }
        if (c == '\n') {
            Com_DevPrint("Line %i is incomplete while reading string in file %s\n", line_, fileName_);
            // The line feed ends the string and is left unread; what was collected so far is still
            // returned.
            break;
        }
        if (n >= MAX_TOKEN_CHARS - 1) {
            Com_DevPrint("String too large on line %i in file %s\n", line_, fileName_);
            break;
        }
        ++cursor_;
        if (c == '\\' && cursor_ < end_) c = EscapedChar(*cursor_++);
        token_[n++] = c;
    }
    token_[n] = '\0';
}

// The returned pointer is the reader's own buffer, overwritten by the next read, so a caller that
// needs the word longer must copy it.
const char *TikiTokenReader::ReadToken(bool crossLines) { return ReadNext(crossLines, false); }

const char *TikiTokenReader::ReadQuoted(bool crossLines) { return ReadNext(crossLines, true); }

// One word from the included file while one is open, else the pushed-back word, else the next
// word of this file. A quoted read takes only a string and leaves anything else where it is.
const char *TikiTokenReader::ReadNext(bool crossLines, bool quotedOnly) {
    for (;;) {
        if (included_) {
            const char *word = included_->ReadNext(crossLines, quotedOnly);
            if (word[0] || !crossLines || !included_->AtEnd()) {
                // The copy keeps the word valid in this reader even after the child is deleted.
                CopyField(token_, word);
                return token_;
            }
            CloseIncluded();
        }
        if (pushedBack_) {
            pushedBack_ = false;
            return token_;
        }
        token_[0] = '\0';
        if (!cursor_) {
            endFlag_ = true;
            return token_;
        }
        SkipResult r = SkipToWord(crossLines);
        if (r == SKIP_INCLUDED) continue;
        if (r == SKIP_END) return token_;
        if (*cursor_ == '"') {
            ReadStringBody();
        } else if (quotedOnly) {
            Com_DevPrint("Expecting string on line %i in file %s\n", line_, fileName_);
        } else {
            ReadPlainWord();
        }
        return token_;
    }
}

// Text that does not start with a number gives 0, as does an empty token at the end.
int TikiTokenReader::ReadInt(bool crossLines) { return std::atoi(ReadToken(crossLines)); }

float TikiTokenReader::ReadFloat(bool crossLines) { return float(std::atof(ReadToken(crossLines))); }

void TikiTokenReader::AddDefine(const char *name, const char *value) {
    for (TikiTokenReader *r = this; r; r = r->including_) {
        bool present = false;
        for (int i = 0; i < r->numDefines_; ++i)
            if (K_strcasecmp(r->defineNames_[i], name) == 0) present = true;
        // Ends the whole climb, so the includers further out are not changed either. A full table,
        // by contrast, skips just that reader.
        if (present) return;  // the first value stays
        if (r->numDefines_ >= MAX_DEFINES) {
            Com_DevPrint("Too many %cdefine in file %s\n", '$', r->fileName_);
            continue;
        }
        CopyField(r->defineNames_[r->numDefines_], name);
        CopyField(r->defineValues_[r->numDefines_], value ? value : "");
        ++r->numDefines_;
    }
}

// Searches this reader's own table without looking at the includers, as defines were already
// copied over when the include opened. Case is ignored, and null means undefined.
const char *TikiTokenReader::LookupDefine(const char *name) const {
    for (int i = 0; i < numDefines_; ++i)
        if (K_strcasecmp(defineNames_[i], name) == 0) return defineValues_[i];
    return nullptr;
}
