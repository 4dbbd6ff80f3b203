// The class registry: records in registration order, superclass joining in any order, dispatch
// arrays, and the Class root itself.
#include "object/class.h"

#include "core/console/common.h"
#include "core/text/shared_string.h"
#include "core/console/zone.h"
#include "object/event.h"
#include "object/object_limits.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Constant-initialised, so records built by static initialisers in any order find it null first.
ClassRecord *registrySentinel = nullptr;

}  // namespace

ClassRecord *ClassRegistry() {
    // Deliberately never freed: records of other files are destroyed at exit in no fixed order.
    if (!registrySentinel) registrySentinel = new ClassRecord();
    return registrySentinel;
}

// The sentinel links to itself, so a walk of an empty ring ends at once and joining needs no null
// case. Its className stays null, so walks that compare names must stop before reaching it.
ClassRecord::ClassRecord()
    : className(nullptr), classId(nullptr), superName(nullptr), newInstance(nullptr), size(0), responses(nullptr),
      dispatchLength(0), dispatch(nullptr), super(nullptr), next(this), prev(this) {}

ClassRecord::ClassRecord(const char *className_, const char *classId_, const char *superName_,
                         ResponseEntry *responses_, Class *(*newInstance_)(), int size_)
    : className(className_), classId(classId_ ? classId_ : ""), superName(superName_), newInstance(newInstance_),
      size(size_), responses(responses_), dispatchLength(0), dispatch(nullptr), super(nullptr), next(this),
      prev(this) {
    ClassRecord *ring = ClassRegistry();
    // Looked up before this record joins the ring, so it cannot find itself. The result is null
    // when the superclass has not registered yet; that class's own constructor then fills the link
    // in.
    super = FindClassRecord(superName);
    // Join the subclasses that registered before this class arrived.
    for (ClassRecord *r = ring->next; r != ring; r = r->next) {
        // If Widget registers before its superclass Listener, its super stays null until
        // Listener's constructor matches Widget's superName here. The root is left out by name, so
        // no record becomes the superclass of Class.
        if (!r->super && K_strcasecmp(r->superName, className) == 0 && K_strcasecmp(r->className, "Class") != 0)
            r->super = this;
    }
    next = ring;
    prev = ring->prev;
    ring->prev->next = this;
    ring->prev = this;
}

ClassRecord::~ClassRecord() {
    if (this == registrySentinel) return;
    prev->next = next;
    next->prev = prev;
    if (registrySentinel) {
        // Subclasses still in the ring drop their link here; otherwise a later walk up super would
        // read a destroyed record.
        for (ClassRecord *r = registrySentinel->next; r != registrySentinel; r = r->next)
            if (r->super == this) r->super = nullptr;
    }
    FreeDispatchTable();
}

void ClassRecord::FreeDispatchTable() {
    delete[] dispatch;
    dispatch = nullptr;
    dispatchLength = 0;
}

// Walks from this class up to the root, and the first row met for an event number decides its
// slot. The array is sized by the names registered now, so a name added later has no slot until
// the next build.
void ClassRecord::BuildDispatchTable() {
    FreeDispatchTable();
    int n = EventNameCount();
    if (n <= 0) return;
    dispatch = new const Response *[n]();
    dispatchLength = n;
    bool *seen = new bool[n]();
    for (ClassRecord *level = this; level; level = level->super) {
        if (!level->responses) continue;
        for (ResponseEntry *row = level->responses; row->event; row++) {
            int k = row->event->Number();
            if (k < 0 || k >= n || seen[k]) continue;
            // Marked even when the handler is null, which is how a row hides an inherited
            // response: with event 5 and a null handler in a subclass, and event 5 with a real
            // handler in its parent, slot 5 stays null.
            seen[k] = true;
            // Points into the response table instead of copying the handler, so the table must
            // outlive the dispatch array.
            dispatch[k] = row->handler ? &row->handler : nullptr;
        }
    }
    delete[] seen;
}

// Ignores case and returns the first match in registration order, so of two records with the same
// name the older one is found.
ClassRecord *FindClassRecord(const char *name) {
    if (!name) return nullptr;
    ClassRecord *ring = ClassRegistry();
    for (ClassRecord *r = ring->next; r != ring; r = r->next)
        if (K_strcasecmp(r->className, name) == 0) return r;
    return nullptr;
}

int ClassRecordDerivesFrom(const ClassRecord *base, const ClassRecord *record) {
    for (const ClassRecord *r = record; r; r = r->super)
        if (r == base) return 1;
    return 0;
}

void BuildAllDispatchTables() {
    ClassRecord *ring = ClassRegistry();
    int classes = 0;
    int memory = 0;
    for (ClassRecord *r = ring->next; r != ring; r = r->next) {
        r->BuildDispatchTable();
        classes++;
        memory += 4 * r->dispatchLength;
    }
    Com_DevPrint("\n------------------\nEvent system initialized: %d classes %d events %d total memory in response list\n\n",
                 classes, EventNameCount(), memory);
}

// The records stay registered; with a length of 0, HandlerFor answers null until the tables are
// built again.
void FreeAllDispatchTables() {
    ClassRecord *ring = ClassRegistry();
    for (ClassRecord *r = ring->next; r != ring; r = r->next) r->FreeDispatchTable();
}

void PrintClassLineage(const char *name) {
    ClassRecord *record = FindClassRecord(name);
    if (!record) {
        Com_DevPrint("Unknown class: %s\n", name ? name : "");
        return;
    }
    for (ClassRecord *r = record; r; r = r->super) Com_DevPrint("%s\n", r->className);
}

void PrintClassList() {
    ClassRecord *ring = ClassRegistry();
    for (ClassRecord *r = ring->next; r != ring; r = r->next) Com_DevPrint("%s\n", r->className);
}

// [SECTION] Class

Class *Class::NewInstance() { return new Class; }
ClassRecord *Class::GetClassRecord() const { return &Class::classRecord; }
ResponseEntry Class::responses[] = {
    {nullptr, nullptr},
};
ClassRecord Class::classRecord("Class", nullptr, "NULL", Class::responses, &Class::NewInstance, sizeof(Class));

const char *Class::ClassName() const { return GetClassRecord()->className; }
const char *Class::ClassId() const { return GetClassRecord()->classId; }

// The loop can end only because Detach moves watchers_ past the watcher it is given. Clearing
// target_ afterwards leaves no watcher aimed at this object.
void Class::DetachWatchers() {
    while (watchers_) {
        WatchRefBase *watcher = watchers_;
        watcher->Detach(this);
        watcher->target_ = nullptr;
    }
}

void Class::ReportWarning(const char *function, const char *format, ...) const {
    char text[OBJECT_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const char *who = (ClassId() && *ClassId()) ? ClassId() : ClassName();
    Com_DevPrint("%s::%s : %s\n", who, function, text);
}

void Class::ReportError(const char *function, const char *format, ...) const {
    char text[OBJECT_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const char *who = (ClassId() && *ClassId()) ? ClassId() : ClassName();
    Com_RaiseError(SEVERITY_DROP, "%s::%s : %s\n", who, function, text);
}

// Being noexcept matters: when this returns null, the new expression skips the constructor and
// yields null.
void *Class::operator new(std::size_t size) noexcept {
    if (size == 0) return nullptr;
    return Z_TagMalloc(static_cast<int>(size), ZONE_CLIENT);
}

void Class::operator delete(void *p) {
    if (p) Z_Free(p);
}
