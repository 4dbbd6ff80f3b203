#!/usr/bin/env python3
"""Whole-program sound checks: oxil2 on the demo data with SDL's disk audio driver, started as a
client with no server (offscreen video).

usage: sound_e2e.py <oxil2> <demo dir> <case>
Cases: soundinfo_and_output (soundinfo lines; a played wav and a playmp3 song found in the file),
       initsound_off (s_initsound 0 prints "not initializing." and opens no device),
       adpcm_wav_loads_with_no_samples (a 4-bit ADPCM wav is no PCM, yet loads and goes to the
       sound library, which refuses to play it).
"""
import math
import os
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from client_e2e import Failure, Game, Running, check, end_all  # noqa: E402


def run(binary, base, out_file, commands, extra=()):
    # The program runs as a client with no server: a dedicated server starts no sound system.
    # Typing waits for the end of the start-up, which a loaded machine under the sanitizers
    # can take many seconds to reach.
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out_file, SDL_VIDEODRIVER="offscreen",
               ASAN_OPTIONS="detect_leaks=0")
    # base: the case's scratch folder, holding its copy of the game directory.
    args = [binary, "+set", "fs_basepath", base, *extra]
    proc = subprocess.Popen(args, cwd=base, env=dict(env, HOME=base), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    chunks = []
    started = threading.Event()

    def read_output():
        for line in proc.stdout:
            chunks.append(line)
            if "--- Common Initialization Complete ---" in line:
                started.set()
        started.set()

    reader = threading.Thread(target=read_output, daemon=True)
    reader.start()
    started.wait(60)
    time.sleep(1.5)
    for line, pause in commands:
        proc.stdin.write(line + "\n")
        proc.stdin.flush()
        time.sleep(pause)
    proc.stdin.write("quit\n")
    proc.stdin.flush()
    proc.wait(timeout=60)
    reader.join(10)
    return proc.returncode, "".join(chunks)


def tone_level(samples, frequency, rate):
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / max(len(samples), 1)


def windows(path, rate, seconds=0.25):
    data = open(path, "rb").read()
    frames = len(data) // 4
    left = struct.unpack("<%dh" % (frames * 2), data[:frames * 4])[0::2]
    step = int(rate * seconds)
    return [left[i:i + step] for i in range(0, len(left) - step + 1, step)]


def fail(message, out=""):
    print("FAIL:", message)
    print(out[-3000:])
    sys.exit(1)


def soundinfo_and_output(binary, game):
    base = game.base
    out_file = os.path.join(base, "out.raw")
    status, out = run(binary, base, out_file, [
        ("soundinfo", 0.2),
        ("play sound/test/tone440.wav", 1.2),
        ("playmp3 music/demo_action.mp3", 2.0),
    ])
    expected = ("----- Sound Info -----\ndriver - software\nspeaker setup - 2 speakers\nreverb - OFF\n"
                "samplebits - 16\nspeed - 22050\n----------------------\n")
    if out.count(expected) < 2:
        fail("soundinfo lines missing", out)
    if "Loading global/sound0.txt" not in out or "Playing mp3 - music/demo_action.mp3" not in out:
        fail("parameter file or mp3 not reported", out)
    if not os.path.exists(out_file):
        fail("no output file", out)
    found440 = found660 = False
    for w in windows(out_file, 22050):
        a, b = tone_level(w, 440, 22050), tone_level(w, 660, 22050)
        found440 |= a > 1000 and a > 5 * b
        found660 |= b > 1000 and b > 5 * a
    if not (found440 and found660):
        fail("tones not found in the output (440: %s, 660: %s)" % (found440, found660), out)


def initsound_off(binary, game):
    base = game.base
    out_file = os.path.join(base, "off.raw")
    status, out = run(binary, base, out_file, [("soundinfo", 0.2)], extra=("+set", "s_initsound", "0"))
    if "------- sound initialization -------\nnot initializing.\n------------------------------------\n" not in out:
        fail("no 'not initializing.'", out)
    if os.path.exists(out_file):
        fail("a device was opened", out)


def ima_adpcm_wav(samples_per_block=1017, blocks=2):
    """A mono 22050 Hz IMA ADPCM wav (format tag 0x11, 4 bits a sample) of whole 512-byte blocks."""
    fmt = struct.pack("<HHIIHHHH", 0x11, 1, 22050, 11100, 512, 4, 2, samples_per_block)
    data = bytes(range(256)) * 2 * blocks
    chunks = (b"fmt " + struct.pack("<I", len(fmt)) + fmt +
              b"fact" + struct.pack("<II", 4, samples_per_block * blocks) +
              b"data" + struct.pack("<I", len(data)) + data)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def adpcm_wav_loads_with_no_samples(binary, game):
    # Only PCM is parsed: a mono file of another format says so and still loads, with no
    # samples, its whole image handed to the sound library like any other wav's (the library
    # plays PCM only, and says so with developer set).
    os.makedirs(os.path.join(game.game, "sound"), exist_ok=True)
    with open(os.path.join(game.game, "sound", "adpcm.wav"), "wb") as f:
        f.write(ima_adpcm_wav())
    run = Running(game.start(["+set", "net_noudp", "1", "+set", "developer", "1"],
                             env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": os.path.join(game.base, "out.raw")}))
    run.wait_for("--- Common Initialization Complete ---", timeout=60)
    played = "\n".join(run.ask("play sound/adpcm.wav"))
    out = run.quit()
    check("Microsoft PCM format only" in played, "no PCM message", out)
    check("Couldn't load sound: sound/adpcm.wav" not in played, "the ADPCM wav was refused", out)
    check("Set sample error - " in played, "the ADPCM wav did not reach the sound library", out)


def main():
    binary, demo, case = sys.argv[1], sys.argv[2], sys.argv[3]
    # Each case runs on the client cases' scratch copy of the game files: the player's files the
    # program writes (config.cfg) must not land in the demo data the other suites start from.
    game = os.path.join(demo, "oxil")
    before = sorted(os.listdir(game))
    scratch = Game(binary, game)
    try:
        globals()[case](binary, scratch)
    except Failure as failure:
        fail(str(failure))
    finally:
        end_all()
        scratch.close()
    after = sorted(os.listdir(game))
    if after != before:
        fail("the demo's game directory changed: %s" % sorted(set(after) ^ set(before)), "")
    print("ok", case)


if __name__ == "__main__":
    main()
