#!/usr/bin/env python3
"""Whole-program test of the console under a display: with a display present and standard input
piped, the console window opens, and what is printed must still reach standard output and the
piped lines must still run ("quit" among them). The display is an Xvfb server; without xvfb-run
the case is skipped (exit 77). Uses the harness of client_e2e.py.

Usage: display_console_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, check  # noqa: E402

SKIPPED = 77


def piped_commands_print_and_quit_under_a_display(binary, demo):
    if not shutil.which("xvfb-run"):
        print("skipped: xvfb-run is not installed")
        return SKIPPED
    game = Game(binary, demo)
    try:
        env = dict(os.environ)
        for name in ("CI", "OXIL_CONSOLE_WINDOW", "SDL_VIDEODRIVER"):
            env.pop(name, None)  # the real window system of the display, and the window form
        env.update(HOME=game.base, XDG_CONFIG_HOME=os.path.join(game.base, "xdg"),
                   ASAN_OPTIONS="detect_leaks=0", SDL_AUDIODRIVER="dummy")
        args = ["xvfb-run", "-a", binary, "+set", "fs_basepath", game.base, "+set", "net_noudp", "1",
                "+map", "demo1"]
        try:
            done = subprocess.run(args, cwd=game.base, env=env, input="clientinfo\nquit\n",
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        except subprocess.TimeoutExpired as expired:
            raise Failure("oxil2 did not quit\n" + (expired.stdout or "")[-6000:])
        out = done.stdout
        check("--- Common Initialization Complete ---" in out, "start-up is printed on the terminal", out)
        check("--------- Client Information ---------" in out, "the piped clientinfo ran and printed", out)
        check(done.returncode == 0, "the piped quit exits 0, got %d" % done.returncode, out)
    finally:
        game.close()
    return 0


CASES = {f.__name__: f for f in (piped_commands_print_and_quit_under_a_display,)}


def main():
    *given, case = sys.argv[1:4]
    try:
        status = CASES[case](*given)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    if status == 0:
        print("passed %s" % case)
    return status


if __name__ == "__main__":
    sys.exit(main())
