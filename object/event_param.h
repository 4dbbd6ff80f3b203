// EventParam, one argument value of an Event with lazy conversions between its text, integer,
// float and vector forms, and EventParamSpec, one documented argument definition parsed from an
// Event's format letters and range groups.
#pragma once

#include "core/text/str.h"
#include "object/class.h"

#include <cstdio>

enum EventParamType : int {
    PARAM_STRING = 0,   // s
    PARAM_VECTOR = 1,   // v
    PARAM_BOOLEAN = 2,  // b
    PARAM_INTEGER = 3,  // i
    PARAM_FLOAT = 4,    // f
    PARAM_ENTITY = 5,   // e
};

class EventParam : public Class {
public:
    // Stale bits: set = that form must be rebuilt from the form the value was given in.
    enum : unsigned short {
        STALE_TEXT = 1,
        STALE_VECTOR = 2,
        STALE_INTEGER = 4,
        STALE_FLOAT = 8,
        STALE_ALL = 0x7FFF,
    };

    // Starts with the shared empty text, so making arguments allocates nothing until a value
    // is given.
    EventParam();
    explicit EventParam(const char *text);
    explicit EventParam(const str &text);
    EventParam(const EventParam &other) = default;
    EventParam &operator=(const EventParam &other) = default;

    void SetString(const str &text);
    void SetString(const char *text);  // reuses the text buffer when it is private and large enough
    void SetInteger(int value);
    void SetFloat(float value);
    void SetVector(const vec3_t value);
    void SetEntity(int number);

    const str &AsString();
    int AsInteger();
    float AsFloat();
    const float *AsVector();

    EventParamType Type() const { return type_; }
    unsigned short StaleBits() const { return stale_; }

private:
    EventParamType type_ = PARAM_INTEGER;
    unsigned short stale_ = STALE_ALL;
    str text_;
    vec3_t vector_ = {0, 0, 0};
    int integer_ = 0;
    float float_ = 0;
};

class EventParamSpec : public Class {
public:
    // Reads one argument definition: the letter gives the type (upper case: optional), the range
    // text holds up to three "[min,max]" groups, one per vector component.
    void Parse(const char *eventName, const char *argumentName, char formatLetter, const char *rangeText);
    // "[ " when optional, the type label, the name, the ranges, " ]" when optional.
    void Print(FILE *file) const;
    void PrintRanges(FILE *file) const;

    EventParamType type = PARAM_INTEGER;
    str name;
    float minimum[3] = {0, 0, 0};
    int noMinimum[3] = {1, 1, 1};
    float maximum[3] = {0, 0, 0};
    int noMaximum[3] = {1, 1, 1};
    int optional = 0;
};

// Writes a formatted text (at most 1023 characters) to the file, or through Com_Print when the
// file is null.
void EventDocPrintf(FILE *file, const char *format, ...) OXIL_PRINTF(2, 3);
// Writes text unformatted, the same way.
void EventDocPuts(FILE *file, const char *text);
