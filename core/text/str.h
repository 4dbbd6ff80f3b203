// str: the string class the engine shares with the game modules. One pointer to a
// reference-counted StrBuffer; copies share the buffer and a member that writes first makes the
// text private (copy on write). The members that allocate, free or inspect the text are
// exported from the executable, so a str made on one side of a module boundary can be copied,
// changed and destroyed on the other with one allocator.
#pragma once

#define STR_EXPORT __attribute__((visibility("default")))

// Allocation sizes of a text array are rounded up to a multiple of this (a size of 1 stays 1).
constexpr int STR_ALLOC_GRANULARITY = 20;

// The shared text record, allocated with the global operator new (never the zone).
class STR_EXPORT StrBuffer {
public:
    char *text = nullptr;  // always terminated once allocated
    int refs = 0;          // owners minus one: 0 means one owner
    int allocated = 0;     // size of the text array in bytes
    int length = 0;        // characters before the terminator

    StrBuffer() = default;
    ~StrBuffer();
    StrBuffer(const StrBuffer &) = delete;
    StrBuffer &operator=(const StrBuffer &) = delete;

    void AddRef() { refs++; }
    // Drops one owner; the last one frees the text and the record. Inline, since copies come
    // and go far more often than texts are freed; the freeing itself stays exported.
    void Release() {
        if (--refs < 0) Destroy();
    }

private:
    void Destroy();
};

class STR_EXPORT str {
public:
    str();
    str(const char *text);
    str(const str &other) : m_data(other.m_data) { m_data->AddRef(); }  // shares the buffer
    // The characters from start up to (not including) end of text; both are lowered to its length
    // and a negative start counts from 0.
    str(const str &text, int start, int end);
    str(char c);
    str(int n);            // "%d"
    str(unsigned int n);   // "%u"
    str(float f);          // "%.3f"
    ~str() {
        if (m_data) m_data->Release();
    }

    str &operator=(const str &other);
    str &operator=(const char *text);

    char operator[](int index) const;
    char &operator[](int index);

    operator const char *() const { return c_str(); }
    const char *c_str() const;
    int length() const;

    void append(const char *text);
    void append(const str &text);
    str &operator+=(const char *text);
    str &operator+=(const str &text);
    str &operator+=(char c);
    str &operator+=(int n);           // "%d"
    str &operator+=(unsigned int n);  // "%u"
    str &operator+=(float f);         // "%f"
    str &operator+=(bool b);          // "true" / "false"

    void CapLength(int n);
    void BackSlashesToSlashes();
    void tolower();
    void toupper();

    int icmp(const char *text) const;
    int icmp(const str &text) const;
    int icmpn(const char *text, int n) const;
    int icmpn(const str &text, int n) const;
    int cmpn(const char *text, int n) const;
    int cmpn(const str &text, int n) const;
    bool isNumeric() const;

    static char *tolower(char *s);
    static char *toupper(char *s);
    // Byte-by-byte comparisons of signed 8-bit values returning -1, 0 or 1; the icmp forms fold
    // only 'a' to 'z' to upper case.
    static int icmp(const char *a, const char *b);
    static int icmpn(const char *a, const char *b, int n);
    static int cmp(const char *a, const char *b);
    static int cmpn(const char *a, const char *b, int n);
    // True when, after one optional leading '-', every character is a digit except at most one
    // '.'; the empty text is numeric.
    static bool isNumeric(const char *s);
    // Formats into buffer (size bytes), always terminated.
    static void snprintf(char *buffer, int size, const char *format, ...) __attribute__((format(printf, 3, 4)));

protected:
    // Makes room for amount bytes (terminator included); every growth of the text goes here.
    void EnsureAlloced(int amount, bool keepOld = true);
    // Makes the text private when it is shared.
    void EnsureDataWritable();

private:
    void AppendBytes(const char *text, int count);

    friend struct StrInspector;  // lets tests read the buffer record

    StrBuffer *m_data;
    static char dummy;  // what operator[] hands out for an index outside the text
};

// Compiled into callers, not exported.
inline str operator+(const str &a, const char *b) { str r(a); r.append(b); return r; }
inline str operator+(const char *a, const str &b) { str r(a); r.append(b); return r; }
inline str operator+(const str &a, const str &b) { str r(a); r.append(b); return r; }
inline bool operator==(const str &a, const char *b) { return b != nullptr && str::cmp(a.c_str(), b) == 0; }
