#!/usr/bin/env bash
# Whole-process figure of the client's frame: a listen server on demo1 at 640x480 on Mesa's
# software rasteriser, standing at the spawn point. Once the client is in the game, com_speeds
# prints one line a frame, each share a difference of two readings of the millisecond clock: a
# whole number of milliseconds, so a share of well under 1 ms reads 0 in most frames and 1 in a
# few. The script prints what those readings give: for the client ("cl", the client frame
# without the renderer), the renderer's front end ("rf") and back end ("bk"), the mean over the
# frames (the clock's phase falls anywhere in a frame, so the mean of many whole-millisecond
# readings estimates the share below 1 ms) and the frames in which each read 1 ms or more; no
# ratio of them, which readings that are nearly all 0 cannot give. Then the frame's wall time as
# the player sees it (percentiles), the process's share of a core
# and the late frames, those whose own work alone passed the frame's budget. The same frame figures follow for the main menu, measured from the
# moment it opens (the intro stepped through at once), with no level loaded.
# Usage: bench/client_frame.sh [build dir] [seconds] [game|menu|both]   (default build/release,
# 10 s, both; needs its oxil2 and demo/oxil with both modules)
set -euo pipefail
BUILD="${1:-build/release}"
SECONDS_MEASURED="${2:-10}"
WHERE="${3:-both}"
BIN="$(cd "$BUILD" && pwd)/oxil2"
DEMO="$(cd "$BUILD/demo" && pwd)"
[ -x "$BIN" ] || { echo "no oxil2 in $BUILD" >&2; exit 1; }
[ -f "$DEMO/oxil/cgamex86.so" ] || { echo "no demo game directory with its modules in $BUILD/demo" >&2; exit 1; }

HERE="$(cd "$(dirname "$0")" && pwd)"

exec python3 - "$BIN" "$DEMO" "$SECONDS_MEASURED" "$WHERE" "$HERE" <<'PY'
import os, re, shutil, statistics, subprocess, sys, threading, time

binary, demo, seconds, where = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, sys.argv[5])
from scratch_game import scratch_env, scratch_game


def measure(in_game):
    # The run's home and game directory: a copy of the demo's, so that nothing is written into it.
    home = scratch_game(demo)
    env = scratch_env(home, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", ASAN_OPTIONS="detect_leaks=0")
    args = [binary, "+set", "fs_basepath", home, "+set", "net_noudp", "1", "+set", "r_mode", "3"]
    if in_game:
        args += ["+map", "demo1"]
    proc = subprocess.Popen(args, cwd=home, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, bufsize=1)
    lines = []
    lock = threading.Lock()

    def read():
        for line in proc.stdout:
            with lock:
                lines.append(line)

    threading.Thread(target=read, daemon=True).start()

    def typed(text):
        proc.stdin.write(text + "\n")
        proc.stdin.flush()

    def count(text):
        with lock:
            return sum(1 for l in lines if l.startswith(text))

    deadline = time.time() + 120
    if in_game:
        while count("state: 8") == 0:
            if time.time() > deadline or proc.poll() is not None:
                sys.exit("the client did not reach the game")
            typed("clientinfo")
            time.sleep(1)
        time.sleep(2)  # let the first frames' loading settle
    else:
        # Once the frame loop answers, each "_intro" runs the intro's next step at once; the
        # seventh opens the main menu.
        typed("echo started")
        while count("started") == 0:
            if time.time() > deadline or proc.poll() is not None:
                sys.exit("the client did not start")
            time.sleep(0.2)
        for _ in range(7):
            typed("_intro")
        time.sleep(0.5)
    with lock:
        start = len(lines)

    def cpu_seconds(pid):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    typed("set com_speeds 1")
    cpu0, wall0 = cpu_seconds(proc.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, wall1 = cpu_seconds(proc.pid), time.monotonic()
    typed("set com_speeds 0")
    time.sleep(0.5)
    typed("quit")
    proc.wait(timeout=60)
    shutil.rmtree(home, ignore_errors=True)

    pattern = re.compile(r"frame:\d+ all:\s*(\d+) sv:\s*(-?\d+) ev:\s*(\d+) cl:\s*(-?\d+) gm:\s*(\d+) rf:\s*(\d+) bk:\s*(\d+)")
    frames = []
    with lock:
        for line in lines[start:]:
            m = pattern.search(line)
            if m:
                frames.append([int(v) for v in m.groups()])
    frames = frames[10:]  # the first frames after the switch are not steady
    if not frames:
        sys.exit("no com_speeds lines")
    return frames, 100.0 * (cpu1 - cpu0) / (wall1 - wall0)


def report(name, frames, cpu, shares_line):
    column = lambda i: [f[i] for f in frames]
    mean = lambda i: statistics.mean(column(i))
    cl, rf, bk, all_ = mean(3), mean(5), mean(6), mean(0)
    if shares_line:
        # Each reading is whole milliseconds: the mean over the frames, and in how many frames
        # the reading was 1 ms or more.
        read = lambda i: "%.2f ms/frame (%d of %d frames read 1 ms or more)" % (
            mean(i), sum(1 for v in column(i) if v >= 1), len(frames))
        print("ListenServerDemo1_640x480 (%.0f s; com_speeds readings in whole milliseconds): client cl %s; "
              "renderer front end rf %s; back end bk %s; whole frame %.2f ms"
              % (seconds, read(3), read(5), read(6), all_))
    # The frame's wall time as the player sees it ("all": from the start of the wait to the end
    # of the client frame, the wait included) and the share of a core the process used (the wait
    # spins, so it is most of one core). A late frame is one whose own work (server, client,
    # game, renderer) alone took longer than the cap's 11 ms: a long wait (the event loop, or the
    # machine preempting a spinning wait) makes a frame long on the wall clock but is not counted
    # as late; the long wall-clock frames are shown beside.
    lengths = sorted(column(0))
    p = lambda q: lengths[min(len(lengths) - 1, int(q * len(lengths)))]
    own = lambda f: f[1] + f[3] + f[4] + f[5] + f[6]
    late = [f for f in frames if own(f) > 11]
    long_wall = sum(1 for f in frames if f[0] >= 13)
    print("%s@85fps (%d frames): wall time as the player sees it p50 %d ms, p90 %d, p99 %d, max %d "
          "(%d frames of 13 ms or more); own work %.2f ms/frame; CPU %.0f%% of a core; "
          "late frames from the engine's own work %d (sv %d, cl %d, rf+bk %d)"
          % (name, len(lengths), p(0.5), p(0.9), p(0.99), lengths[-1], long_wall,
             cl + rf + bk + mean(1) + mean(4), cpu, len(late), sum(1 for f in late if f[1] >= 5),
             sum(1 for f in late if f[3] >= 5), sum(1 for f in late if f[5] + f[6] >= 5)))


if where in ("game", "both"):
    report("ClientFrameLength", *measure(True), True)
if where in ("menu", "both"):
    report("MenuFrameLength", *measure(False), False)
PY
