#!/usr/bin/env python3
"""Whole-program tests of the client: each case copies the demo game data and the modules into a
scratch base directory, starts the real oxil2 headless (offscreen video, dummy audio), types
console commands on its standard input and checks what it prints and writes.

Usage: client_e2e.py <oxil2> <demo game dir> <test-drop client-game module> <case>
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Failure(Exception):
    pass


def check(condition, message, output):
    if not condition:
        raise Failure(message + "\n----- output -----\n" + output[-6000:])


class Game:
    preexec = None  # run in the child before exec (limits, signal dispositions)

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

    def start(self, extra, env=None):
        given = env or {}
        env = dict(os.environ)
        env["HOME"] = self.base
        env["XDG_CONFIG_HOME"] = os.path.join(self.base, "xdg")
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env["SDL_VIDEODRIVER"] = "offscreen"
        env["SDL_AUDIODRIVER"] = "dummy"
        env.update(given)
        args = [self.binary, "+set", "fs_basepath", self.base] + extra
        return subprocess.Popen(args, cwd=self.base, env=env, stdin=subprocess.PIPE, preexec_fn=self.preexec,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


# How often a wait looks again at what it waits for besides each line the program prints (a file,
# a screenshot): no state is reached by the passing of this time.
LOOK_AGAIN = 0.1
# The line that ends a level's start on the server ("Server: <map>" begins it).
LEVEL_STARTED = "-" * 35


def wait_until(condition, timeout, what, output, woken=None):
    """Waits until condition() answers something true and answers it; fails after timeout seconds.
    woken(seconds) waits for a change (a new line of output), or for at most that long."""
    deadline = time.monotonic() + timeout
    while True:
        found = condition()
        if found:
            return found
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure("waited %gs for %s\n----- output -----\n%s" % (timeout, what, output()[-6000:]))
        (woken or time.sleep)(min(left, LOOK_AGAIN))


def wait_for_file(path, size, timeout, output):
    """Waits until the file at path holds at least size bytes."""
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) >= size, timeout, path, output)


class Running:
    """A started program whose output is collected by a thread, so that a case can wait for a
    text instead of sleeping for a fixed time."""

    started = []  # every program a case started, ended when the case ends whatever happened
    asked = 0     # markers handed out by ask

    def __init__(self, proc):
        self.proc = proc
        Running.started.append(proc)
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def output(self):
        with self.changed:
            return "".join(self.lines)

    def type(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_until(self, condition, timeout, what, poke=None):
        """Waits until condition() answers something true, looking at each line the program prints,
        and answers it; types poke every second meanwhile. Fails at once if the program ended."""
        seen = [0, time.monotonic() - 1]  # lines looked at, time of the last poke

        def holds():
            with self.changed:
                seen[0], ended = len(self.lines), self.ended
            found = condition()
            if found or not ended:
                return found
            raise Failure("the program ended while waiting for %s\n----- output -----\n%s" %
                          (what, self.output()[-6000:]))

        def woken(seconds):
            if poke and time.monotonic() - seen[1] >= 1:
                self.type(poke)
                seen[1] = time.monotonic()
            with self.changed:
                self.changed.wait_for(lambda: len(self.lines) > seen[0] or self.ended, seconds)
        return wait_until(holds, timeout, what, self.output, woken)

    def wait_for(self, text, count=1, timeout=60, poke=None):
        """Waits until the output holds text count times, typing poke every second."""
        self.wait_until(lambda: self.output().count(text) >= count, timeout, repr(text), poke)

    def lines_after(self, first):
        """The program's lines from the first-th on, without their line ends."""
        with self.changed:
            return [line.rstrip("\n") for line in self.lines[first:]]

    def ask(self, command, timeout=30):
        """Types the command and an echo of a marker of its own, and answers the lines the program
        printed from the command up to the marker: the whole answer of a command the program runs
        in its frame (a console command, not one sent to the server)."""
        Running.asked += 1
        marker = "answered-%d" % Running.asked
        with self.changed:
            first = len(self.lines)
        self.type(command)
        self.type("echo " + marker)
        self.wait_until(lambda: marker in (line.strip() for line in self.lines_after(first)), timeout,
                        "the answer to %r" % command)
        lines = self.lines_after(first)
        return lines[:[line.strip() for line in lines].index(marker)]

    def wait_for_level(self, name, timeout=60):
        """Waits until the server has started the level: its "Server: <name>" line and the line
        that ends the start after it."""
        def started():
            lines = [line.strip() for line in self.lines_after(0)]
            begun = [i for i, line in enumerate(lines) if line == "Server: " + name]
            return begun and LEVEL_STARTED in lines[begun[-1]:]
        self.wait_until(started, timeout, "the start of level %s" % name)

    def quit(self, timeout=60):
        try:
            self.type("quit")
            self.proc.wait(timeout=timeout)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.proc.kill()
            self.proc.wait()
            raise Failure("the program did not quit\n----- output -----\n" + self.output()[-6000:])
        self.thread.join(timeout=10)
        out = self.output()
        check(self.proc.returncode == 0, "exit status %d" % self.proc.returncode, out)
        return out


