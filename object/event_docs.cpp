// Documentation of events and classes: the event list, event help and dumps, the pending list,
// per-class listings and the HTML dump of every class.
#include "object/event_docs.h"

#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "core/text/shared_string.h"
#include "object/event_local.h"
#include "object/listener.h"
#include "object/seam_client.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints the event registry, the pending ring and the class records as text, and the classes also
// as HTML. The console commands at the end pass their argument to the listing routines, which walk
// registry data, leave out hidden events and have each Event write its own documentation. A null
// file sends the text output to the console, so one routine serves both screen and dump, while the
// HTML routines need an open file. Arguments are shown from the specs that BuildParamSpecs makes
// out of an Event's format and argument names.
constexpr const char *DOC_TITLE = "Client Module";
constexpr const char *ALL_CLASSES_FILE = "cl_allclasses.html";
constexpr const char *DEFAULT_EVENTS_FILE = "cl_events.txt";
// Written as text, never used as a format: it holds a bare '%'.
constexpr const char *LEGEND = "\n* = console command.\nC = cheat command.\n% = cache command.\n\n";
constexpr const char *STARS = "********************************************************\n";

// Markers are packed to the left and padded with blanks to three columns: console plus cache gives
// "*% ". A blank first character therefore means that none of the three flags is set, which
// WriteDoc relies on.
void Markers(int flags, char out[4]) {
    out[0] = out[1] = out[2] = ' ';
    out[3] = 0;
    int pos = 0;
    if (flags & EVF_CONSOLE) out[pos++] = '*';
    if (flags & EVF_CHEAT) out[pos++] = 'C';
    if (flags & EVF_CACHE) out[pos++] = '%';
}

