// EventParam conversions and EventParamSpec parsing and printing.
#include "object/event_param.h"

#include "core/console/common.h"
#include "object/object_limits.h"

#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// atoi without its undefined overflow: out-of-range texts clamp.
int TextToInt(const char *text) {
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Up to three numbers read as sscanf's "%f %f %f" reads them; components the text does not
// supply are left alone. strtof gives the same numbers for plain decimals at a fraction of
// sscanf's cost (definition files carry a vector on many lines). A number with letters or a
// parenthesis in it ("2e3", "0x1p3", "nan(1)"), or followed by a character sscanf could read on
// as part of it (a letter, a point, a sign, a parenthesis), sends the whole text to sscanf.
void ReadVectorText(const char *text, float out[3]) {
    auto plain = [](char c) { return !std::isalpha(static_cast<unsigned char>(c)) && c != '('; };
    const char *p = text;
    float read[3];
    int count = 0;
    for (; count < 3; count++) {
        char *end;
        float value = std::strtof(p, &end);
        if (end == p) break;
        bool simple = plain(*end) && *end != '.' && *end != '+' && *end != '-';
        for (const char *c = p; simple && c < end; c++) simple = plain(*c);
        if (!simple) {
            std::sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
            return;
        }
        read[count] = value;
        p = end;
    }
    for (int k = 0; k < count; k++) out[k] = read[k];
}

// Truncation toward zero, clamped so that no float is out of int's range.
int FloatToInt(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(f);
}

const char *const TYPE_LABELS[] = {
    "String ",   // PARAM_STRING
    "Vector ",   // PARAM_VECTOR
    "Boolean ",  // PARAM_BOOLEAN
    "Integer ",  // PARAM_INTEGER
    "Float ",    // PARAM_FLOAT
    "Entity ",   // PARAM_ENTITY
};

}  // namespace

void EventDocPuts(FILE *file, const char *text) {
    if (file)
        std::fputs(text, file);
    else
        Com_Print("%s", text);
}