def end_all():
    for proc in Running.started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    Running.started.clear()


def opened_port(out):
    """The UDP port the program's socket bound (it tries the next one while a port is taken)."""
    port = None
    for line in out.splitlines():
        if line.startswith("Opening IP socket: localhost:"):
            port = line.rsplit(":", 1)[1].strip()
    return port


def states(out):
    return [line.split()[1] for line in out.splitlines() if line.startswith("state: ")]


def offline_again(run):
    """Waits for one more report of state 1 than the output holds now."""
    run.wait_for("state: 1", count=run.output().count("state: 1") + 1, timeout=30, poke="clientinfo")


def in_game(run, times=1):
    """Waits for the times-th report of state 8, asking with clientinfo."""
    run.wait_for("state: 8", count=times, timeout=90, poke="clientinfo")


def map_after_disconnect(run):
    """Types "map demo1" on a client that has just reported state 1 after a disconnect or a drop,
    at once: the map brings the client into the level whenever it comes after the drop."""
    run.type("map demo1")


def in_game_after(run, command):
    """Waits for a report of state 8 printed after the program ran the command (the console
    shows it as "]command"), asking with clientinfo: reports asked for before it do not count."""
    def reported():
        lines = [line.strip() for line in run.lines_after(0)]
        ran = [i for i, line in enumerate(lines) if line == "]" + command]
        return ran and "state: 8" in lines[ran[-1]:]
    run.wait_until(reported, 90, "state 8 after %s" % command, poke="clientinfo")


def take_shot(run, game, name):
    """Types "screenshot <name>" and answers a reader of the picture's pixels (x, y from the top
    left) once the file is written."""
    path = os.path.join(game.game, "screenshots", name + ".tga")
    if os.path.exists(path):
        os.remove(path)
    # The previous shot's "Wrote" text stays in the centre of the game view for 4 seconds of
    # drawn game frames (a level change in between does not count them down): a blank centre
    # print takes its place, drawn in the frames before the shot (the shot reads the last frame).
    # Its answer seen, the frame that ran it is drawn by the time the next line typed runs: the
    # second one's answer is printed in a frame drawn after the blank print.
    run.ask('centerprint " "')
    run.ask("echo")
    run.type("screenshot " + name)
    # The shot's "Wrote" line goes to the game view's centre print, not to the console: wait for
    # the whole file instead.
    wait_for_file(path, 640 * 480 * 3 + 18, 30, run.output)
    with open(path, "rb") as f:
        shot = f.read()
    check(len(shot) == 640 * 480 * 3 + 18, "no screenshot %s" % name, run.output())

    def pixel(x, y):
        i = 18 + ((479 - y) * 640 + x) * 3  # rows run from the bottom
        return shot[i + 2], shot[i + 1], shot[i]
    return pixel


