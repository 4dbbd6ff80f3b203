#!/usr/bin/env bash
# Whole-process figures of the start-up and frame loop, measured on the demo game directory:
#   1. start-up to "--- Common Initialization Complete ---", and start-up plus quit (several runs),
#      of the dedicated server and of the client (from start, and from the typed quit, to exit)
#   2. the share of a core a dedicated server uses while idling for 10 s
#   3. the spread of frame lengths at com_maxfps 85 (client and server, no window)
# Usage: bench/startup_time.sh [build dir]   (default build/release; needs its oxil2 and demo/oxil)
set -euo pipefail
BUILD="${1:-build/release}"
BIN="$(cd "$BUILD" && pwd)/oxil2"
DEMO="$(cd "$BUILD/demo" && pwd)"
[ -x "$BIN" ] || { echo "no oxil2 in $BUILD" >&2; exit 1; }
[ -f "$DEMO/oxil/default.cfg" ] || { echo "no demo game directory in $BUILD/demo" >&2; exit 1; }

HERE="$(cd "$(dirname "$0")" && pwd)"

exec python3 - "$BIN" "$DEMO" "$HERE" <<'PY'
import os, statistics, subprocess, sys, time

binary, demo = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, sys.argv[3])
from scratch_game import scratch_env, scratch_game

# The runs' home and game directory: a copy of the demo's, removed however the script ends.
home = demo = scratch_game(demo)
env = scratch_env(home)
base = [binary, "+set", "fs_basepath", demo, "+set", "net_noudp", "1"]
COMPLETE = "--- Common Initialization Complete ---"
RUNS = 20

def start(*extra):
    return subprocess.Popen(base + list(extra), cwd=demo, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

def ms(values):
    return "mean %.1f ms, min %.1f, max %.1f, median %.1f" % (
        statistics.mean(values), min(values), max(values), statistics.median(values))

# 1. Start-up, and start-up plus quit.
to_complete, to_exit = [], []
for _ in range(RUNS):
    began = time.perf_counter()
    proc = start("+set", "dedicated", "1")
    for line in proc.stdout:
        if line.strip() == COMPLETE:
            to_complete.append((time.perf_counter() - began) * 1000)
            break
    proc.stdin.write("quit\n")
    proc.stdin.flush()
    proc.stdout.read()
    proc.wait()
    to_exit.append((time.perf_counter() - began) * 1000)
print("StartupToComplete  (%d runs): %s" % (RUNS, ms(to_complete)))
print("StartupAndQuit     (%d runs): %s" % (RUNS, ms(to_exit)))

# 1b. The client (no window, SDL's dummy sound device) from start to exit, and from the typed
# quit to the process's end: a quit takes effect within a frame or two.
client_env = dict(env, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
client_exit, quit_exit = [], []
for _ in range(RUNS // 2):
    began = time.perf_counter()
    proc = subprocess.Popen(base + ["+set", "dedicated", "0"], cwd=demo, env=client_env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    # The quit is typed once the frame loop runs (it echoes a line typed after start-up).
    proc.stdin.write("echo frames-running\n")
    proc.stdin.flush()
    for line in proc.stdout:
        if "frames-running" in line and not line.startswith("]"):
            break
    quit_at = time.perf_counter()
    proc.stdin.write("quit\n")
    proc.stdin.flush()
    proc.stdout.read()
    proc.wait()
    ended = time.perf_counter()
    client_exit.append((ended - began) * 1000)
    quit_exit.append((ended - quit_at) * 1000)
print("ClientStartupAndQuit (%d runs): %s" % (len(client_exit), ms(client_exit)))
print("ClientQuitToExit     (%d runs): %s" % (len(quit_exit), ms(quit_exit)))

# 2. An idle dedicated server for 10 s.
def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

proc = start("+set", "dedicated", "1")
for line in proc.stdout:
    if line.strip() == COMPLETE:
        break
time.sleep(1.0)
cpu0, wall0 = cpu_seconds(proc.pid), time.monotonic()
time.sleep(10.0)
cpu1, wall1 = cpu_seconds(proc.pid), time.monotonic()
proc.stdin.write("quit\n")
proc.stdin.flush()
proc.communicate()
print("DedicatedIdle10s: %.2f%% of a core" % (100.0 * (cpu1 - cpu0) / (wall1 - wall0)))

# 3. Frame lengths at com_maxfps 85: com_speeds prints one line per frame; the gaps between the
# lines' arrival are the frame lengths (the minimum frame is 1000 / 85 = 11 ms).
proc = start("+set", "dedicated", "0", "+set", "com_maxfps", "85", "+set", "com_speeds", "1")
stamps = []
deadline = None
for line in proc.stdout:
    if line.startswith("frame:"):
        stamps.append(time.perf_counter())
        if deadline is None:
            deadline = stamps[0] + 5.0
        if stamps[-1] > deadline:
            break
proc.stdin.write("quit\n")
proc.stdin.flush()
proc.communicate()
gaps = [(b - a) * 1000 for a, b in zip(stamps[10:], stamps[11:])]
gaps.sort()
p = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
print("FrameLength@85fps (%d frames): mean %.2f ms, stdev %.2f, min %.2f, p50 %.2f, p99 %.2f, max %.2f"
      % (len(gaps), statistics.mean(gaps), statistics.pstdev(gaps), gaps[0], p(0.5), p(0.99), gaps[-1]))
PY
