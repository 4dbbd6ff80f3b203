#!/usr/bin/env python3
"""Whole-program tests of a full disk: the client runs on the demo data with a small file size
limit (writes past it fail with EFBIG, SIGXFSZ ignored), so that the log, a screenshot and a demo
recording each fail to be written. Each says so, no empty or cut file is left (an older demo of
the recording's name is kept as it was), and the program goes on and quits cleanly. Uses the harness of client_e2e.py.

Usage: full_disk_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import resource
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, in_game, run_case  # noqa: E402

# Bytes: below one stdio buffer, a screenshot, the start-up log and a demo's first record (its game
# state, some 600 bytes on the demo level), so that each write fails however few frames a slow
# machine records (a few seconds of frames come to well under 2 KB).
FILE_SIZE_LIMIT = 256


def limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # ignored dispositions survive exec
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


class SmallDiskGame(Game):
    preexec = staticmethod(limit_file_size)


def log_screenshot_and_record_report_a_full_disk(binary, demo):
    game = SmallDiskGame(binary, demo)
    try:
        # An older demo of the name recorded over: the failed recording keeps it as it was.
        os.makedirs(os.path.join(game.game, "demos"))
        old_demo = os.path.join(game.game, "demos", "full.dm3")
        old_bytes = bytes(range(256)) * 4
        with open(old_demo, "wb") as f:
            f.write(old_bytes)
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "logfile", "2",
                                  "+set", "g_syncronousClients", "1", "+map", "demo1"]))
        in_game(run)
        run.type("screenshot")
        run.wait_for("ScreenShot: couldn't write screenshots/shot0000.tga", timeout=30)
        run.type("record full")
        run.wait_for("recording to demos/full.dm3.", timeout=30)
        run.type("stoprecord")
        run.wait_for("ERROR: couldn't write demos/full.dm3 (disk full?); the recording is stopped "
                     "and the file removed.", timeout=30)
        run.type("echo still running")
        run.wait_for("still running", timeout=30)
        out = run.quit()

        warning = "WARNING: could not write to kconsole.log (disk full?)"
        check(out.count(warning) == 1, "the failed log write is reported once", out)
        check(out.count("FS_Write: -1 bytes written") < 10, "the log's failure does not feed itself", out)
        check("Wrote screenshots/" not in out, "no Wrote for a shot that was not written", out)
        check("Stopped demo." not in out, "no Stopped demo. for a demo that was not written", out)
        shots = os.path.join(game.game, "screenshots")
        left = os.listdir(shots) if os.path.isdir(shots) else []
        check(not left, "no screenshot file is left: %s" % left, out)
        with open(old_demo, "rb") as f:
            check(f.read() == old_bytes, "the older demo of the name was not kept as it was", out)
        check(os.listdir(os.path.join(game.game, "demos")) == ["full.dm3"], "a temporary was left", out)
        log = os.path.join(game.game, "kconsole.log")
        check(os.path.getsize(log) <= FILE_SIZE_LIMIT, "the log holds what fitted", out)
    finally:
        game.close()


CASES = {f.__name__: f for f in (log_screenshot_and_record_report_a_full_disk,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
