// The multimedia MIDI-input stand-in on the ALSA sequencer (see winmm_midi.h).
#include "compat/winmm/winmm_midi.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Receives MIDI from other ALSA sequencer clients and hands it to a callback as packed short
// messages. Counting the devices rebuilds a shared port list, and a device id is an index into
// that list, so a count has to come before capabilities are read or a device is opened. Opening
// subscribes to the chosen port, starting launches the thread that delivers data, and closing
// stops and joins that thread before it frees the device. The stop flag and a pipe are how the
// closing thread reaches the input thread.
struct WmMidiIn {
    snd_seq_t *seq = nullptr;
    int port = -1;
    int sourceClient = 0;
    int sourcePort = 0;
    WmMidiInProc callback = nullptr;
    uintptr_t instance = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Closing writes a byte to end 1; the input thread polls end 0 beside the sequencer, so it
    // wakes even when no MIDI arrives.
    int wakePipe[2] = {-1, -1};
    std::chrono::steady_clock::time_point started;
};

namespace {

// The client and port numbers together are the sequencer address that opening connects from; the
// name is only for display.
struct WmMidiPort {
    int client;
    int port;
    std::string name;
};

std::vector<WmMidiPort> wmMidiPorts;  // as found by the last device count

// The sequencer library reports a missing device on stderr; the caller prints its own warning.
void Wm_QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

// The quiet handler is installed before the open, because a failing open is what would print. The
// caller owns the returned handle and must close it.
snd_seq_t *Wm_OpenSequencer(int mode) {
    snd_lib_error_set_handler(Wm_QuietAlsa);
    snd_seq_t *seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, 0) < 0)
        return nullptr;
    return seq;
}

// Clears the list before trying the sequencer, so a host without one ends with an empty list and
// not with stale ports.
void Wm_EnumeratePorts() {
    wmMidiPorts.clear();
    snd_seq_t *seq = Wm_OpenSequencer(SND_SEQ_OPEN_INPUT);
    if (!seq)
        return;
    int self = snd_seq_client_id(seq);
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The queries step to the next number above the one stored, so -1 makes them begin at 0; the
    // port query is reset the same way for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        int id = snd_seq_client_info_get_client(client);
        if (id == 0 || id == self)
            continue;  // the system client announces, it plays nothing
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            unsigned caps = snd_seq_port_info_get_capability(port);
            // Both bits are required: the port must be readable and must also allow subscription,
            // since opening a device subscribes to it.
            if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) !=
                (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ))
                continue;
            std::string name = snd_seq_client_info_get_name(client);
            name += ":";
            name += snd_seq_port_info_get_name(port);
            wmMidiPorts.push_back({id, snd_seq_port_info_get_port(port), name});
        }
    }
    snd_seq_close(seq);
}

// Turns a sequencer event back into the short message it came from; 0 for other events.
uintptr_t Wm_ShortMessageOf(const snd_seq_event_t &ev) {
    const snd_seq_ev_note_t &note = ev.data.note;
    const snd_seq_ev_ctrl_t &ctrl = ev.data.control;
    switch (ev.type) {
    // Note 60 at velocity 100 on channel 2 gives status 0x92 and packs to 0x643C92. Every status
    // built here is nonzero, so 0 is free to mean an event with no short message.
    case SND_SEQ_EVENT_NOTEON: return Wm_MidiShortMessage(0x90 | (note.channel & 15), note.note, note.velocity);
    case SND_SEQ_EVENT_NOTEOFF: return Wm_MidiShortMessage(0x80 | (note.channel & 15), note.note, note.velocity);
    case SND_SEQ_EVENT_KEYPRESS: return Wm_MidiShortMessage(0xA0 | (note.channel & 15), note.note, note.velocity);
    case SND_SEQ_EVENT_CONTROLLER: return Wm_MidiShortMessage(0xB0 | (ctrl.channel & 15), ctrl.param, ctrl.value);
    case SND_SEQ_EVENT_PGMCHANGE: return Wm_MidiShortMessage(0xC0 | (ctrl.channel & 15), ctrl.value, 0);
    case SND_SEQ_EVENT_CHANPRESS: return Wm_MidiShortMessage(0xD0 | (ctrl.channel & 15), ctrl.value, 0);
    case SND_SEQ_EVENT_PITCHBEND: {
        // The sequencer centres pitch bend on 0, MIDI on 8192. A centred wheel becomes 8192, which
        // splits into a low part of 0 and a high part of 0x40, seven bits each.
        int value = ctrl.value + 8192;
        return Wm_MidiShortMessage(0xE0 | (ctrl.channel & 15), value & 0x7F, (value >> 7) & 0x7F);
    }
    default: return 0;
    }
}

