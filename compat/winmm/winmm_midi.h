// Multimedia MIDI-input stand-in: midiInGetNumDevs / midiInGetDevCaps / midiInOpen with a
// callback function / midiInStart / midiInClose on the ALSA sequencer. Every readable port of
// another sequencer client is an input device; opening one connects a port of our own to it and
// starts a thread that turns sequencer events back into short MIDI messages for the callback
// (status in bits 0-7, first data byte in 8-15, second in 16-23), as the multimedia system calls
// its callbacks on a thread of its own.
//
// Implemented: device enumeration (name "client:port name", manufacturer and product id 0),
//   opening with a callback, starting, closing; note on, note off, key pressure, controller,
//   program change, channel pressure and pitch bend as data messages; open and close messages.
// Missing: system-exclusive buffers (long messages), midiInStop/midiInReset, timestamps other
//   than the host's milliseconds since the device started. A host without a sequencer
//   (/dev/snd/seq absent) reports no devices, and opening any device fails.
#pragma once

#include <cstdint>

constexpr unsigned WM_MMSYSERR_NOERROR = 0;
constexpr unsigned WM_MMSYSERR_ERROR = 1;
constexpr unsigned WM_MMSYSERR_BADDEVICEID = 2;
constexpr unsigned WM_MMSYSERR_INVALHANDLE = 5;
constexpr unsigned WM_MMSYSERR_NODRIVER = 6;

constexpr unsigned WM_MIM_OPEN = 0x3C1;
constexpr unsigned WM_MIM_CLOSE = 0x3C2;
constexpr unsigned WM_MIM_DATA = 0x3C3;

struct WmMidiInCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    char name[32];
};

struct WmMidiIn;
// Called on the input thread for data messages and on the caller's thread for open and close.
using WmMidiInProc = void (*)(WmMidiIn *device, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

unsigned Wm_MidiInGetNumDevs();
unsigned Wm_MidiInGetDevCaps(unsigned id, WmMidiInCaps *caps);
unsigned Wm_MidiInOpen(WmMidiIn **device, unsigned id, WmMidiInProc callback, uintptr_t instance);
unsigned Wm_MidiInStart(WmMidiIn *device);
// Stops the input thread (no callback runs after this returns) and closes the device.
unsigned Wm_MidiInClose(WmMidiIn *device);
// Packs a short message as the callback receives it.
inline uintptr_t Wm_MidiShortMessage(int status, int data1, int data2) {
    return static_cast<uintptr_t>((status & 0xFF) | ((data1 & 0xFF) << 8) | ((data2 & 0xFF) << 16));
}