// Ignores case and compares only as many characters as the prefix has. A null or empty prefix
// matches every name, which is how a command without an argument lists everything.
bool MatchesPrefix(const char *name, const char *prefix) {
    if (!prefix || !*prefix) return true;
    return K_strncasecmp(name, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

bool DeveloperSet() {
    ConsoleVar *developer = Cvar_Lookup("developer");
    return developer && developer->integer != 0;
}

// The callers pass a total that already leaves out the hidden events. With 50 events, 8 of them
// hidden, and a prefix matching 5, this prints "Printed 5 of 42", and mentions the 8 only when
// developer is set.
void PrintLegend(FILE *file, int printed, int total, int suppressed) {
    EventDocPuts(file, LEGEND);
    EventDocPrintf(file, "Printed %d of %d total commands.\n", printed, total);
    if (DeveloperSet() && suppressed > 0) EventDocPrintf(file, "Suppressed %d commands.\n", suppressed);
}

// Opens "<stem><suffix>" for writing after checking that the stem is a plain name.
FILE *OpenDumpFile(const char *stem, const char *suffix, char *nameOut, int nameSize) {
    // The stem can come straight from a command argument. Refusing dots and slashes keeps the file
    // in the working directory.
    if (!EventDocs_IsPlainName(stem)) {
        Com_Print("Refusing dump file name '%s': use only letters, digits and '_'.\n", stem ? stem : "");
        return nullptr;
    }
    // The callers' buffers have 16 characters beyond the longest accepted stem, enough for the
    // suffix and the terminator.
    std::snprintf(nameOut, nameSize, "%s%s", stem, suffix);
    return std::fopen(nameOut, "w");
}

}  // namespace

bool EventDocs_IsPlainName(const char *name) {
    if (!name || !*name) return false;
    int length = 0;
    for (const char *p = name; *p; p++, length++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // The length is tested before it counts the current character, so a name of exactly
        // DOC_FILE_STEM_MAX characters passes and one more fails.
        if (!ok || length >= DOC_FILE_STEM_MAX) return false;
    }
    return true;
}

void ClassDocPrintf(FILE *file, const char *format, ...) {
    char buffer[OBJECT_PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (file)
        std::fputs(buffer, file);
    else
        Com_DevPrint("%s", buffer);
}

// [SECTION] argument definitions and one event's documentation

void Event::FreeParamSpecs() {
    // Resetting the pointer allows repeated calls, and lets BuildParamSpecs start with this one so
    // that a rebuild does not leak the old specs.
    delete specs_;
    specs_ = nullptr;
}

// Pairs the n-th format letter, with the bracketed ranges after it, with the n-th blank-separated
// argument name. Format "fI[0,10]" with names "speed count" gives a required float speed and an
// optional integer count from 0 to 10, since an upper-case letter marks an optional argument.
void Event::BuildParamSpecs() {
    FreeParamSpecs();
    if (!format_ || !argumentNames_) return;

    // Splitting writes terminators into the text, so it works on a local copy. The pointers in
    // split point into this buffer and are valid only within this call.
    char names[EVENT_ARGUMENT_NAMES_MAX + 1];
    K_strncpyz(names, argumentNames_, sizeof(names));
    std::vector<const char *> split;
    for (char *p = names; *p;) {
        while (*p == ' ') p++;
        // Trailing blanks end here, so they do not add an empty name.
        if (!*p) break;
        split.push_back(p);
        while (*p && *p != ' ') p++;
        if (*p) *p++ = 0;
    }

    specs_ = new Container<EventParamSpec>;
    specs_->SetCapacity(static_cast<int>(split.size()));

    size_t index = 0;
    for (const char *f = format_; *f;) {
        char letter = *f++;
        const char *rangeStart = f;
        // Takes all the groups that follow one letter, as a vector may have one per component:
        // "v[0,1][0,1][0,1]". A group without its ']' swallows the rest of the format, so its
        // characters are not read as further letters.
        while (*f == '[') {
            const char *close = std::strchr(f, ']');
            f = close ? close + 1 : f + std::strlen(f);
        }
        std::string ranges(rangeStart, f);
        if (index < split.size()) {
            EventParamSpec paramSpec;
            paramSpec.Parse(name_, split[index], letter, ranges.c_str());
            specs_->Append(paramSpec);
        } else {
            // Each surplus letter is reported and gets no spec. The index still advances, so the
            // opposite complaint after the loop cannot appear as well.
            ReportError("More format specifiers than argument names for event %s\n", NameOrNull());
        }
        index++;
    }
    if (index < split.size()) ReportError("More argument names than format specifiers for event %s\n", NameOrNull());
}

// A text entry with markers reads like "*C :name( Integer count<0...10> )". Without markers a
// blank takes the place of the colon, so the names stay aligned.
void Event::WriteDoc(FILE *file, bool html) const {
    char markers[4];
    Markers(EventFlagsOf(eventnum_), markers);
    if (html)
        EventDocPrintf(file, "\n<P><tt><B>%s</B>", NameOrNull());
    else if (markers[0] == ' ')
        EventDocPrintf(file, "\n%s %s", markers, NameOrNull());
    else
        EventDocPrintf(file, "\n%s:%s", markers, NameOrNull());

    if (NumParamSpecs() > 0) {
        EventDocPuts(file, html ? "( <i>" : "( ");
        for (int i = 1; i <= NumParamSpecs(); i++) {
            if (i > 1) EventDocPuts(file, ", ");
            ParamSpecAt(i).Print(file);
        }
        EventDocPuts(file, html ? " </i>)</tt><BR>\n" : " )\n");
    } else {
        EventDocPuts(file, html ? "</tt><BR>\n" : "\n");
    }

    if (documentation_) {
        const char *newline = html ? "<BR>\n" : "\n\t\t";
        char text[EVENT_DOC_TEXT_MAX + 1];
        int length = 0;
        // Both loops check the limit because one newline grows into several characters. Text at
        // the limit is cut, possibly inside a replacement, but always leaves room for the
        // terminator.
        for (const char *p = documentation_; *p && length < EVENT_DOC_TEXT_MAX; p++) {
            if (*p == '\n') {
                for (const char *q = newline; *q && length < EVENT_DOC_TEXT_MAX; q++) text[length++] = *q;
            } else {
                text[length++] = *p;
            }
        }
        text[length] = 0;
        // The documentation goes in as an argument, not as the format, so a '%' in it is printed
        // as it stands.
        EventDocPrintf(file, html ? "<ul>%s</ul>\n" : "\t\t- %s\n", text);
    }
}

// The class listings use this filter. Besides hidden events it drops names starting with '_',
// which the constructor also keeps out of the documented list.
void Event::WriteDocIfVisible(FILE *file, bool html) const {
    if (EventFlagsOf(eventnum_) & EVF_HIDDEN) return;
    if (name_ && name_[0] == '_') return;
    WriteDoc(file, html);
}

// [SECTION] event listings

void PrintEventList(const char *prefix) {
    // This must come before EventSortedIndex, which would otherwise create a registry just to list
    // it.
    if (!EventRegistryExists()) {
        Com_Print("No events.\n");
        return;
    }
    const Container<int> &index = EventSortedIndex();
    int printed = 0;
    int suppressed = 0;
    for (int i = 1; i <= index.NumObjects(); i++) {
        int number = index.ObjectAt(i);
        int flags = EventFlagsOf(number);
        // Hidden events are counted before the prefix is tested, so the suppressed count and the
        // total are the same for every prefix.
        if (flags & EVF_HIDDEN) {
            suppressed++;
            continue;
        }
        const char *name = EventNameOf(number);
        if (!MatchesPrefix(name, prefix)) continue;
        char markers[4];
        Markers(flags, markers);
        Com_Print("%4d : %s%s\n", number, markers, name);
        printed++;
    }
    PrintLegend(nullptr, printed, index.NumObjects() - suppressed, suppressed);
}

void WriteEventDocs(const char *prefix, bool toFile) {
    // This list is in the order the Events were defined, not sorted by name, and a name defined
    // twice with documentation appears twice.
    Container<Event *> *list = EventDocumentedList();
    if (!list) {
        Com_Print("No events.\n");
        return;
    }
    FILE *file = nullptr;
    char fileName[DOC_FILE_STEM_MAX + 16];
    if (toFile) {
        // The prefix is both filter and file stem: "door" writes the matching events to door.txt.
        // The default name skips the plain-name check, which would refuse its dot.
        if (prefix && *prefix) {
            file = OpenDumpFile(prefix, ".txt", fileName, sizeof(fileName));
        } else {
            std::snprintf(fileName, sizeof(fileName), "%s", DEFAULT_EVENTS_FILE);
            file = std::fopen(fileName, "w");
        }
        if (!file) return;
    }
    EventDocPuts(file, "\nCommand Documentation\n");
    EventDocPuts(file, "=====================\n");
    int written = 0;
    int suppressed = 0;
    for (int i = 1; i <= list->NumObjects(); i++) {
        Event *ev = list->ObjectAt(i);
        if (EventFlagsOf(ev->Number()) & EVF_HIDDEN) {
            suppressed++;
            continue;
        }
        if (!MatchesPrefix(ev->NameOrNull(), prefix)) continue;
        ev->WriteDoc(file, false);
        written++;
    }
    PrintLegend(file, written, list->NumObjects() - suppressed, suppressed);
    if (file) {
        Com_Print("Printed event info to file %s\n", fileName);
        std::fclose(file);
    }
}

void PrintPendingEvents(const char *prefix) {
    int printed = 0;
    EventLink &ring = PendingRing();
    // The sentinel is not inside an Event, so it ends the walk and must never reach EventOf. The
    // next link is read after printing, so the body must not move or delete the Event.
    for (EventLink *link = ring.next; link != &ring; link = link->next) {
        Event *ev = EventOf(link);
        if (!MatchesPrefix(ev->NameOrNull(), prefix)) continue;
        PrintPendingEvent(ev);
        printed++;
    }
    Com_Print("%d pending events as of %.2f\n", printed, Event::NowSeconds());
}

// [SECTION] class listings

void PrintClassEvents(const char *className, bool toFile) {
    ClassRecord *record = FindClassRecord(className);
    if (!record) {
        ClassDocPrintf(nullptr, "Unknown class: %s\n", className ? className : "");
        return;
    }
    FILE *file = nullptr;
    char fileName[DOC_FILE_STEM_MAX + 16];
    if (toFile) {
        // Uses the name in the class record, not the argument as typed.
        file = OpenDumpFile(record->className, ".txt", fileName, sizeof(fileName));
        if (!file) return;
    }

    // levels[0] is the class itself; the first row seen for an event number decides.
    ClassRecord *levels[CLASS_DOC_LEVELS];
    int levelCount = 0;
    // Ancestors beyond CLASS_DOC_LEVELS are left out, together with the events that only they
    // answer.
    for (ClassRecord *r = record; r && levelCount < CLASS_DOC_LEVELS; r = r->super) levels[levelCount++] = r;
    // One more than the highest event number, so numbers index these arrays directly and slot 0
    // stays unused.
    int n = EventNameCount();
    std::vector<int> answeredAt(n, -1);
    std::vector<Event *> answering(n, nullptr);
    std::vector<bool> seen(n, false);
    for (int level = 0; level < levelCount; level++) {
        if (!levels[level]->responses) continue;
        for (ResponseEntry *row = levels[level]->responses; row->event; row++) {
            int k = row->event->Number();
            if (k < 0 || k >= n || seen[k]) continue;
            // Marked before the handler is looked at, so a row with a null handler hides the event
            // in all ancestors. If the class has such a row for event 7 and its parent handles 7,
            // answeredAt[7] stays -1 and the event is listed nowhere.
            seen[k] = true;
            if (row->handler) {
                answeredAt[k] = level;
                answering[k] = row->event;
            }
        }
    }

    ClassDocPrintf(file, "%s", STARS);
    ClassDocPrintf(file, "%s", STARS);
    ClassDocPrintf(file, "* All Events For Class: %s\n", record->className);
    ClassDocPrintf(file, "%s", STARS);
    ClassDocPrintf(file, "%s\n", STARS);

    const Container<int> &index = EventSortedIndex();
    // Runs from the topmost ancestor down to the class itself. An overridden event appears only
    // under the most derived class that answers it.
    for (int level = levelCount - 1; level >= 0; level--) {
        ClassDocPrintf(file, "\n%s", STARS);
        ClassDocPrintf(file, "* Class: %s\n", levels[level]->className);
        ClassDocPrintf(file, "%s\n", STARS);
        for (int i = 1; i <= index.NumObjects(); i++) {
            int k = index.ObjectAt(i);
            if (k < n && answeredAt[k] == level) answering[k]->WriteDocIfVisible(file, false);
        }
    }

    if (file) {
        Com_DevPrint("Printed class info to file %s\n", fileName);
        std::fclose(file);
    }
}

namespace {

// Covers only the class's own response rows; inherited events are reached through the ancestor
// links in the heading. As in PrintClassEvents, the first row for a number decides, even when its
// handler is null.
int WriteClassHtmlCounted(FILE *file, ClassRecord *record) {
    int n = EventNameCount();
    std::vector<Event *> answering(n, nullptr);
    std::vector<bool> seen(n, false);
    if (record->responses) {
        for (ResponseEntry *row = record->responses; row->event; row++) {
            int k = row->event->Number();
            if (k < 0 || k >= n || seen[k]) continue;
            seen[k] = true;
            if (row->handler) answering[k] = row->event;
        }
    }

    std::fputs("\n", file);
    if (record->classId && *record->classId)
        std::fprintf(file, "<h2> <a name=\"%s\">%s (<i>%s</i>)</a>", record->className, record->className, record->classId);
    else
        std::fprintf(file, "<h2> <a name=\"%s\">%s</a>", record->className, record->className);
    // Each link targets the anchor that the ancestor's own section writes, so it works when both
    // sections are in the same page.
    for (ClassRecord *r = record->super; r; r = r->super)
        std::fprintf(file, " -> <a href=\"#%s\">%s</a>", r->className, r->className);
    std::fputs("</h2>\n", file);

    std::fputs("<BLOCKQUOTE>\n", file);
    int count = 0;
    const Container<int> &index = EventSortedIndex();
    for (int i = 1; i <= index.NumObjects(); i++) {
        int k = index.ObjectAt(i);
        if (k < n && answering[k]) {
            answering[k]->WriteDocIfVisible(file, true);
            count++;
        }
    }
    std::fputs("</BLOCKQUOTE>\n", file);
    return count;
}

}  // namespace

// Writes one section into a file the caller has opened and still has to close. An unknown class or
// a null file writes nothing.
void WriteClassHtml(FILE *file, const char *className) {
    ClassRecord *record = FindClassRecord(className);
    if (record && file) WriteClassHtmlCounted(file, record);
}

void WriteAllClassesHtml() {
    FILE *file = std::fopen(ALL_CLASSES_FILE, "w");
    if (!file) return;
    std::fputs("<HTML>\n", file);
    std::fputs("<HEAD>\n", file);
    std::fprintf(file, "<Title>%s Classes</Title>\n", DOC_TITLE);
    std::fputs("</HEAD>\n", file);
    std::fputs("<BODY>\n", file);
    std::fputs("<H1>\n", file);
    std::fprintf(file, "<center>%s Classes</center>\n", DOC_TITLE);
    std::fputs("</H1>\n", file);

    std::vector<ClassRecord *> classes;
    ClassRecord *ring = ClassRegistry();
    // The walk starts after the registry's ring head and stops on returning to it, so the head
    // itself is not listed.
    for (ClassRecord *r = ring->next; r != ring && static_cast<int>(classes.size()) < CLASS_DOC_MAX_CLASSES; r = r->next)
        classes.push_back(r);
    // Sorts a separate array of pointers, leaving the registry ring in its order. Names that
    // differ only in case keep their ring order.
    std::stable_sort(classes.begin(), classes.end(),
                     [](ClassRecord *a, ClassRecord *b) { return K_strcasecmp(a->className, b->className) < 0; });
    int events = 0;
    // The sum is per class, so an event handled by three classes counts three times.
    for (ClassRecord *r : classes) events += WriteClassHtmlCounted(file, r);

    std::fputs("<H2>\n", file);
    std::fprintf(file, "%d %s Classes.<BR>%d %s Events.\n", static_cast<int>(classes.size()), DOC_TITLE, events, DOC_TITLE);
    std::fputs("</H2>\n", file);
    std::fputs("</BODY>\n", file);
    std::fputs("</HTML>\n", file);
    std::fclose(file);
    Com_DevPrint("Dumped all classes to file %s\n", ALL_CLASSES_FILE);
}

// [SECTION] the console commands

namespace {

// Argument 0 is the command itself, so a count of 1 means that nothing was typed after it. The
// null result then selects every event.
const char *FirstArgOrNull() { return Cmd_ArgCount() > 1 ? Cmd_ArgAt(1) : nullptr; }

void Cmd_EventList() { PrintEventList(FirstArgOrNull()); }
void Cmd_EventHelp() { WriteEventDocs(FirstArgOrNull(), false); }
void Cmd_DumpEvents() { WriteEventDocs(FirstArgOrNull(), true); }
void Cmd_PendingEvents() { PrintPendingEvents(FirstArgOrNull()); }
void Cmd_ClassList() { PrintClassList(); }

void Cmd_ClassTree() {
    if (Cmd_ArgCount() < 2) {
        Com_DevPrint("Syntax: cl_classtree [classname].\n");
        return;
    }
    PrintClassLineage(Cmd_ArgAt(1));
}

void Cmd_ClassEvents() {
    if (Cmd_ArgCount() < 2) {
        Com_DevPrint("Syntax: cl_classevents [classname].\n");
        return;
    }
    PrintClassEvents(Cmd_ArgAt(1), false);
}

void Cmd_DumpClassEvents() {
    if (Cmd_ArgCount() < 2) {
        Com_DevPrint("Syntax: cl_dumpclassevents [classname].\n");
        return;
    }
    PrintClassEvents(Cmd_ArgAt(1), true);
}

void Cmd_DumpAllClasses() { WriteAllClassesHtml(); }

struct DocCommand {
    const char *name;
    CommandHandler handler;
};

// Registration walks this whole table, so a new command needs only a handler and a row here.
const DocCommand DOC_COMMANDS[] = {
    {"cl_eventlist", Cmd_EventList},
    {"cl_eventhelp", Cmd_EventHelp},
    {"cl_dumpevents", Cmd_DumpEvents},
    {"cl_pendingevents", Cmd_PendingEvents},
    {"cl_classlist", Cmd_ClassList},
    {"cl_classtree", Cmd_ClassTree},
    {"cl_classevents", Cmd_ClassEvents},
    {"cl_dumpclassevents", Cmd_DumpClassEvents},
    {"cl_dumpallclasses", Cmd_DumpAllClasses},
};

}  // namespace

void EventDocs_RegisterCommands() {
    for (const DocCommand &c : DOC_COMMANDS) objectClientSeam.AddCommand(c.name, c.handler);
}