def near_colour(colour, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def check_spawn_view(pixel, out):
    """From the spawn point: the hall's east wall at the top left (warm brick; the top right is the
    strip of recent console lines), its floor at the bottom (a grey-brown check), the closed door
    in the centre and the HUD's health bar and value."""
    wall, floor, door = pixel(100, 120), pixel(320, 450), pixel(320, 240)
    check(wall[0] > wall[2] + 20 and sum(wall) > 60, "no lit wall above the door: %s" % (wall,), out)
    check(sum(floor) > 60 and max(floor) - min(floor) < 60, "no floor at the bottom: %s" % (floor,), out)
    # The closed door fills the doorway with its brown (the doorway is black without it).
    check(door[0] > door[1] > door[2] and door[0] > door[2] + 15 and sum(door) > 40,
          "no door in the centre: %s" % (door,), out)
    # The health is drawn once, by the game UI's health HUD (demo/ui/hud.urc): at full health its
    # green bar fills 124 pixels from (8, 8), 14 high, with the value below it in white. The
    # client-game module draws no second bar at the bottom.
    green = sum(1 for x in range(10, 130, 4) for y in range(10, 20, 2) if near_colour(pixel(x, y), (40, 200, 60), 40))
    check(green > 140, "no full health bar at the top left (%d green pixels)" % green, out)
    white = sum(1 for x in range(8, 68) for y in range(24, 44) if min(pixel(x, y)) > 200)
    check(white > 10, "no health value below the bar (%d white pixels)" % white, out)
    red = sum(1 for x in range(32, 192, 8) if pixel(x, 450)[0] > 150 and pixel(x, 450)[1] < 80)
    check(red == 0, "a second health bar is drawn at the bottom (%d red pixels)" % red, out)


def listen_server_reaches_the_game(binary, demo, _):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("cg_entities")
        pixel = take_shot(run, game, "spawn")
        out = run.quit()
        check("CL_InitCGame: " in out, "no module start", out)
        # The screenshot's report is handled (the game UI's centre print), not an unknown command.
        check("Unknown command" not in out.split("screenshot spawn", 1)[1], "the report was not handled", out)
        # The door of the hall is in view from the spawn point (the actor behind it is not).
        check("model '*1' origin" in out, "no door in the listing", out)
        # The hall's hum reaches the client as an entity of its own, left of the spawn's view.
        check("model '' origin 160 448 64" in out, "no looping sound source in the listing", out)
        check(len(glob.glob(os.path.join(game.game, "screenshots", "*.tga"))) == 1, "not one screenshot", out)
        check_spawn_view(pixel, out)
    finally:
        game.close()


def restarts_and_a_new_map(binary, demo, _):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("vid_restart")
        run.wait_for("CL_InitCGame: ", count=2, timeout=60)
        in_game_after(run, "vid_restart")
        check_spawn_view(take_shot(run, game, "videorestart"), run.output())
        run.type("snd_restart")
        in_game_after(run, "snd_restart")
        check_spawn_view(take_shot(run, game, "soundrestart"), run.output())
        run.type("disconnect")
        offline_again(run)
        map_after_disconnect(run)
        run.wait_for("CL_InitCGame: ", count=3, timeout=60)
        in_game_after(run, "map demo1")
        check_spawn_view(take_shot(run, game, "newmap"), run.output())
        out = run.quit()
        check("ERROR: Disconnected from server" in out, "no disconnect", out)
    finally:
        game.close()


def map_text_after_a_dollar_is_not_the_file(binary, demo, _):
    # The text after '$' in a map command is not part of the level's file name: the server and
    # the client-game module both load maps/demo1.bsp.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1$elsewhere"]))
        in_game(run)
        out = run.quit()
        check("Server: demo1$elsewhere" in out, "no level start", out)
        check("Couldn't load" not in out, "a file name kept the text after '$'", out)
    finally:
        game.close()


def module_drop_error_keeps_running(binary, demo, dropper):
    game = Game(binary, demo, dropper)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("set cg_testdrop 1")
        run.wait_for("ERROR: CL_GetSnapshot: snapshotNumber > cl.snap.messageNum", timeout=30)
        offline_again(run)
        n = states(run.output()).count("8")
        map_after_disconnect(run)
        in_game(run, n + 1)
        run.quit()
    finally:
        game.close()


def dedicated_server_and_two_clients(binary, demo, _):
    game = Game(binary, demo)
    try:
        # A port of its own, away from servers other programs on this machine may run.
        base = 30000 + os.getpid() % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for_level("demo1")
        address = "127.0.0.1:%s" % opened_port(server.output())
        one = Running(game.start(["+set", "net_port", str(base + 11), "+set", "name", "one", "+connect", address]))
        in_game(one)
        two = Running(game.start(["+set", "net_port", str(base + 22), "+set", "name", "two", "+connect", address]))
        in_game(two)
        # Each client lists its own player entity from its snapshots, and the second client the
        # first player's too, at the spawn point they share.
        one.wait_for("entity 0 model '' origin 128 256", timeout=30, poke="cg_entities")
        two.wait_for("entity 1 model '' origin 128 256", timeout=30, poke="cg_entities")
        two.wait_for("entity 0 model '' origin 128 256", timeout=30, poke="cg_entities")
        server.type("say hello both")
        one.wait_for("console: hello both", timeout=30)
        two.wait_for("console: hello both", timeout=30)
        server.type("killserver")
        offline_again(one)
        offline_again(two)
        # The server's parting text ends its line: what the client prints next starts a new one.
        check("killserver" in [l.strip() for l in one.output().splitlines()], "killserver on a line of its own",
              one.output())
        one.quit()
        two.quit()
        server.quit()
    finally:
        game.close()


def static_pool(run, count):
    """The client's static pool from the count-th meminfo report: (kilobytes, blocks)."""
    run.wait_for("in static memory pool.", count=count, timeout=30)
    found = re.findall(r"^(\d+) Kbytes in (\d+) blocks in static memory pool\.$", run.output(), re.M)
    return tuple(int(v) for v in found[count - 1])


def client_static_pool_stays_flat_over_ten_level_changes(binary, demo, _):
    # A client on a dedicated server loads each level's collision map for itself (no local server
    # holds it): the one it loaded before is freed with it, so the static pool does not grow.
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 7000) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        address = "127.0.0.1:%s" % opened_port(server.output())
        client = Running(game.start(["+set", "net_port", str(base + 11), "+set", "developer", "1",
                                     "+connect", address]))
        loaded = "CM_LoadMap( maps/demo1.bsp, 1 )"
        client.wait_for(loaded, timeout=90)
        in_game(client)
        client.type("meminfo")
        first = static_pool(client, 1)
        for level in range(2, 12):
            server.type("map demo1")
            client.wait_for(loaded, count=level, timeout=90)
            client.wait_for("state: 8", count=client.output().count("state: 8") + 1, timeout=90, poke="clientinfo")
            client.type("meminfo")
            now = static_pool(client, level)
        check(now == first, "static pool %r after ten level changes, %r after the first" % (now, first),
              client.output())
        client.type("disconnect")
        offline_again(client)
        client.quit()
        server.quit()
    finally:
        game.close()


