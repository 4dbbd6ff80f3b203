// MIDI input: notes of one channel of one instrument become keys AUX1 onwards. The multimedia
// system calls the input callback on a thread of its own; the callback reads only the channel
// (mirrored into an atomic by the main thread) and the message time, and posts through the
// thread-side post of the event ring, which never frees zone memory.
#include "abi/key_numbers.h"
#include "compat/winmm/winmm_midi.h"
#include "core/console/cmd.h"
#include "core/console/common.h"
#include "core/console/cvar.h"
#include "platform/win32/platform_testing.h"
#include "platform/win32/sys_event_ring.h"
#include "platform/win32/sys_input.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int MAX_MIDI_DEVICES = 8;
constexpr int NOTE_KEY_OFFSET = 157;  // note 60 is key 217 (AUX1)

struct MidiState {
    WmMidiInCaps devices[MAX_MIDI_DEVICES] = {};
    int numDevices = 0;
    WmMidiIn *handle = nullptr;
};

MidiState midi;
std::atomic<int> midiChannel{1};

int CvarInteger(const char *name, const char *defaultValue) {
    return Cvar_Get(name, defaultValue, CVF_SAVED)->integer;
}

}  // namespace

void IN_OpenMidi() {
    if (CvarInteger("in_midi", "0") == 0)
        return;
    midiChannel.store(CvarInteger("in_midichannel", "1"));
    unsigned count = Wm_MidiInGetNumDevs();
    midi.numDevices = 0;
    for (unsigned i = 0; i < count && midi.numDevices < MAX_MIDI_DEVICES; i++) {
        if (Wm_MidiInGetDevCaps(i, &midi.devices[midi.numDevices]) == WM_MMSYSERR_NOERROR)
            midi.numDevices++;
    }
    int device = CvarInteger("in_mididevice", "0");
    WmMidiIn *handle = nullptr;
    if (device < 0 || Wm_MidiInOpen(&handle, static_cast<unsigned>(device), IN_MidiInputCallback, 0) != WM_MMSYSERR_NOERROR) {
        const char *name = device >= 0 && device < midi.numDevices ? midi.devices[device].name : "";
        Com_Print("WARNING: could not open MIDI device %d: '%s'\n", device, name);
        return;
    }
    midi.handle = handle;
    Wm_MidiInStart(handle);
}

void IN_CloseMidi() {
    if (midi.handle) {
        Wm_MidiInClose(midi.handle);
        midi.handle = nullptr;
    }
    std::memset(midi.devices, 0, sizeof(midi.devices));
    midi.numDevices = 0;
}

void IN_MidiInputCallback(WmMidiIn *, unsigned message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != WM_MIM_DATA)
        return;
    int status = static_cast<int>(param1 & 0xFF);
    int channel = (status & 0x0F) + 1;
    if (channel != midiChannel.load())
        return;
    int note = static_cast<int>((param1 >> 8) & 0xFF);
    int velocity = static_cast<int>((param1 >> 16) & 0xFF);
    int key = note + NOTE_KEY_OFFSET;
    if (key < K_AUX1 || key > K_LAST_KEY)
        return;
    int down;
    switch (status & 0xF0) {
    case 0x90: down = velocity != 0 ? 1 : 0; break;
    case 0x80: down = 0; break;
    default: return;
    }
    Sys_QueEventFromThread(Sys_MessageTime(), SYSEV_KEY, key, down);
}

void IN_MidiInfo_f() {
    int current = CvarInteger("in_mididevice", "0");
    Com_Print("\nMIDI control:       %s\n", CvarInteger("in_midi", "0") ? "enabled" : "disabled");
    Com_Print("channel:            %d\n", CvarInteger("in_midichannel", "1"));
    Com_Print("current device:     %d\n", current);
    Com_Print("number of devices:  %d\n", midi.numDevices);
    for (int i = 0; i < midi.numDevices; i++) {
        Com_Print(i == current ? "***" : "...");
        Com_Print("device %2d:       %s\n", i, midi.devices[i].name);
        Com_Print("...manufacturer ID: 0x%hx\n", midi.devices[i].manufacturerId);
        Com_Print("...product ID:      0x%hx\n", midi.devices[i].productId);
        Com_Print("\n");
    }
}

int IN_MidiDeviceCount() { return midi.numDevices; }

// The channel the callback filters on follows in_midichannel; read on the main thread each frame.
void IN_UpdateMidiChannel() {
    if (ConsoleVar *channel = Cvar_Lookup("in_midichannel"))
        midiChannel.store(channel->integer);
}
