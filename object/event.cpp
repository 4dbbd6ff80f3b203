// Event construction, arguments and their accessors.
#include "object/event.h"

#include "core/text/msec_clock.h"
#include "object/event_local.h"
#include "object/listener.h"

#include <cstdarg>
#include <cstdio>

CLASS_DECLARATION(Class, Event, nullptr){
    {nullptr, nullptr},
};

// Gives number 0 and no name, yet the member initialisers still stamp the time and claim the pool
// block.
Event::Event() = default;

namespace {

// The client's real time passes INT_MAX after 24.8 days and goes on from INT_MIN, while the times
// Events are due at must go on growing: each reading is counted on from the one before.
struct SchedulingClock {
    bool started = false;
    int lastReading = 0;
    long long msec = 0;
};
SchedulingClock schedulingClock;

}  // namespace

double Event::NowSeconds() {
    SchedulingClock &c = schedulingClock;
    int reading = objectClientSeam.RealTimeMsec();
    // The first reading is taken as it is; later ones add only the difference. Readings of 5000
    // and then 5016 give 5.0 and 5.016 seconds.
    c.msec = c.started ? c.msec + Msec_Diff(reading, c.lastReading) : reading;
    c.started = true;
    c.lastReading = reading;
    return static_cast<double>(c.msec) * 0.001;
}

// The count starts again from the next raw reading, so times taken before and after a restart do
// not compare.
void EventClock_Restart() { schedulingClock = SchedulingClock(); }

Event::Event(const char *name) {
    int number = LookupEventNumber(name);
    if (number == 0) {
        Com_Print("Event '%s' does not exist.\n", name ? name : "NULL");
        return;
    }
    eventnum_ = number;
    // Taken from the registry, not from the caller, whose text may be a temporary string.
    name_ = EventNameOf(number);
    // Flags start at bit 4, leaving depth and source at 0: EVF_CHEAT, which is 2, is stored as 32.
    state_ = static_cast<uint32_t>(EventFlagsOf(number) & EVENT_FLAG_BITS) << 4;
}

Event::Event(const str &name) : Event(name.c_str()) {}

// Clears the dispatch depth but keeps source and flags. Target, time and pool block are not
// copied: the copy gets its own time stamp and starts without a target.
Event::Event(const Event &other)
    : Class(other), eventnum_(other.eventnum_), state_(other.state_ & ~3u), name_(other.name_),
      reserved_(other.reserved_) {
    CopyArguments(other);
}

// Lets the null check run before the copy constructor reads through the pointer.
static const Event &Dereference(Event *other) {
    if (!other) Com_RaiseError(SEVERITY_DROP, "NULL Event\n");
    return *other;
}

Event::Event(Event *other) : Event(Dereference(other)) {}

Event::~Event() {
    // Leaves the argument array with the pool block for a later Event, unless the block already
    // holds a spare; in that case FreeStorage below frees it.
    if (block_ && !block_->spareArgs && args_.MaxObjects() > 0)
        block_->spareArgs = args_.DetachStorage(&block_->spareCapacity);
    args_.FreeStorage();
    if (specs_) FreeParamSpecs();
    target_.Set(nullptr);
}

void Event::CopyArguments(const Event &other) {
    if (other.args_.NumObjects() > 0) args_ = other.args_;
}

str Event::Name() const { return str(name_ ? name_ : "NULL"); }

EventParam *Event::AddArgument() {
    if (args_.MaxObjects() == 0 && block_ && block_->spareArgs) {
        args_.AdoptStorage(block_->spareArgs, block_->spareCapacity);
        block_->spareArgs = nullptr;
        block_->spareCapacity = 0;
    }
    // Room for one at first, then doubling as the Container grows. The new element is filled in
    // place, so a recycled element's text buffer is reused.
    int count = args_.NumObjects();
    // Starting without an array, capacities run 1, 2, 4, 8, so a fifth argument moves the array
    // and pointers to earlier elements go stale.
    if (count == args_.MaxObjects()) args_.SetCapacity(count == 0 ? 1 : count * 2);
    return args_.AddressOfObjectAt(count + 1);
}

void Event::AppendString(const char *text) { AddArgument()->SetString(text); }
void Event::AppendString(const str &text) { AddArgument()->SetString(text); }
void Event::AppendInteger(int value) { AddArgument()->SetInteger(value); }
void Event::AppendFloat(float value) { AddArgument()->SetFloat(value); }
void Event::AppendVector(const vec3_t value) { AddArgument()->SetVector(value); }

// Event's own ReportError returns, so a bad index gives null here and the getters fall back to an
// empty string, 0 or a zero vector.
EventParam *Event::ArgumentAt(int n) {
    if (n < 1 || n > args_.NumObjects()) {
        ReportError("Index %d out of range.", n);
        return nullptr;
    }
    return &args_.ObjectAt(n);
}

str Event::GetString(int n) {
    EventParam *p = ArgumentAt(n);
    return p ? p->AsString() : str();
}

int Event::GetInteger(int n) {
    EventParam *p = ArgumentAt(n);
    return p ? p->AsInteger() : 0;
}

float Event::GetFloat(int n) {
    EventParam *p = ArgumentAt(n);
    return p ? p->AsFloat() : 0.0f;
}

void Event::GetVector(int n, vec3_t out) {
    EventParam *p = ArgumentAt(n);
    const float *v = p ? p->AsVector() : nullptr;
    out[0] = v ? v[0] : 0;
    out[1] = v ? v[1] : 0;
    out[2] = v ? v[2] : 0;
}

void Event::ReportError(const char *format, ...) {
    char text[OBJECT_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Com_Print("Client: '%s' : %s\n", NameOrNull(), text);
}