def positions(run):
    """The answers to "cmd where" so far: (x, y, z) each."""
    return [tuple(float(v) for v in line.split()) for line in run.output().splitlines()
            if re.fullmatch(r"-?\d+ -?\d+ -?\d+", line.strip())]


def where(run):
    """Asks the game module where the player stands and waits for the answer: (x, y, z)."""
    seen = len(positions(run))
    run.type("cmd where")
    return run.wait_until(lambda: positions(run)[seen:] and positions(run)[-1], 30, "an answer to cmd where")


def stopped(answers):
    """Whether the (time, place) answers show a player that has left its first place and stood
    still for a second and a half since (the hall's door holds it up for less while it opens)."""
    now, last = answers[-1]
    if last == answers[0][1]:
        return False
    still = now
    for at, place in reversed(answers):
        if place != last:
            break
        still = at
    return now - still >= 1.5


def walk_forward_stays_on_the_floor(binary, demo, _):
    # Held +forward from the spawn point runs east through the hall's door into the gallery until
    # the arch's leg, which rises almost straight up from the floor at x 720: the player stops at
    # its foot and never climbs it.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        # The player comes into the game above the spawn point and drops to the floor first.
        run.wait_until(lambda: where(run)[2] == 0, 30, "the player on the floor")
        run.type("+forward")
        answers = [(time.monotonic(), where(run))]
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not stopped(answers):
            answers.append((time.monotonic(), where(run)))
        run.type("-forward")
        places = [place for _, place in answers]
        out = run.quit()
        check(len(places) >= 3, "no positions reported", out)
        highest = max(z for _, _, z in places)
        check(highest <= 18, "the player left the floor (z %g): %s" % (highest, places), out)
        x, y, z = places[-1]
        check(680 <= x < 720 and abs(y - 256) < 2, "not stopped at the arch's foot: %s" % (places,), out)
    finally:
        game.close()


def player_lines(lines, number):
    """The cg_entities lines of another player's entity among the lines: (x, y, z, animation)."""
    found = []
    for line in lines:
        m = re.fullmatch(r"entity %d model '' origin (-?\d+) (-?\d+) (-?\d+) player models/demo/actor\.tik (\w+)"
                         % number, line.strip())
        if m:
            found.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)))
    return found


