#!/usr/bin/env python3
"""Whole-program tests of the client: each case copies the demo game data and the modules into a
scratch base directory, starts the real oxil2 headless (offscreen video, dummy audio), types
console commands on its standard input and checks what it prints and writes.

Usage: client_e2e.py <oxil2> <demo game dir> <test-drop client-game module> <case>
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, message, output):
    if not condition:
        raise Failure(message + "\n----- output -----\n" + output[-6000:])


class Game:
    def __init__(self, binary, demo_dir, cgame=None):
        self.base = tempfile.mkdtemp(prefix="oxil-client-e2e-")
        self.game = os.path.join(self.base, "oxil")
        os.makedirs(self.game)
        for name in ("pak0.pk3", "default.cfg", "gamex86.so", "cgamex86.so"):
            shutil.copy(os.path.join(demo_dir, name), self.game)
        if cgame:
            shutil.copy(cgame, os.path.join(self.game, "cgamex86.so"))
        self.binary = binary

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def start(self, extra):
        env = dict(os.environ)
        env["HOME"] = self.base
        env["XDG_CONFIG_HOME"] = os.path.join(self.base, "xdg")
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env["SDL_VIDEODRIVER"] = "offscreen"
        env["SDL_AUDIODRIVER"] = "dummy"
        args = [self.binary, "+set", "fs_basepath", self.base] + extra
        return subprocess.Popen(args, cwd=self.base, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def run(self, extra, steps, timeout=120):
        """Starts the program and types each (pause, line) step, then quit; returns the output."""
        proc = self.start(extra)
        return finish(proc, steps, timeout)


def type_steps(proc, steps):
    for pause, line in steps:
        time.sleep(pause)
        proc.stdin.write(line + "\n")
        proc.stdin.flush()


def finish(proc, steps, timeout=120):
    try:
        type_steps(proc, steps + [(0.5, "quit")])
        out, _ = proc.communicate(timeout=timeout)
    except (subprocess.TimeoutExpired, BrokenPipeError):
        proc.kill()
        out, _ = proc.communicate()
        raise Failure("the program did not quit\n----- output -----\n" + out[-6000:])
    check(proc.returncode == 0, "exit status %d" % proc.returncode, out)
    return out


def states(out):
    return [line.split()[1] for line in out.splitlines() if line.startswith("state: ")]


def listen_server_reaches_the_game(binary, demo, _):
    game = Game(binary, demo)
    try:
        out = game.run(["+set", "net_noudp", "1", "+map", "demo1"], [(8, "clientinfo"), (0.5, "cg_entities"), (0.5, "screenshot"),
                                           (1, "clientinfo")])
        check("CL_InitCGame: " in out, "no module start", out)
        check(states(out)[:1] == ["8"], "not in the game", out)
        check("model 'models/demo/actor.tik' origin 900 128 0" in out, "no actor in the listing", out)
        shots = glob.glob(os.path.join(game.game, "screenshots", "*.tga"))
        check(len(shots) == 1 and os.path.getsize(shots[0]) == 640 * 480 * 3 + 18, "no screenshot", out)
    finally:
        game.close()


def restarts_and_a_new_map(binary, demo, _):
    game = Game(binary, demo)
    try:
        out = game.run(["+set", "net_noudp", "1", "+map", "demo1"], [(8, "clientinfo"), (0.5, "vid_restart"), (3, "clientinfo"),
                                           (0.5, "snd_restart"), (2, "clientinfo"), (0.5, "disconnect"),
                                           (1, "clientinfo"), (0.5, "map demo1"), (6, "clientinfo")])
        check(states(out) == ["8", "8", "8", "1", "8"], "states %s" % states(out), out)
        check(out.count("CL_InitCGame: ") >= 3, "the module was not loaded again", out)
        check("ERROR: Disconnected from server" in out, "no disconnect", out)
    finally:
        game.close()


def module_drop_error_keeps_running(binary, demo, dropper):
    game = Game(binary, demo, dropper)
    try:
        out = game.run(["+set", "net_noudp", "1", "+map", "demo1"], [(8, "clientinfo"), (0.5, "set cg_testdrop 1"), (1, "clientinfo"),
                                           (0.5, "map demo1"), (6, "clientinfo")])
        check("ERROR: CL_GetSnapshot: snapshotNumber > cl.snap.messageNum" in out, "no drop error", out)
        check(states(out) == ["8", "1", "8"], "states %s" % states(out), out)
    finally:
        game.close()


def dedicated_server_and_two_clients(binary, demo, _):
    game = Game(binary, demo)
    try:
        server = game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4", "+map", "demo1"])
        time.sleep(5)
        one = game.start(["+set", "net_port", "27971", "+set", "name", "one", "+connect", "127.0.0.1"])
        time.sleep(4)
        two = game.start(["+set", "net_port", "27972", "+set", "name", "two", "+connect", "127.0.0.1"])
        time.sleep(8)
        type_steps(one, [(0, "clientinfo"), (0, "cg_entities")])
        type_steps(two, [(0, "clientinfo"), (0, "cg_entities")])
        type_steps(server, [(1, "say hello both")])
        time.sleep(2)
        type_steps(server, [(0, "killserver")])
        time.sleep(3)
        out_one = finish(one, [(0, "clientinfo")])
        out_two = finish(two, [(0, "clientinfo")])
        out_server = finish(server, [])
        for name, out in (("first", out_one), ("second", out_two)):
            check(states(out) == ["8", "1"], "%s client states %s" % (name, states(out)), out)
            check("console: hello both" in out, "%s client did not get the chat" % name, out)
        # The first client sees the second player's entity at the spawn point.
        check("entity 1 model '' origin 128 256" in out_one, "the first client lists no other player", out_one)
        check("]killserver" in out_server or "killserver" in out_server, "server", out_server)
    finally:
        game.close()


CASES = {f.__name__: f for f in (listen_server_reaches_the_game, restarts_and_a_new_map,
                                 module_drop_error_keeps_running, dedicated_server_and_two_clients)}


def main():
    binary, demo, dropper, case = sys.argv[1:5]
    try:
        CASES[case](binary, demo, dropper)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    print("passed %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
