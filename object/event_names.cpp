// The event-name registry: event numbers for names, their flags, a case-insensitive sorted index
// for run-time lookups and the list of documented Events. It is filled by the static defining
// Events at program load and kept for the whole run, so event numbers stay the same across a
// restart of the event system.
#include "object/event_names_local.h"

#include "core/text/shared_string.h"

#include <algorithm>

namespace {

// The key under which a name is unique: a-z folded to A-Z, as the case-insensitive compare does.
std::string FoldedName(const char *name) {
    std::string key(name);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

// Constant-initialised: the first defining Event creates it, whatever the order of static
// initialisation. Kept until the process ends.
EventNameTable *registry = nullptr;

EventNameTable &CreateEventNameLists() {
    if (!registry) registry = new EventNameTable;
    return *registry;
}

}  // namespace

// [SECTION] the table

EventNameTable::EventNameTable() {
    // The null Event is number 1 whatever order the static Events are built in.
    Append("NULL", 0);
}

EventNameTable::~EventNameTable() {
    for (int i = 1; i <= names.NumObjects(); i++) delete names.ObjectAt(i);
}

int EventNameTable::Append(const char *name, int f) {
    int number = names.Append(new str(name));
    flags.Append(f == -1 ? 0 : f);
    sorted.Append(number);
    unsorted = true;
    byFoldedName_.emplace(FoldedName(name), number);
    return number;
}

int EventNameTable::Register(const char *name, int f) {
    const char *text = name ? name : "";
    auto found = byFoldedName_.find(FoldedName(text));
    int number = (found != byFoldedName_.end()) ? found->second : Append(text, f);
    // Two definitions of one name share the number and the union of their flags.
    int &registered = flags.ObjectAt(number);
    if (f != -1 && f != registered) registered |= f;
    return number;
}

void EventNameTable::Sort() {
    if (sorted.NumObjects() > 0) {
        int *first = sorted.AddressOfObjectAt(1);
        std::sort(first, first + sorted.NumObjects(),
                  [this](int a, int b) { return K_strcasecmp(NameAt(a), NameAt(b)) < 0; });
    }
    unsorted = false;
}

int EventNameTable::Lookup(const char *name) {
    if (!name) return 0;
    if (unsorted) Sort();
    stats.lookups++;
    stats.comparisons++;
    if (lastHit != 0 && K_strcasecmp(NameAt(lastHit), name) == 0) {
        stats.lastHitHits++;
        return lastHit;
    }
    int lo = 1;
    int hi = sorted.NumObjects();
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int number = sorted.ObjectAt(mid);
        stats.comparisons++;
        int diff = K_strcasecmp(name, NameAt(number));
        if (diff < 0) {
            hi = mid - 1;
        } else if (diff > 0) {
            lo = mid + 1;
        } else {
            lastHit = number;
            return number;
        }
    }
    return 0;
}

// [SECTION] the engine's registry

Event NullEvent("NULL", 0, nullptr, nullptr, nullptr);

bool EventRegistryExists() { return registry != nullptr; }

int EventNameCount() { return registry ? registry->Count() + 1 : 0; }

const char *EventNameOf(int n) {
    if (!registry || n < 1 || n > registry->Count()) return nullptr;
    return registry->NameAt(n);
}

int EventFlagsOf(int n) {
    if (!registry || n < 1 || n > registry->flags.NumObjects()) return 0;
    return registry->flags.ObjectAt(n);
}

void EventNames_Sort() {
    if (registry) registry->Sort();
}

const Container<int> &EventSortedIndex() {
    EventNameTable &r = CreateEventNameLists();
    if (r.unsorted) r.Sort();
    return r.sorted;
}

Container<Event *> *EventDocumentedList() { return registry ? &registry->documented : nullptr; }

const EventLookupStats &EventLookupStatistics() { return CreateEventNameLists().stats; }

void EventLookup_ResetStatistics() {
    EventNameTable &r = CreateEventNameLists();
    r.lastHit = 0;
    r.stats = {0, 0, 0};
}

int LookupEventNumber(const char *name) { return registry ? registry->Lookup(name) : 0; }

Event::Event(const char *name, int flags, const char *format, const char *argumentNames, const char *documentation) {
    EventNameTable &r = CreateEventNameLists();
    int number = r.Register(name, flags);
    eventnum_ = number;
    name_ = r.NameAt(number);
    format_ = format;
    argumentNames_ = argumentNames;
    documentation_ = documentation;
    state_ = static_cast<uint32_t>(r.flags.ObjectAt(number) & EVENT_FLAG_BITS) << 4;
    if (documentation && name_[0] != '_') r.documented.Append(this);
}

void BuildAllParamSpecs() {
    if (!registry) return;
    Container<Event *> &list = registry->documented;
    for (int i = 1; i <= list.NumObjects(); i++) list.ObjectAt(i)->BuildParamSpecs();
}

void FreeAllParamSpecs() {
    if (!registry) return;
    Container<Event *> &list = registry->documented;
    for (int i = 1; i <= list.NumObjects(); i++) list.ObjectAt(i)->FreeParamSpecs();
}
