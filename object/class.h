// Class, the root of the engine's object model, and its class records. Class identity comes from
// the ClassRecord of each class, never from the language's run-time type information: a record
// names the class and its superclass, holds its response table (which Event the class answers
// with which member function) and, once the event system runs, a dispatch array indexed by event
// number, so that finding a handler is one array lookup.
//
// Registration happens in static initialisers (CLASS_DECLARATION below); the engine links every
// library whole, so no record is dropped by the linker.
#pragma once

#include "core/text/shared.h"
#include "object/watchref.h"

#include <cstddef>

class Class;
class Event;
class ClassRecord;

// A handler: a member function of the answering class taking the Event.
using Response = void (Class::*)(Event *ev);

// One row of a response table; a table ends with a row whose Event is null. A row with a null
// handler hides the response a superclass gives to that Event.
struct ResponseEntry {
    Event *event;
    Response handler;

    constexpr ResponseEntry(std::nullptr_t, std::nullptr_t) : event(nullptr), handler(nullptr) {}
    constexpr ResponseEntry(Event *ev, std::nullptr_t) : event(ev), handler(nullptr) {}
    template <class T>
    constexpr ResponseEntry(Event *ev, void (T::*h)(Event *)) : event(ev), handler(static_cast<Response>(h)) {}
};

class ClassRecord {
public:
    ClassRecord(const char *className, const char *classId, const char *superName, ResponseEntry *responses,
                Class *(*newInstance)(), int size);
    ~ClassRecord();
    ClassRecord(const ClassRecord &) = delete;
    ClassRecord &operator=(const ClassRecord &) = delete;

    // Builds the dispatch array from this record's table and its superclasses' (most derived
    // row wins); FreeDispatchTable leaves a null array of length 0.
    void BuildDispatchTable();
    void FreeDispatchTable();

    // The handler of event number n, null when not answered or outside the array.
    const Response *HandlerFor(int n) const { return (n >= 0 && n < dispatchLength) ? dispatch[n] : nullptr; }

    const char *className;
    const char *classId;    // "" when the definition gives none
    const char *superName;  // "NULL" for Class itself
    Class *(*newInstance)();
    int size;
    ResponseEntry *responses;
    int dispatchLength;
    const Response **dispatch;  // slot n: the handler of event number n, or null
    ClassRecord *super;         // null for Class and until the superclass registers
    ClassRecord *next;
    ClassRecord *prev;

private:
    friend ClassRecord *ClassRegistry();
    ClassRecord();  // the registry's sentinel
};

// The registry's sentinel: a ring of records in registration order.
ClassRecord *ClassRegistry();
ClassRecord *FindClassRecord(const char *name);
int ClassRecordDerivesFrom(const ClassRecord *base, const ClassRecord *record);
void BuildAllDispatchTables();
void FreeAllDispatchTables();
// cl_classtree: the class and each superclass name, one a line (developer print).
void PrintClassLineage(const char *name);
// cl_classlist: every registered class name in registration order (developer print).
void PrintClassList();

class Class {
public:
    static ClassRecord classRecord;
    static ResponseEntry responses[];
    static Class *NewInstance();

    Class() = default;
    // An object's watchers belong to that object alone: copies start without any.
    Class(const Class &) {}
    Class &operator=(const Class &) { return *this; }
    virtual ClassRecord *GetClassRecord() const;
    // Inline: most objects die unwatched, and Events die by the thousand a frame.
    virtual ~Class() {
        if (watchers_) DetachWatchers();
    }

    const char *ClassName() const;
    const char *ClassId() const;
    void DetachWatchers();

    // "%s::%s : %s\n" with the class id (or name), the routine and the text: a developer print
    // for warnings, a drop error for errors.
    void ReportWarning(const char *function, const char *format, ...) const OXIL_PRINTF(3, 4);
    OXIL_NORETURN void ReportError(const char *function, const char *format, ...) const OXIL_PRINTF(3, 4);

    // Objects live in zone memory of the client; a size of 0 gives null.
    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *p);

private:
    friend class WatchRefBase;
    WatchRefBase *watchers_ = nullptr;  // head of the ring of watchers aimed at this object
};

// In a class body: the record, table and instance maker of a registered class.
#define CLASS_PROTOTYPE(name)                 \
public:                                       \
    static ClassRecord classRecord;           \
    static ResponseEntry responses[];         \
    static Class *NewInstance();              \
    ClassRecord *GetClassRecord() const override

// In a source file, followed by the response table's rows in braces and a semicolon:
//   CLASS_DECLARATION(Listener, Widget, nullptr) { {&EV_Show, &Widget::Show}, {nullptr, nullptr} };
// The record is a static object, built at program load in no particular order; superclass links
// are joined whichever arrives first.
#define CLASS_DECLARATION(parent, name, id)                                                              \
    Class *name::NewInstance() { return new name; }                                                      \
    ClassRecord *name::GetClassRecord() const { return &name::classRecord; }                             \
    ClassRecord name::classRecord(#name, id, #parent, name::responses, &name::NewInstance, sizeof(name)); \
    ResponseEntry name::responses[] =
