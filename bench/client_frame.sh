#!/usr/bin/env bash
# Whole-process figure of the client's frame: a listen server on demo1 at 640x480 on Mesa's
# software rasteriser, standing at the spawn point. Once the client is in the game, com_speeds
# prints one line a frame; the script averages its client share ("cl", the client frame without
# the renderer) beside the renderer's front end ("rf") and back end ("bk") and prints the ratio.
# Usage: bench/client_frame.sh [build dir] [seconds]   (default build/release, 10 s; needs its
# oxil2 and demo/oxil with both modules)
set -euo pipefail
BUILD="${1:-build/release}"
SECONDS_MEASURED="${2:-10}"
BIN="$(cd "$BUILD" && pwd)/oxil2"
DEMO="$(cd "$BUILD/demo" && pwd)"
[ -x "$BIN" ] || { echo "no oxil2 in $BUILD" >&2; exit 1; }
[ -f "$DEMO/oxil/cgamex86.so" ] || { echo "no demo game directory with its modules in $BUILD/demo" >&2; exit 1; }

exec python3 - "$BIN" "$DEMO" "$SECONDS_MEASURED" <<'PY'
import os, re, statistics, subprocess, sys, tempfile, threading, time

binary, demo, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
home = tempfile.mkdtemp(prefix="oxil-bench-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "xdg"),
           SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", ASAN_OPTIONS="detect_leaks=0")
args = [binary, "+set", "fs_basepath", demo, "+set", "net_noudp", "1", "+set", "r_mode", "3",
        "+map", "demo1"]
proc = subprocess.Popen(args, cwd=demo, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
while count("state: 8") == 0:
    if time.time() > deadline or proc.poll() is not None:
        sys.exit("the client did not reach the game")
    typed("clientinfo")
    time.sleep(1)
time.sleep(2)  # let the first frames' loading settle
with lock:
    start = len(lines)
typed("set com_speeds 1")
time.sleep(seconds)
typed("set com_speeds 0")
time.sleep(0.5)
typed("quit")
proc.wait(timeout=60)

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
column = lambda i: [f[i] for f in frames]
mean = lambda i: statistics.mean(column(i))
cl, rf, bk, all_ = mean(3), mean(5), mean(6), mean(0)
print("ListenServerDemo1_640x480 (%d frames, %.0f s): client cl %.2f ms/frame, renderer rf %.2f + bk %.2f = %.2f ms/frame, "
      "whole frame %.2f ms; client/renderer ratio %.2f" % (len(frames), seconds, cl, rf, bk, rf + bk, all_,
                                                           cl / (rf + bk) if rf + bk > 0 else float("nan")))
PY