def poll_player(run, number, wanted, timeout=30):
    """Asks cg_entities until a line of the player's entity satisfies wanted."""
    def seen():
        return next((line for line in player_lines(run.ask("cg_entities"), number) if wanted(line)), None)
    return wait_until(seen, timeout, "player %d as wanted" % number, run.output)


def other_player_is_drawn_walking_and_idle(binary, demo, _):
    # Players carry no model: the client-game module draws another player as the demo actor,
    # walking while it moves and idle when it stands.
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 7) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for_level("demo1")
        address = "127.0.0.1:%s" % opened_port(server.output())
        viewer = Running(game.start(["+set", "net_port", str(base + 11), "+set", "name", "viewer",
                                     "+connect", address]))
        in_game(viewer)
        # The viewer backs away from the spawn point to the hall's west wall (its box 16 wide),
        # still facing east, where the wall holds it whatever the timing.
        viewer.type("+back")
        viewer.wait_for("16 256 0", timeout=30, poke="cmd where")
        viewer.type("-back")
        empty = take_shot(viewer, game, "empty")
        walker = Running(game.start(["+set", "net_port", str(base + 22), "+set", "name", "walker",
                                     "+connect", address]))
        in_game(walker)
        # The walker stands at the spawn point, 112 units in front of the viewer.
        poll_player(viewer, 1, lambda p: p[:2] == (128, 256) and p[3] == "idle")
        idle = take_shot(viewer, game, "idle")
        changed = sum(1 for x in range(200, 440, 2) for y in range(100, 440, 2)
                      if sum(abs(a - b) for a, b in zip(empty(x, y), idle(x, y))) > 60)
        check(changed > 100, "no player drawn in front of the viewer (%d pixels changed)" % changed,
              viewer.output())
        # Running in a circle it walks; stopped it stands idle again.
        walker.type("+right")
        walker.type("+forward")
        poll_player(viewer, 1, lambda p: p[3] == "walk")
        walker.type("-forward")
        walker.type("-right")
        poll_player(viewer, 1, lambda p: p[3] == "idle")
        server.type("killserver")
        offline_again(viewer)
        offline_again(walker)
        viewer.quit()
        walker.quit()
        server.quit()
    finally:
        game.close()


def move_down_crouches(binary, demo, _):
    # +movedown (C in default.cfg) lowers the player's view: the top edge of the hall's east wall
    # (under the dark ceiling) moves up the picture, and comes back when the key is let go. The
    # edge is looked for between the HUD's health bar (to x 132) and the strip of recent console
    # lines at the top right (from x 140).
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)

        def wall_top(pixel):
            for y in range(0, 240):
                r, g, b = pixel(136, y)
                if r + g + b > 80 and r > b + 15:
                    return y
            return None

        def edge_once(name, reached, timeout=20):
            """Shots until reached(the wall's edges in them so far) holds; answers the last edge."""
            edges = []

            def shown():
                edges.append(wall_top(take_shot(run, game, name)))
                return edges[-1] is not None and reached(edges)
            wait_until(shown, timeout, "the view in shot %s" % name, run.output)
            return edges[-1]
        # The view has settled once two shots in a row agree (the first frames in the game may
        # still move it).
        standing = edge_once("standing", lambda edges: len(edges) >= 2 and edges[-1] == edges[-2])
        run.type("+movedown")
        crouched = edge_once("crouched", lambda edges: standing - edges[-1] >= 15)
        run.type("-movedown")
        again = edge_once("again", lambda edges: abs(edges[-1] - standing) <= 1)
        out = run.quit()
        check(None not in (standing, crouched, again), "no wall edge found: %s %s %s" % (standing, crouched, again), out)
        # The eye goes from 48 to 24 units over the floor, 384 units from the wall: about 24 pixels.
        check(standing - crouched >= 15, "the view did not go down (edge at %d, then %d)" % (standing, crouched), out)
        check(abs(again - standing) <= 1, "the view did not come back up (%d, then %d)" % (standing, again), out)
    finally:
        game.close()


