#!/usr/bin/env bash
# Whole-process timedemo figures on the demo game directory at 640x480 (offscreen, Mesa llvmpipe):
#   1. records about ten seconds of play on a listen server on demo1 ("record", "stoprecord")
#   2. plays it with "timedemo 1" several times with the real renderer, and as many times with a
#      renderer whose back end draws nothing (r_skipBackEnd 1), and prints the frames per second
#      of each (median and range) side by side: the second does less than the first (it draws
#      nothing), so it is a bound on the frame rate, and no ratio of the two is printed
#   3. from com_speeds, the client's share of the frame time during the playback
#   4. with bench_client_demo built, demo reading on the recording (DemoRead_Engine beside the
#      bound of reading its records raw, DemoRead_Bound) and its playback speed against real
#      time, both timed in alternating batches (DemoReadAlternating); the target: the engine reads
#      a recording of demo1 in at most 3.1 times the raw read's time (bench/client_demo_bench.cpp)
# With OXIL_KEEP_DEMO set to a path, the recording is copied there (for bench_client_demo by hand:
# OXIL_BENCH_DEMO=<path> bench_client_demo).
# Usage: bench/client_timedemo.sh [build dir]   (default build/release; needs its oxil2 and demo/oxil
# with both modules: targets oxil2 demo_data game_module cgame_module)
set -euo pipefail
BUILD="${1:-build/release}"
BIN="$(cd "$BUILD" && pwd)/oxil2"
DEMO="$(cd "$BUILD/demo" && pwd)"
[ -x "$BIN" ] || { echo "no oxil2 in $BUILD" >&2; exit 1; }
[ -f "$DEMO/oxil/default.cfg" ] || { echo "no demo game directory in $BUILD/demo" >&2; exit 1; }

HERE="$(cd "$(dirname "$0")" && pwd)"

exec python3 - "$BIN" "$DEMO" "$HERE" <<'PY'
import os, re, statistics, subprocess, sys, threading, time

binary, demo = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, sys.argv[3])
from scratch_game import scratch_env, scratch_game
RUNS = 3
base = scratch_game(demo, "oxil-bench-timedemo-")
game = os.path.join(base, "oxil")
env = scratch_env(base, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
RESULT = re.compile(r"(\d+) frames, (\d+\.\d) seconds: (\d+\.\d) fps")
SPEEDS = re.compile(r"frame:\d+ all:\s*(-?\d+) sv:\s*(-?\d+) ev:\s*(-?\d+) cl:\s*(-?\d+) gm:\s*(-?\d+) rf:\s*(-?\d+) bk:\s*(-?\d+)")

class Game:
    def __init__(self, *extra):
        self.proc = subprocess.Popen([binary, "+set", "fs_basepath", base, "+set", "net_noudp", "1"] + list(extra),
                                     cwd=base, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines, self.lock = [], threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line)
    def text(self):
        with self.lock:
            return "".join(self.lines)
    def type(self, line):
        self.proc.stdin.write(line + "\n"); self.proc.stdin.flush()
    def wait_for(self, what, timeout=120, poke=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if what in self.text():
                return
            if poke:
                self.type(poke)
            time.sleep(0.5)
        raise SystemExit("waited for %r" % what)
    def quit(self):
        self.type("quit")
        self.proc.wait(timeout=60)

# 1. The recording.
g = Game("+set", "g_syncronousClients", "1", "+map", "demo1")
g.wait_for("state: 8", poke="clientinfo")
g.type("record demo1")
g.wait_for("recording to demos/demo1.dm3.")
time.sleep(3); g.type("+forward"); time.sleep(1); g.type("-forward"); time.sleep(6)
g.type("stoprecord")
g.wait_for("Stopped demo.")
g.quit()
if os.environ.get("OXIL_KEEP_DEMO"):  # a copy of the recording for bench_client_demo by hand
    import shutil
    shutil.copy(os.path.join(game, "demos", "demo1.dm3"), os.environ["OXIL_KEEP_DEMO"])

# 2 and 3. The playbacks.
def play(*extra):
    g = Game("+set", "timedemo", "1", "+set", "com_speeds", "1", *extra)
    g.wait_for("----- Client Initialization Complete -----")
    start = len(g.text())
    g.type("demo demo1")
    g.wait_for(" fps")
    out = g.text()[start:]
    g.quit()
    fps = float(RESULT.search(out).group(3))
    sums = [0] * 7
    for m in SPEEDS.finditer(out):
        for i in range(7):
            sums[i] += int(m.group(i + 1))
    return fps, sums

for label, extra in (("real renderer", ()), ("back end drawing nothing", ("+set", "r_skipBackEnd", "1"))):
    runs = [play(*extra) for _ in range(RUNS)]
    fps = [r[0] for r in runs]
    sums = [sum(r[1][i] for r in runs) for i in range(7)]
    all_ms = max(sums[0], 1)
    print("Timedemo demo1 640x480, %s (%d runs): median %.1f fps (min %.1f, max %.1f); "
          "frame time (com_speeds' whole-millisecond readings summed over the frames): client %.0f%%, "
          "renderer front end %.0f%%, back end %.0f%%"
          % (label, RUNS, statistics.median(fps), min(fps), max(fps), 100.0 * sums[3] / all_ms,
             100.0 * sums[5] / all_ms, 100.0 * sums[6] / all_ms))

# 4. Demo reading on this recording of demo1 (bench_client_demo's DemoRead with the file in place
# of its synthetic one): the engine beside reading the records raw, and the playback speed, the
# recorded seconds read per second of real time.
reader = os.path.join(os.path.dirname(binary), "bench", "bench_client_demo")
if os.access(reader, os.X_OK):
    out = subprocess.run([reader, "--benchmark_filter=DemoRead", "--benchmark_format=json"], capture_output=True,
                         text=True, env=dict(os.environ, OXIL_BENCH_DEMO=os.path.join(game, "demos", "demo1.dm3")))
    import json
    rows = {b["name"]: b for b in json.loads(out.stdout)["benchmarks"]} if out.returncode == 0 else {}
    e, a = rows.get("DemoRead_Engine"), rows.get("DemoReadAlternating")
    if e and a:
        # The two sides timed in alternating batches, which the target is judged by.
        print("DemoRead on the recording of demo1, in alternating batches: engine %.1f us a file beside the bound "
              "of reading its records raw, %.1f us (the engine in %.2f times the raw read's time; target at most "
              "3.1); read at %.0fx real time; %.1f entities a snapshot, %.2f of them changed"
              % (a["engine_ns"] / 1000, a["bound_ns"] / 1000, a["engine_ns"] / a["bound_ns"], e["recorded_s_per_s"],
                 e.get("entities", 0), e.get("changed", 0)))
    else:
        print("DemoRead on the recording of demo1: failed\n" + out.stderr)
PY
