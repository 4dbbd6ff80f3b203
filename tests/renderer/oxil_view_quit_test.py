#!/usr/bin/env python3
"""oxil_view on standard input: a screenshot shows its notice as a console line and "quit" ends
the program with its scratch game directory removed.

Usage: oxil_view_quit_test.py <oxil_view>
"""
import glob
import os
import subprocess
import sys
import tempfile


def main():
    with tempfile.TemporaryDirectory(prefix="oxil-view-quit-") as tmp:
        env = dict(os.environ, TMPDIR=tmp, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run([sys.argv[1], "+set", "r_mode", "-1", "+set", "r_customwidth", "32", "+set",
                               "r_customheight", "24"], input="screenshot\nquit\n", env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        out = done.stdout
        failures = []
        if "Wrote screenshots/shot0000.tga" not in out:
            failures.append("no notice of the shot")
        if 'Unknown command "centerprint"' in out:
            failures.append("the shot's notice is an unknown command")
        if done.returncode != 0:
            failures.append("exit status %d" % done.returncode)
        left = glob.glob(os.path.join(tmp, "oxil-view-*"))
        if left:
            failures.append("scratch directories left: %s" % left)
        if failures:
            print("FAILED: " + "; ".join(failures) + "\n----- output -----\n" + out[-4000:])
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
