// The object system documents itself: listings of the events, the scheduled events and the
// classes, and text and HTML dumps of them. These are the routines behind the console commands
// cl_eventlist, cl_eventhelp, cl_dumpevents, cl_pendingevents, cl_classlist, cl_classtree,
// cl_classevents, cl_dumpclassevents and cl_dumpallclasses, which the client registers through
// EventDocs_RegisterCommands (object/seam_client.h). Dump files are written with the C library
// into the current working directory; names taken from command arguments must be plain names.
#pragma once

#include <cstdio>

void PrintEventList(const char *prefix);
void WriteEventDocs(const char *prefix, bool toFile);
void PrintPendingEvents(const char *prefix);
void PrintClassEvents(const char *className, bool toFile);
void WriteAllClassesHtml();
void WriteClassHtml(FILE *file, const char *className);

// Writes a formatted text (at most 1023 characters) to the file, or through Com_DevPrint.
void ClassDocPrintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

// True for a name that may become a dump file name: 1 to 64 letters, digits and '_'.
bool EventDocs_IsPlainName(const char *name);
