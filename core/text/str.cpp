// The exported string class str and its reference-counted, copy-on-write StrBuffer.
#include "core/text/str.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps each text in a StrBuffer that several str objects may share, and gives a str its own copy
// before its text is changed. EnsureAlloced is the way to room: it creates a missing record,
// detaches a shared one through EnsureDataWritable and then grows the array. Code that edits
// characters in place calls EnsureDataWritable first and must read m_data->text afterwards,
// because detaching replaces the record. Writers also keep length and the terminator in step, as
// length() and appending rely on the stored count.
char str::dummy = '\0';

namespace {

// The longest case is "%f" of the largest negative float: a sign, 39 digits, a point, 6 decimals
// and the terminator, 48 bytes.
constexpr int NUMBER_TEXT_SIZE = 64;  // room for any "%d", "%u", "%f" or "%.3f" of a float
constexpr size_t FORMAT_SCRATCH = 2048;  // snprintf results up to this size stay on the stack

// Rounds up to the next multiple: 2 gives 20, 20 stays 20 and 21 gives 40. An empty text keeps its
// single byte.
int RoundAllocation(int amount) {
    if (amount == 1) return 1;
    return (amount + STR_ALLOC_GRANULARITY - 1) / STR_ALLOC_GRANULARITY * STR_ALLOC_GRANULARITY;
}

int Sign(int d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Compares as signed 8-bit values, optionally folding 'a'..'z' to upper case, over at most n.
int CompareBytes(const char *a, const char *b, int n, bool fold) {
    // The order is that of signed values, so a byte of 0x80 or above sorts before every ASCII
    // character and even before the end of a text. An n of 0 or less compares as equal.
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    for (; n > 0; n--, a++, b++) {
        int ca = static_cast<signed char>(*a);
        int cb = static_cast<signed char>(*b);
        if (fold) {
            // Folding goes to upper case, which decides where punctuation sorts: '_' (95) comes
            // after 'a' folded to 65.
            if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
            if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
        }
        if (ca != cb) return Sign(ca - cb);
        if (ca == 0) return 0;
    }
    return 0;
}

}  // namespace

// [SECTION] StrBuffer

StrBuffer::~StrBuffer() { delete[] text; }

// Reached from Release once refs falls below 0. The record must have come from new, and nothing
// may touch it afterwards.
void StrBuffer::Destroy() { delete this; }

// [SECTION] storage

void str::EnsureAlloced(int amount, bool keepOld) {
    if (m_data == nullptr) m_data = new StrBuffer;
    // Detaches before the size test, so the caller gets an array it may write even when no growth
    // is needed.
    EnsureDataWritable();
    if (amount <= m_data->allocated) return;
    int size = RoundAllocation(amount);
    char *grown = new char[size];
    if (m_data->text != nullptr && keepOld) {
        // The extra byte carries the terminator along.
        memcpy(grown, m_data->text, static_cast<size_t>(m_data->length) + 1);
    } else {
        grown[0] = '\0';
        m_data->length = 0;
    }
    delete[] m_data->text;
    m_data->text = grown;
    m_data->allocated = size;
}

void str::EnsureDataWritable() {
    // A refs of 0 means a single owner, whose text is already private.
    if (m_data == nullptr || m_data->refs <= 0) return;
    StrBuffer *shared = m_data;
    m_data = new StrBuffer;
    // The new record has refs 0, so the EnsureDataWritable call inside EnsureAlloced returns at
    // once and the two do not recurse further.
    EnsureAlloced(shared->length + 1, false);
    memcpy(m_data->text, shared->text, static_cast<size_t>(shared->length) + 1);
    m_data->length = shared->length;
    // Comes after the copy. The record had another owner, so this drops one reference and leaves
    // the old text to the rest.
    shared->Release();
}

void str::AppendBytes(const char *text, int count) {
    if (count <= 0) return;
    // The text may live in this string's own array, which growing frees.
    std::string held;
    if (text >= m_data->text && text < m_data->text + m_data->allocated) {
        held.assign(text, static_cast<size_t>(count));
        text = held.data();
    }
    int old = m_data->length;
    // With 15 characters and 10 more to add, 26 bytes are requested and a new array gets 40, so
    // some later appends need no allocation.
    EnsureAlloced(old + count + 1, true);
    memcpy(m_data->text + old, text, static_cast<size_t>(count));
    m_data->length = old + count;
    m_data->text[m_data->length] = '\0';
}

// [SECTION] construction and assignment

str::str() : m_data(nullptr) { EnsureAlloced(1, false); }

str::str(const char *text) : m_data(nullptr) {
    if (text == nullptr) text = "";
    int len = static_cast<int>(strlen(text));
    EnsureAlloced(len + 1, false);
    memcpy(m_data->text, text, static_cast<size_t>(len) + 1);
    m_data->length = len;
}

str::str(const str &text, int start, int end) : m_data(nullptr) {
    int len = text.length();
    // Both ends are limited before the count is taken: 2 and 4 of "abcdef" give "cd", and an end
    // before the start gives the empty text.
    if (end > len) end = len;
    if (start > len) start = len;
    if (start < 0) start = 0;  // a negative start would read before the text
    int count = end - start;
    if (count < 0) count = 0;
    EnsureAlloced(count + 1, false);
    memcpy(m_data->text, text.c_str() + start, static_cast<size_t>(count));
    m_data->text[count] = '\0';
    m_data->length = count;
}

str::str(char c) : m_data(nullptr) {
    EnsureAlloced(2, false);
    m_data->text[0] = c;
    m_data->text[1] = '\0';
    m_data->length = 1;
}

str::str(int n) : m_data(nullptr) {
    // The library function is called with a leading :: because str has a member named snprintf
    // that would hide it. The assignment that follows creates the record, as m_data is still null.
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%d", n);
    *this = text;
}

str::str(unsigned int n) : m_data(nullptr) {
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%u", n);
    *this = text;
}

str::str(float f) : m_data(nullptr) {
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%.3f", f);
    *this = text;
}

str &str::operator=(const str &other) {
    other.m_data->AddRef();  // before releasing ours, so self-assignment keeps the buffer
    if (m_data) m_data->Release();
    m_data = other.m_data;
    return *this;
}

str &str::operator=(const char *text) {
    if (text == nullptr) {
        // Detaches from a shared buffer first, so clearing this str leaves the other owners' text
        // alone.
        EnsureAlloced(1, false);
        m_data->text[0] = '\0';
        m_data->length = 0;
        return *this;
    }
    if (m_data && text == m_data->text) return *this;
    if (m_data && text > m_data->text && text <= m_data->text + m_data->length) {
        // A tail of our own text: move it to the front of the (private) array.
        int offset = static_cast<int>(text - m_data->text);
        // May move the text to a new array, which is why the offset was taken beforehand and the
        // pointer is not used again.
        EnsureDataWritable();
        int tail = m_data->length - offset;
        // The ranges can overlap, hence memmove. Moving offset 2 of "abcdef" leaves "cdef", with
        // the terminator included in the move.
        memmove(m_data->text, m_data->text + offset, static_cast<size_t>(tail) + 1);
        m_data->length = tail;
        return *this;
    }
    int len = static_cast<int>(strlen(text));
    EnsureAlloced(len + 1, false);
    memcpy(m_data->text, text, static_cast<size_t>(len) + 1);
    m_data->length = len;
    return *this;
}

// [SECTION] access

char str::operator[](int index) const {
    if (index < 0 || index >= m_data->length) return '\0';
    return m_data->text[index];
}

char &str::operator[](int index) {
    if (index < 0 || index >= m_data->length) {
        // Reset on each use, so a value written through an earlier out-of-range index is not read
        // back.
        dummy = '\0';
        return dummy;
    }
    // The caller may write through the reference, so even a plain read by this overload detaches a
    // shared text.
    EnsureDataWritable();
    return m_data->text[index];
}

const char *str::c_str() const { return m_data->text; }

int str::length() const { return m_data->length; }

// [SECTION] appending

void str::append(const char *text) {
    if (text) AppendBytes(text, static_cast<int>(strlen(text)));
}

// Takes the stored length, so the text is not scanned for its end.
void str::append(const str &text) { AppendBytes(text.c_str(), text.length()); }

str &str::operator+=(const char *text) {
    append(text);
    return *this;
}

str &str::operator+=(const str &text) {
    append(text);
    return *this;
}

str &str::operator+=(char c) {
    AppendBytes(&c, 1);
    return *this;
}

str &str::operator+=(int n) {
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%d", n);
    append(text);
    return *this;
}

str &str::operator+=(unsigned int n) {
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%u", n);
    append(text);
    return *this;
}

str &str::operator+=(float f) {
    char text[NUMBER_TEXT_SIZE];
    ::snprintf(text, sizeof text, "%f", f);
    append(text);
    return *this;
}

str &str::operator+=(bool b) {
    append(b ? "true" : "false");
    return *this;
}

// [SECTION] editing

void str::CapLength(int n) {
    if (n < 0) n = 0;  // a negative length would write before the text
    // Tested before detaching, so a call that cuts nothing leaves a shared buffer shared.
    if (n >= m_data->length) return;
    EnsureDataWritable();
    m_data->text[n] = '\0';
    m_data->length = n;
}

void str::BackSlashesToSlashes() {
    EnsureDataWritable();
    for (int i = 0; i < m_data->length; i++)
        if (m_data->text[i] == '\\') m_data->text[i] = '/';
}

void str::tolower() {
    EnsureDataWritable();
    tolower(m_data->text);
}

void str::toupper() {
    EnsureDataWritable();
    toupper(m_data->text);
}

char *str::tolower(char *s) {
    // The cast to unsigned char matters: the library function is undefined for negative values
    // other than EOF, which bytes of 0x80 and above would become where char is signed.
    for (char *p = s; p && *p; p++) *p = static_cast<char>(::tolower(static_cast<unsigned char>(*p)));
    return s;
}

char *str::toupper(char *s) {
    for (char *p = s; p && *p; p++) *p = static_cast<char>(::toupper(static_cast<unsigned char>(*p)));
    return s;
}

// [SECTION] comparison

int str::icmp(const char *a, const char *b) { return CompareBytes(a, b, 0x7fffffff, true); }
int str::icmpn(const char *a, const char *b, int n) { return CompareBytes(a, b, n, true); }
// The count is the largest int, so in practice the comparison ends at a difference or at the
// terminator.
int str::cmp(const char *a, const char *b) { return CompareBytes(a, b, 0x7fffffff, false); }
int str::cmpn(const char *a, const char *b, int n) { return CompareBytes(a, b, n, false); }

// The object's own text goes first, so a negative result means that it sorts before the argument.
int str::icmp(const char *text) const { return icmp(c_str(), text); }
int str::icmp(const str &text) const { return icmp(c_str(), text.c_str()); }
int str::icmpn(const char *text, int n) const { return icmpn(c_str(), text, n); }
int str::icmpn(const str &text, int n) const { return icmpn(c_str(), text.c_str(), n); }
int str::cmpn(const char *text, int n) const { return cmpn(c_str(), text, n); }
int str::cmpn(const str &text, int n) const { return cmpn(c_str(), text.c_str(), n); }

bool str::isNumeric(const char *s) {
    if (s == nullptr) return false;
    // Only a leading '-' is skipped: "-1.5" passes, "+1" and "1e5" fail, and "-" or "." alone
    // passes because no digit is required.
    if (*s == '-') s++;
    bool dot = false;
    for (; *s; s++) {
        if (*s >= '0' && *s <= '9') continue;
        if (*s == '.' && !dot) {
            dot = true;
            continue;
        }
        return false;
    }
    return true;
}

bool str::isNumeric() const { return isNumeric(c_str()); }

// [SECTION] formatting

void str::snprintf(char *buffer, int size, const char *format, ...) {
    if (size < 1) return;
    // Formatted into a scratch first, so an argument may point into buffer.
    va_list args, again;
    va_start(args, format);
    // Copied before the first pass consumes args, for the second pass that a long result needs.
    va_copy(again, args);
    char scratch[FORMAT_SCRATCH];
    int len = vsnprintf(scratch, sizeof scratch, format, args);
    const char *text = scratch;
    std::string big;
    // The size is cast to int so that a negative len from a failed format stays below it instead
    // of turning into a huge unsigned value.
    if (len >= static_cast<int>(sizeof scratch)) {
        big.resize(static_cast<size_t>(len) + 1);
        vsnprintf(big.data(), big.size(), format, again);
        text = big.data();
    }
    va_end(again);
    va_end(args);
    // A failed format leaves the buffer as the empty text.
    if (len < 0) len = 0;
    int keep = len < size ? len : size - 1;
    memcpy(buffer, text, static_cast<size_t>(keep));
    buffer[keep] = '\0';
}