void Wm_InputThread(WmMidiIn *device) {
    int count = snd_seq_poll_descriptors_count(device->seq, POLLIN);
    // One slot more than the sequencer needs; the last one holds the read end of the wake pipe.
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    snd_seq_poll_descriptors(device->seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    fds[static_cast<size_t>(count)] = {device->wakePipe[0], POLLIN, 0};
    while (!device->stop.load()) {
        // Waits without a time limit. A failed wait, such as one interrupted by a signal, goes
        // back to the loop's test of the stop flag.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (device->stop.load())
            break;
        snd_seq_event_t *ev = nullptr;
        // Takes everything queued before polling again, since events already in the library's own
        // buffer would not wake the poll. The pending check also keeps the read from blocking when
        // nothing is left.
        while (snd_seq_event_input_pending(device->seq, 1) > 0 && snd_seq_event_input(device->seq, &ev) >= 0 && ev) {
            uintptr_t message = Wm_ShortMessageOf(*ev);
            if (message != 0) {
                // The time is taken at delivery, not from the event's own stamp.
                auto elapsed = std::chrono::steady_clock::now() - device->started;
                uintptr_t msec = static_cast<uintptr_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                device->callback(device, WM_MIM_DATA, device->instance, message, msec);
            }
        }
    }
}

}  // namespace

unsigned Wm_MidiInGetNumDevs() {
    Wm_EnumeratePorts();
    return static_cast<unsigned>(wmMidiPorts.size());
}

unsigned Wm_MidiInGetDevCaps(unsigned id, WmMidiInCaps *caps) {
    if (!caps)
        return WM_MMSYSERR_ERROR;
    // Before the first device count the list is empty, so every id is refused here.
    if (id >= wmMidiPorts.size())
        return WM_MMSYSERR_BADDEVICEID;
    caps->manufacturerId = 0;
    caps->productId = 0;
    // Longer names are cut to 31 characters and a terminating zero.
    std::snprintf(caps->name, sizeof(caps->name), "%s", wmMidiPorts[id].name.c_str());
    return WM_MMSYSERR_NOERROR;
}

unsigned Wm_MidiInOpen(WmMidiIn **device, unsigned id, WmMidiInProc callback, uintptr_t instance) {
    *device = nullptr;
    if (!callback)
        return WM_MMSYSERR_ERROR;
    if (id >= wmMidiPorts.size())
        return WM_MMSYSERR_BADDEVICEID;
    snd_seq_t *seq = Wm_OpenSequencer(SND_SEQ_OPEN_INPUT);
    if (!seq)
        return WM_MMSYSERR_NODRIVER;
    snd_seq_set_client_name(seq, "oxil2");
    // The port is writable because the source writes its events into it; the subscription right
    // lets the connection below be made.
    int port = snd_seq_create_simple_port(seq, "midi in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
    // Closing the sequencer handle also removes the port, so a failed connection needs no other
    // cleanup.
    if (port < 0 || snd_seq_connect_from(seq, port, wmMidiPorts[id].client, wmMidiPorts[id].port) < 0) {
        snd_seq_close(seq);
        return WM_MMSYSERR_ERROR;
    }
    auto *in = new WmMidiIn;
    in->seq = seq;
    in->port = port;
    in->sourceClient = wmMidiPorts[id].client;
    in->sourcePort = wmMidiPorts[id].port;
    in->callback = callback;
    in->instance = instance;
    if (pipe(in->wakePipe) != 0) {
        snd_seq_close(seq);
        delete in;
        return WM_MMSYSERR_ERROR;
    }
    *device = in;
    // The open message is sent after the caller's pointer is set, so the callback can already use
    // it. Data follows only once the device is started.
    callback(in, WM_MIM_OPEN, instance, 0, 0);
    return WM_MMSYSERR_NOERROR;
}

unsigned Wm_MidiInStart(WmMidiIn *device) {
    if (!device)
        return WM_MMSYSERR_INVALHANDLE;
    // A second start succeeds without a new thread and leaves the time origin as it was.
    if (device->thread.joinable())
        return WM_MMSYSERR_NOERROR;
    // Set before the thread exists, because the thread reads it without a lock.
    device->started = std::chrono::steady_clock::now();
    device->thread = std::thread(Wm_InputThread, device);
    return WM_MMSYSERR_NOERROR;
}

// Must not be called from the data callback: that runs on the input thread, which cannot join
// itself.
unsigned Wm_MidiInClose(WmMidiIn *device) {
    if (!device)
        return WM_MMSYSERR_INVALHANDLE;
    // The flag is raised before the wake byte is written, so the woken thread finds it set.
    device->stop.store(true);
    char wake = 1;
    if (write(device->wakePipe[1], &wake, 1) < 0) {
        // the thread also ends at its next event
    }
    // A device that was opened but never started has no thread to join. When there is one, it must
    // end before the sequencer, the pipe and the device it uses are released below.
    if (device->thread.joinable())
        device->thread.join();
    // The close message goes out while the device still exists, and is the last one the callback
    // gets for it.
    device->callback(device, WM_MIM_CLOSE, device->instance, 0, 0);
    snd_seq_close(device->seq);
    close(device->wakePipe[0]);
    close(device->wakePipe[1]);
    delete device;
    return WM_MMSYSERR_NOERROR;
}
