// Seam through which the object and event system reaches up into the client: the client real
// time that stamps, schedules and lists Events, and the command registration of the
// documentation commands (handlers are timed by the program clock of core/seam_sys.h). The client fills it at start-up; tests fill it
// with fakes. The defaults are harmless: time stands still at 0 and commands go to the console.
#pragma once

#include "core/console/cmd.h"

struct ObjectClientSeam {
    // Client real time: int milliseconds since the client started, advanced by each client frame.
    int (*RealTimeMsec)();
    // Registers one console command (the client passes Cmd_AddCommand).
    void (*AddCommand)(const char *name, CommandHandler handler);
};

extern ObjectClientSeam objectClientSeam;

// Puts the defaults back (tests).
void ObjectClientSeam_Reset();

// Registers the nine documentation commands through objectClientSeam.AddCommand.
void EventDocs_RegisterCommands();