void EventDocPrintf(FILE *file, const char *format, ...) {
    char buffer[OBJECT_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    EventDocPuts(file, buffer);
}

// [SECTION] EventParam

namespace {

const str &SharedEmptyText() {
    static const str *empty = new str();  // never freed: arguments of static Events share it
    return *empty;
}

}  // namespace

EventParam::EventParam() : text_(SharedEmptyText()) {}

EventParam::EventParam(const char *text) : type_(PARAM_STRING), stale_(STALE_ALL & ~STALE_TEXT), text_(text) {}

EventParam::EventParam(const str &text) : type_(PARAM_STRING), stale_(STALE_ALL & ~STALE_TEXT), text_(text) {}

void EventParam::SetString(const str &text) {
    type_ = PARAM_STRING;
    stale_ = STALE_ALL & ~STALE_TEXT;
    text_ = text;
}

void EventParam::SetString(const char *text) {
    type_ = PARAM_STRING;
    stale_ = STALE_ALL & ~STALE_TEXT;
    text_ = text;
}

void EventParam::SetInteger(int value) {
    type_ = PARAM_INTEGER;
    stale_ = STALE_ALL & ~STALE_INTEGER;
    integer_ = value;
}

void EventParam::SetEntity(int number) {
    type_ = PARAM_ENTITY;
    stale_ = STALE_ALL & ~STALE_INTEGER;
    integer_ = number;
}

void EventParam::SetFloat(float value) {
    type_ = PARAM_FLOAT;
    stale_ = STALE_ALL & ~STALE_FLOAT;
    float_ = value;
}

void EventParam::SetVector(const vec3_t value) {
    type_ = PARAM_VECTOR;
    stale_ = STALE_ALL & ~STALE_VECTOR;
    vector_[0] = value[0];
    vector_[1] = value[1];
    vector_[2] = value[2];
}

const str &EventParam::AsString() {
    if (stale_ & STALE_TEXT) {
        // Room for three of the longest "%f" texts: -FLT_MAX alone takes 47 characters.
        char buffer[EVENT_PARAM_TEXT_MAX];
        switch (type_) {
        case PARAM_VECTOR:
            std::snprintf(buffer, sizeof(buffer), "(%f %f %f)", vector_[0], vector_[1], vector_[2]);
            text_ = buffer;
            break;
        case PARAM_INTEGER:
            std::snprintf(buffer, sizeof(buffer), "%d", integer_);
            text_ = buffer;
            break;
        case PARAM_FLOAT:
            std::snprintf(buffer, sizeof(buffer), "%f", float_);
            text_ = buffer;
            break;
        case PARAM_ENTITY:
            std::snprintf(buffer, sizeof(buffer), "*%d", integer_);
            text_ = buffer;
            break;
        default:  // a string or boolean keeps its text
            break;
        }
        stale_ &= ~STALE_TEXT;
    }
    return text_;
}

int EventParam::AsInteger() {
    if (stale_ & STALE_INTEGER) {
        switch (type_) {
        case PARAM_STRING: integer_ = TextToInt(text_.c_str()); break;
        case PARAM_VECTOR: integer_ = 0; break;
        case PARAM_FLOAT: integer_ = FloatToInt(float_); break;
        default: break;  // boolean, integer, entity: the stored integer
        }
        stale_ &= ~STALE_INTEGER;
    }
    return integer_;
}

float EventParam::AsFloat() {
    if (stale_ & STALE_FLOAT) {
        switch (type_) {
        case PARAM_STRING: float_ = static_cast<float>(std::atof(text_.c_str())); break;
        case PARAM_VECTOR: float_ = 0; break;
        case PARAM_INTEGER:
        case PARAM_ENTITY: float_ = static_cast<float>(integer_); break;
        default: break;  // boolean, float: the stored float
        }
        stale_ &= ~STALE_FLOAT;
    }
    return float_;
}

const float *EventParam::AsVector() {
    if (stale_ & STALE_VECTOR) {
        switch (type_) {
        case PARAM_STRING: {
            const char *text = text_.c_str();
            if (*text == '(') text++;
            // Components the text does not supply stay zero.
            vector_[0] = vector_[1] = vector_[2] = 0;
            ReadVectorText(text, vector_);
            break;
        }
        case PARAM_INTEGER:
        case PARAM_FLOAT:
        case PARAM_ENTITY: vector_[0] = vector_[1] = vector_[2] = 0; break;
        default: break;  // vector, boolean: the stored vector
        }
        stale_ &= ~STALE_VECTOR;
    }
    return vector_;
}

// [SECTION] EventParamSpec

void EventParamSpec::Parse(const char *eventName, const char *argumentName, char formatLetter, const char *rangeText) {
    name = argumentName;
    optional = (formatLetter >= 'A' && formatLetter <= 'Z') ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        minimum[k] = maximum[k] = 0;
        noMinimum[k] = noMaximum[k] = 1;
    }

    if (rangeText && *rangeText) {
        const char *p = rangeText;
        for (int k = 0; k < EVENT_RANGE_GROUPS; k++) {
            const char *open = std::strchr(p, '[');
            if (!open) break;
            const char *close = std::strchr(open + 1, ']');
            if (!close) {
                Com_Print("Argument defintion %s, no matching ']' found for range spec in event %s.\n", name.c_str(),
                          eventName ? eventName : "NULL");
                break;
            }
            char group[EVENT_RANGE_GROUP_MAX + 1];
            int length = static_cast<int>(close - open - 1);
            if (length > EVENT_RANGE_GROUP_MAX) length = EVENT_RANGE_GROUP_MAX;
            std::memcpy(group, open + 1, length);
            group[length] = 0;

            char *comma = std::strchr(group, ',');
            if (!comma) {
                minimum[k] = static_cast<float>(std::atof(group));
                noMinimum[k] = 0;
            } else if (comma == group) {
                maximum[k] = static_cast<float>(std::atof(comma + 1));
                noMaximum[k] = 0;
            } else {
                *comma = 0;
                minimum[k] = static_cast<float>(std::atof(group));
                noMinimum[k] = 0;
                if (comma[1]) {
                    maximum[k] = static_cast<float>(std::atof(comma + 1));
                    noMaximum[k] = 0;
                }
            }
            p = close + 1;
        }
    }

    switch (formatLetter | 0x20) {
    case 'b': type = PARAM_BOOLEAN; break;
    case 'e': type = PARAM_ENTITY; break;
    case 'f': type = PARAM_FLOAT; break;
    case 'i': type = PARAM_INTEGER; break;
    case 's': type = PARAM_STRING; break;
    case 'v': type = PARAM_VECTOR; break;
    default: break;  // any other letter leaves the type as it was
    }
}

void EventParamSpec::Print(FILE *file) const {
    if (optional) EventDocPuts(file, "[ ");
    EventDocPuts(file, TYPE_LABELS[type]);
    EventDocPrintf(file, "%s", name.c_str());
    PrintRanges(file);
    if (optional) EventDocPuts(file, " ]");
}

void EventParamSpec::PrintRanges(FILE *file) const {
    int components = (type == PARAM_VECTOR) ? 3 : 1;
    for (int k = 0; k < components; k++) {
        bool hasMin = !noMinimum[k];
        bool hasMax = !noMaximum[k];
        switch (type) {
        case PARAM_STRING:  // only a minimum length
            if (hasMin) EventDocPrintf(file, "<%d>", FloatToInt(minimum[k]));
            break;
        case PARAM_BOOLEAN:
        case PARAM_INTEGER:
        case PARAM_ENTITY:
            if (hasMin && hasMax)
                EventDocPrintf(file, "<%d...%d>", FloatToInt(minimum[k]), FloatToInt(maximum[k]));
            else if (hasMin)
                EventDocPrintf(file, "<%d...max_integer>", FloatToInt(minimum[k]));
            else if (hasMax)
                EventDocPrintf(file, "<min_integer...%d>", FloatToInt(maximum[k]));
            break;
        default:  // float and vector
            if (hasMin && hasMax)
                EventDocPrintf(file, "<%.2f...%.2f>", minimum[k], maximum[k]);
            else if (hasMin)
                EventDocPrintf(file, "<%.2f...max_float>", minimum[k]);
            else if (hasMax)
                EventDocPrintf(file, "<min_float...%.2f>", maximum[k]);
            break;
        }
    }
}
