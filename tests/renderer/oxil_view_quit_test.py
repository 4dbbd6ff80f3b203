#!/usr/bin/env python3
"""oxil_view ends the way a tool does, and takes its scratch game directory with it: on "quit",
at the end of standard input (an empty input, or a pipe closed after some lines, which still run)
and on SIGTERM. A screenshot shows its notice as a console line.

Usage: oxil_view_quit_test.py <oxil_view>
"""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

# How long the program may take to end once asked (the start-up itself is not counted).
END_BOUND = 5.0
START_BOUND = 120.0


class Run:
    """oxil_view on a pipe, its console output collected by a thread."""

    def __init__(self, tmp):
        env = dict(os.environ, TMPDIR=tmp, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   ASAN_OPTIONS="detect_leaks=0")
        self.process = subprocess.Popen(
            [sys.argv[1], "+set", "r_mode", "-1", "+set", "r_customwidth", "32", "+set", "r_customheight", "24"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            with self.lock:
                self.output += chunk

    def text(self):
        with self.lock:
            return self.output.decode(errors="replace")

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def wait_for(self, text, bound):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            if text in self.text():
                return True
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        return text in self.text()

    def wait_for_ready(self):
        # The echo command's own line ("view-ready ", each word followed by a space) shows that
        # start-up is over and input is run; the console prints the input line itself
        # ("]echo view-ready") as soon as it is read, start-up or not.
        self.send("echo view-ready")
        return self.wait_for("\nview-ready \n", START_BOUND)

    def ended_within(self, bound):
        """The exit status, or None when the program still runs after `bound` seconds."""
        try:
            return self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def case_quit(run):
    run.send("screenshot")
    run.send("quit")


def case_closed_pipe(run):
    # The lines before the end still run: the shot's notice shows.
    run.send("screenshot")
    run.process.stdin.close()


def case_sigterm(run):
    run.process.send_signal(signal.SIGTERM)


def check(name, action, expect_shot, tmp):
    failures = []
    run = Run(tmp)
    if not run.wait_for_ready():
        failures.append("never started")
    start = time.monotonic()
    action(run)
    status = run.ended_within(END_BOUND)
    took = time.monotonic() - start
    run.reader.join(timeout=5)
    out = run.text()
    if status is None:
        failures.append("still running %.0f s after being asked to end" % END_BOUND)
    elif status != 0:
        failures.append("exit status %d" % status)
    if expect_shot and "Wrote screenshots/shot0000.tga" not in out:
        failures.append("no notice of the shot")
    if 'Unknown command "centerprint"' in out:
        failures.append("the shot's notice is an unknown command")
    left = glob.glob(os.path.join(tmp, "oxil-view-*"))
    if left:
        failures.append("scratch directories left: %s" % left)
    print("%s: ended %.2f s after being asked" % (name, took))
    return ["%s: %s\n----- output -----\n%s" % (name, f, out[-3000:]) for f in failures]


def main():
    failures = []
    cases = [("quit", case_quit, True), ("end of input", case_closed_pipe, True), ("SIGTERM", case_sigterm, False)]
    for name, action, shot in cases:
        with tempfile.TemporaryDirectory(prefix="oxil-view-quit-") as tmp:
            failures += check(name, action, shot, tmp)
    # An empty input from the start: the program ends by itself.
    with tempfile.TemporaryDirectory(prefix="oxil-view-quit-") as tmp:
        env = dict(os.environ, TMPDIR=tmp, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   ASAN_OPTIONS="detect_leaks=0")
        try:
            done = subprocess.run([sys.argv[1], "+set", "r_mode", "-1", "+set", "r_customwidth", "32", "+set",
                                   "r_customheight", "24"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env, timeout=START_BOUND)
            if done.returncode != 0:
                failures.append("empty input: exit status %d" % done.returncode)
        except subprocess.TimeoutExpired:
            failures.append("empty input: still running after %.0f s" % START_BOUND)
        if glob.glob(os.path.join(tmp, "oxil-view-*")):
            failures.append("empty input: scratch directory left")
    if failures:
        print("FAILED:\n" + "\n".join(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