def ask_out_of_band(port, request, source="127.0.0.9", tries=5, wait=2.0):
    """Sends an out-of-band request to the server's port on 127.0.0.1 from a socket of its own at
    the source address, and answers the text of the first reply ("" when none came to any of the
    tries, wait seconds apart)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source, 0))
    sock.settimeout(wait)
    try:
        for _ in range(tries):
            sock.sendto(b"\xff\xff\xff\xff" + request.encode("latin-1"), ("127.0.0.1", port))
            try:
                return sock.recv(65536)[4:].decode("latin-1")
            except socket.timeout:
                pass
        return ""
    finally:
        sock.close()


def raw_connect(port, name, kport):
    """A peer that asks for a challenge and connects from a port of its own, then never sends
    again; answers the server's reply to the connect ("" when none came)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(1.0)
    try:
        sock.sendto(b"\xff\xff\xff\xffgetchallenge", ("127.0.0.1", port))
        reply = sock.recv(2048)[4:].decode("latin-1")
        challenge = reply.split()[1]
        info = "\\name\\%s\\protocol\\1\\challenge\\%s\\kport\\%d" % (name, challenge, kport)
        sock.sendto(b"\xff\xff\xff\xff" + ('connect "%s"' % info).encode("latin-1"), ("127.0.0.1", port))
        return sock.recv(2048)[4:].decode("latin-1")
    except (socket.timeout, IndexError):
        return ""
    finally:
        sock.close()


def half_open_flood_leaves_room_and_names_print_escaped(binary, demo, _):
    # Connects from one address that never go on: only a few hold a slot at once (three from one
    # address, the rest refused), they are given up within seconds, and a real client gets in
    # meanwhile.
    # Their name, a bell and two backspaces, shows in status as escapes.
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 13) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        port = int(opened_port(server.output()))
        replies = [raw_connect(port, "Bo\x07\x08\x08b", 1000 + i) for i in range(12)]
        check("connectResponse" in replies, "no half-open connection was answered: %s" % replies, server.output())
        table = "\n".join(server.ask("status"))
        check("Bo\\x07\\x08\\x08b" in table, "the half-open connections' name is not listed escaped", table)
        held = table.count("CNCT")
        check(1 <= held <= 3, "%d half-open connections hold a slot of 4" % held, server.output())
        player = Running(game.start(["+set", "net_port", str(base + 33), "+set", "name", "real",
                                     "+connect", "127.0.0.1:%d" % port]))
        in_game(player)
        # They are given up 4 seconds after they were last heard from: gone 6 seconds after the
        # player is in the game at the latest.
        tables = []

        def given_up():
            tables.append("\n".join(server.ask("status")))
            return "CNCT" not in tables[-1] and "Bo\\x07" not in tables[-1]
        wait_until(given_up, 6, "the half-open connections to go", server.output)
        table = tables[-1]
        check("real" in table, "the real player is not listed", table)
        out = server.output()
        check(not any(c in out for c in "\x07\x08"), "control characters reached the terminal", out)
        player.quit()
        server.quit()
    finally:
        game.close()


def developer_2_reports_the_memory_touch_after_a_level_load(binary, demo, _):
    # Each level load ends by reading through every zone block; with developer 2 it says how much
    # it read and how long that took. With developer 1 the line is not printed.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "developer", "2", "+map", "demo1"]))
        in_game(run)
        touch = re.compile(r"^Com_TouchMemory: (\d+) kbytes (\d+) msec$", re.M)
        found = touch.findall(run.output())
        check(len(found) == 1 and int(found[0][0]) > 0, "touch lines after the first load: %s" % found, run.output())
        run.type("set developer 1")
        run.type("map demo1")
        in_game_after(run, "map demo1")
        out = run.quit()
        check(len(touch.findall(out)) == 1, "a touch line with developer 1", out)
    finally:
        game.close()


CASES = {f.__name__: f for f in (listen_server_reaches_the_game, restarts_and_a_new_map,
                                 developer_2_reports_the_memory_touch_after_a_level_load,
                                 map_text_after_a_dollar_is_not_the_file,
                                 module_drop_error_keeps_running, dedicated_server_and_two_clients,
                                 client_static_pool_stays_flat_over_ten_level_changes,
                                 walk_forward_stays_on_the_floor, other_player_is_drawn_walking_and_idle,
                                 move_down_crouches, half_open_flood_leaves_room_and_names_print_escaped)}


# The status of a case that could not run here (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


def run_case(cases, args):
    """Runs the case named last on the command line with the arguments before it; 0 if it passed,
    SKIPPED if the case returned that."""
    *given, case = args
    try:
        status = cases[case](*given)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    finally:
        end_all()
    if status == SKIPPED:
        return SKIPPED
    print("passed %s" % case)
    return 0


def main():
    return run_case(CASES, sys.argv[1:5])


if __name__ == "__main__":
    sys.exit(main())
