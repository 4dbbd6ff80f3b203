// Inside the event system: the table behind the event-name registry. The engine has one (the
// registry of event_names.cpp); benchmarks make their own to measure registration alone.
#pragma once

#include "core/text/str.h"
#include "object/container.h"
#include "object/event.h"

#include <string>
#include <unordered_map>

class EventNameTable {
public:
    EventNameTable();
    ~EventNameTable();
    EventNameTable(const EventNameTable &) = delete;
    EventNameTable &operator=(const EventNameTable &) = delete;

    // The number of a name, appending it when new; flags other than -1 are merged in (OR).
    int Register(const char *name, int flags);
    // Binary search of the sorted index behind the last-hit cache; 0 when unknown.
    int Lookup(const char *name);
    void Sort();
    int Count() const { return names.NumObjects(); }
    const char *NameAt(int number) const { return names.ObjectAt(number)->c_str(); }

    Container<str *> names;  // element k: the name of event number k
    Container<int> flags;    // element k: the flags registered for event k
    Container<int> sorted;   // every event number in case-insensitive name order
    bool unsorted = false;
    Container<Event *> documented;
    int lastHit = 0;
    EventLookupStats stats = {0, 0, 0};

private:
    int Append(const char *name, int flags);
    // Registration looks names up here, so loading thousands of definitions does not sort the
    // index once per definition; run-time lookups use the sorted index.
    std::unordered_map<std::string, int> byFoldedName_;
};
