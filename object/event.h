// Event: a named command object with a number from the event-name registry, flag bits and typed
// arguments. Static defining Events register each name with its argument format and
// documentation at program load; Events made at run time refer to a definition by number and
// come from a recycled pool.
#pragma once

#include "object/container.h"
#include "object/event_param.h"
#include "object/seam_client.h"

#include <cstdint>

class Listener;
struct EventBlock;

enum : int {
    EVF_CONSOLE = 1,
    EVF_CHEAT = 2,
    EVF_HIDDEN = 4,
    EVF_CACHE = 8,
};

enum EventSource : int {
    EVENT_SOURCE_CODE = 0,
    EVENT_SOURCE_CONSOLE = 1,
};

class Event : public Class {
    CLASS_PROTOTYPE(Event);

public:
    // Defining form: registers the name (flags -1: as registered) with its format, argument
    // names and documentation. Only for static Events that live as long as the program.
    Event(const char *name, int flags, const char *format, const char *argumentNames, const char *documentation);
    // An Event of a registered name; an unknown name prints and gives number 0.
    explicit Event(const char *name);
    explicit Event(const str &name);
    Event(const Event &other);
    // A copy of *other; a null pointer is a drop error.
    explicit Event(Event *other);
    Event();
    ~Event() override;
    Event &operator=(const Event &) = delete;

    // Run-time Events come from the pool (see event_pool.cpp).
    static void *operator new(std::size_t size);
    static void operator delete(void *p);

    int Number() const { return eventnum_; }
    str Name() const;
    const char *NameOrNull() const { return name_ ? name_ : "NULL"; }
    int Flags() const { return (state_ >> 4) & 0x1FF; }
    int Depth() const { return state_ & 3; }
    EventSource Source() const { return static_cast<EventSource>((state_ >> 2) & 3); }
    void SetSource(EventSource source) { state_ = (state_ & ~0xCu) | ((static_cast<uint32_t>(source) & 3) << 2); }
    const char *Format() const { return format_; }
    const char *ArgumentNames() const { return argumentNames_; }
    const char *Documentation() const { return documentation_; }
    int Reserved() const { return reserved_; }

    void AppendString(const char *text);
    void AppendString(const str &text);
    void AppendInteger(int value);
    void AppendFloat(float value);
    void AppendVector(const vec3_t value);

    int NumArgs() const { return args_.NumObjects(); }
    str GetString(int n);
    str ArgString(int n) { return GetString(n); }
    int GetInteger(int n);
    float GetFloat(int n);
    void GetVector(int n, vec3_t out);
    bool GetBoolean(int n) { return GetInteger(n) != 0; }

    // Prints "Client: '%s' : %s\n" with the name and the text; processing goes on.
    // (Hides Class::ReportError on purpose: an Event reports argument problems and carries on.)
    void ReportError(const char *format, ...) OXIL_PRINTF(2, 3);

    // Documentation (event_docs.cpp).
    void BuildParamSpecs();
    void FreeParamSpecs();
    int NumParamSpecs() const { return specs_ ? specs_->NumObjects() : 0; }
    EventParamSpec &ParamSpecAt(int n) const { return specs_->ObjectAt(n); }
    void WriteDoc(FILE *file, bool html) const;
    void WriteDocIfVisible(FILE *file, bool html) const;

    // Scheduling state (the queue is in listener.cpp).
    WatchRef<Listener> &Target() { return target_; }
    double Time() const { return time_; }
    int PostingArgument() const { return postingArgument_; }
    // Client real time in seconds, counted on across the wrap of its int milliseconds.
    static double NowSeconds();

private:
    friend class Listener;

    EventParam *AddArgument();
    EventParam *ArgumentAt(int n);
    void CopyArguments(const Event &other);

    int eventnum_ = 0;
    uint32_t state_ = 0;  // bits 0-1 dispatch depth, 2-3 source, 4-12 flags
    const char *name_ = nullptr;
    const char *format_ = nullptr;
    const char *argumentNames_ = nullptr;
    const char *documentation_ = nullptr;
    Container<EventParam> args_;  // no array until the first argument
    Container<EventParamSpec> *specs_ = nullptr;
    int reserved_ = -1;
    WatchRef<Listener> target_;
    // Held as double seconds: float seconds lose whole milliseconds after a few hours of play.
    double time_ = NowSeconds();
    int postingArgument_ = 0;
    // The pool block holding this Event, null for static and automatic Events.
    EventBlock *block_ = ClaimBlock(this);
    // The block operator new just handed out when it holds this object (see event_pool.cpp).
    // Inline, since every run-time Event's constructor asks.
    static EventBlock *ClaimBlock(const Event *ev) {
        EventBlock *block = justAllocated_;
        if (!block || ev != justAllocatedStorage_) return nullptr;
        justAllocated_ = nullptr;
        return block;
    }
    // Set by operator new for the constructor that runs next; kept outside the object, since
    // stores into an object before its constructor starts may be discarded.
    static inline EventBlock *justAllocated_ = nullptr;
    static inline const void *justAllocatedStorage_ = nullptr;
};

// [SECTION] event-name registry (event_names.cpp)

// Event number of a name (case-insensitive), 0 when unknown or before any registration.
int LookupEventNumber(const char *name);
// Number of names plus one: the size of every dispatch array.
int EventNameCount();
// The registry's name of event number n, null outside 1..count.
const char *EventNameOf(int n);
// The registered flags of event number n, 0 outside 1..count.
int EventFlagsOf(int n);
// Event numbers in case-insensitive name order (sorted on demand).
const Container<int> &EventSortedIndex();
// Every defining Event with documentation whose name does not begin with '_', in definition order.
Container<Event *> *EventDocumentedList();
bool EventRegistryExists();
struct EventLookupStats {
    int lookups;
    int comparisons;
    int lastHitHits;
};
const EventLookupStats &EventLookupStatistics();
void EventLookup_ResetStatistics();
void EventNames_Sort();
void BuildAllParamSpecs();
void FreeAllParamSpecs();

// The static null Event, number 1.
extern Event NullEvent;

// [SECTION] pool (event_pool.cpp)

struct EventPoolCounts {
    int free;
    int pending;
    int active;
    int allocatedFromHeap;  // blocks made beyond the ready pool since the last InitEventPool
};
const EventPoolCounts &EventPool_Counts();
void InitEventPool();
void FreeEventPool();
