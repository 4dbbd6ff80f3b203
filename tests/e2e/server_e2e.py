#!/usr/bin/env python3
"""Whole-program tests of the dedicated server: each case copies the demo game data and a game
module into a scratch base directory, starts the real oxil2 with "+set dedicated 1 +map demo1",
types console commands on its standard input and checks what it prints.

Usage: server_e2e.py <oxil2> <demo game dir> <version-3 game module> <case>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time


class Failure(Exception):
    pass


def check(condition, message, output):
    if not condition:
        raise Failure(message + "\n----- output -----\n" + output)


class Server:
    def __init__(self, binary, demo_dir, module):
        self.base = tempfile.mkdtemp(prefix="oxil-server-e2e-")
        game = os.path.join(self.base, "oxil")
        os.makedirs(game)
        for name in ("pak0.pk3", "default.cfg"):
            shutil.copy(os.path.join(demo_dir, name), game)
        shutil.copy(module, os.path.join(game, "gamex86.so"))
        self.binary = binary

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def run(self, extra, lines, pause=0.4, timeout=60, env_extra=None):
        """Starts the server, types each line after a pause, ends with quit; returns the output."""
        env = dict(os.environ)
        env.update(env_extra or {})
        env["HOME"] = self.base
        env["XDG_CONFIG_HOME"] = os.path.join(self.base, "xdg")
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        args = [self.binary, "+set", "fs_basepath", self.base, "+set", "net_noudp", "1",
                "+set", "dedicated", "1"] + extra
        proc = subprocess.Popen(args, cwd=self.base, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # Lines typed while the program is still starting would run before the command line's
        # own commands, so typing waits for the end of the start-up (a loaded machine under the
        # sanitizers can take many seconds to get there).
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
        try:
            started.wait(timeout)
            time.sleep(pause)
            for line in lines + ["quit"]:
                proc.stdin.write(line + "\n")
                proc.stdin.flush()
                time.sleep(pause)
            proc.wait(timeout=timeout)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            proc.kill()
            proc.wait()
            reader.join(5)
            raise Failure("the server did not quit\n----- output -----\n" + "".join(chunks))
        reader.join(timeout)
        out = "".join(chunks)
        check(proc.returncode == 0, "exit status %d" % proc.returncode, out)
        return out


def sector_total(text):
    total = 0
    for line in text.splitlines():
        if line.startswith("sector ") and line.endswith(" entities"):
            total += int(line.split()[2])
    return total


def prop_frames(text):
    """The animation frame of each script_model line of entitylist, in order."""
    frames = []
    for line in text.splitlines():
        words = line.split()
        if len(words) > 2 and words[1] == "script_model" and "frame" in words:
            frames.append(int(words[words.index("frame") + 1]))
    return frames


def case_dedicated_server_runs_demo1(server, module3):
    out = server.run(["+map", "demo1"], ["entitylist", "sectorlist", "status", "serverinfo", "entitylist"])
    check("------ Server Initialization ------\nServer: demo1\n" in out, "no level start", out)
    check("ERROR" not in out, "an error was raised", out)
    check(sector_total(out) == 4, "the door, the two props and the hall's hum are not linked", out)
    check("map: demo1\nnum score ping name" in out, "status table missing", out)
    check("Server info settings:\n" in out and "mapname" in out, "serverinfo missing", out)
    check("func_door" in out and "script_model" in out, "spawned entities missing", out)
    # The game frames keep running: the TIKI props play their animations.
    frames = prop_frames(out)
    check(len(frames) == 4 and frames[:2] != frames[2:], "the props do not animate", out)


def case_dedicated_server_opens_no_sound_device_and_runs_no_client(server, module3):
    # Through SDL's disk driver an opened device leaves its file behind.
    device = os.path.join(server.base, "sound.raw")
    out = server.run(["+map", "demo1"], ["status"],
                     env_extra={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": device})
    check("map: demo1\n" in out, "the server did not run", out)
    check(not os.path.exists(device), "a sound device was opened", out)
    check("sound initialization" not in out, "the sound system started", out)
    check("CL_Shutdown" not in out and "\n-----------------------\n" not in out,
          "client shutdown lines printed", out)


def case_restart_map_and_killserver(server, module3):
    out = server.run(["+map", "demo1"],
                     ["restart", "sectorlist", "map demo1", "killserver", "status", "map demo1", "status"])
    check(out.count("Server: demo1\n") == 4, "restart and the two maps did not start the level", out)
    # The restart keeps the collision data: only the map commands load the map again.
    check(out.count("----- Server Shutdown -----") >= 1, "killserver did not stop the server", out)
    check("Server is not running.\n" in out, "status after killserver", out)
    check(out.rstrip().count("map: demo1") == 1, "the server did not start again", out)
    check(sector_total(out) == 4, "restart lost the linked entities", out)


def case_version_3_module_is_a_drop_error(server, module3):
    shutil.copy(module3, os.path.join(server.base, "oxil", "gamex86.so"))
    out = server.run(["+map", "demo1"], ["status"])
    check("ERROR: game is version 3, not 4\n" in out, "no version error", out)
    check("----- Server Shutdown -----" in out, "the server did not shut down", out)
    check("Server is not running.\n" in out, "the server is not idle", out)


def case_module_error_text_is_a_drop_error(server, module3):
    out = server.run(["+set", "g_spawnerror", "spawn refused on purpose", "+map", "demo1"],
                     ["status", "set g_spawnerror \"\"", "map demo1", "status"])
    check("ERROR: spawn refused on purpose\n" in out, "no module error", out)
    check("Server is not running.\n" in out, "the server is not idle after the error", out)
    check("map: demo1\n" in out, "the server did not start again", out)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "--list":
        print("\n".join(sorted(CASES)))
        return 0
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    binary, demo_dir, module3, case = sys.argv[1:]
    server = Server(binary, demo_dir, os.path.join(demo_dir, "gamex86.so"))
    try:
        CASES[case](server, module3)
    except Failure as failure:
        print("FAIL: %s\n%s" % (case, failure))
        return 1
    finally:
        server.close()
    print("ok: %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
