// POSIX form of the win32 platform layer.
// The system event ring: every input producer posts SystemEvents here, and Sys_FetchEvent, the
// core's only way in, takes them out, pumping messages, the console line and one datagram
// whenever the ring runs empty (a run of datagrams ends with one "nothing pending").
#pragma once

#include "core/startup/events.h"

constexpr int SYS_EVENT_RING = 256;
// Datagrams read in a row before a fetch answers "nothing pending" once: a flood that arrives as
// fast as it is read would otherwise keep the event loop from ever ending and the frame from
// running (a server that sends no snapshot and answers no console). Well above what real
// players send in one frame; what is left waits in the socket for the next pass.
constexpr int SYS_PACKETS_PER_PASS = 512;

// Appends an event; time 0 means "now" (Sys_ClockMsec). The data, when given, is a zone block the
// event owns. A full ring drops its oldest event, freeing its data, with "Sys_QueEvent: overflow".
void Sys_QueEvent(int time, SystemEventType type, int value, int value2, int dataLength, void *data);
// For producers on other threads (MIDI input): the zone belongs to the main thread, so a full ring
// drops the new event instead of freeing the oldest one's data here. Events posted this way carry
// no data.
void Sys_QueEventFromThread(int time, SystemEventType type, int value, int value2);
// Next event; SYSEV_NONE stamped with the system timer when nothing is pending.
void Sys_FetchEvent(SystemEvent *event);

// The time stamp of the last window message taken; producers called during message dispatch use
// it as their event time. Written by the main thread only.
int Sys_MessageTime();
void Sys_SetMessageTime(int time);

// The window layer's message pump, run when the ring is empty (datagrams come through the
// sockets' sysNetSeam.GetPacket). The default, before a window exists, has no messages to take.
struct EventSourcesSeam {
    // Takes and dispatches every waiting window message; answers false when the quit message
    // was among them.
    bool (*PumpMessages)();
};
extern EventSourcesSeam eventSourcesSeam;
void EventSourcesSeam_Reset();

// Posts the quit message: the next fetch runs the quit command handler.
void Sys_PostQuitMessage();
