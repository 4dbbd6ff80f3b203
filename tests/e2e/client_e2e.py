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


class Running:
    """A started program whose output is collected by a thread, so that a case can wait for a
    text instead of sleeping for a fixed time."""

    started = []  # every program a case started, ended when the case ends whatever happened

    def __init__(self, proc):
        self.proc = proc
        Running.started.append(proc)
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line)

    def output(self):
        with self.lock:
            return "".join(self.lines)

    def type(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, text, count=1, timeout=60, poke=None):
        """Waits until the output holds text count times, typing poke every second."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.output().count(text) >= count:
                return
            if poke:
                self.type(poke)
            time.sleep(1)
        raise Failure("waited for %r\n----- output -----\n%s" % (text, self.output()[-6000:]))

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


def take_shot(run, game, name):
    """Types "screenshot <name>" and answers a reader of the picture's pixels (x, y from the top
    left) once the file is written."""
    path = os.path.join(game.game, "screenshots", name + ".tga")
    if os.path.exists(path):
        os.remove(path)
    # The previous shot's "Wrote" text stays in the centre of the game view for 4 seconds of
    # drawn game frames (a level change in between does not count them down): a blank centre
    # print takes its place, drawn in the frames before the shot (the shot reads the last frame).
    run.type('centerprint " "')
    time.sleep(0.5)
    run.type("screenshot " + name)
    # The shot's "Wrote" line goes to the game view's centre print, not to the console: wait for
    # the whole file instead.
    deadline = time.time() + 30
    while not (os.path.exists(path) and os.path.getsize(path) >= 640 * 480 * 3 + 18):
        if time.time() > deadline:
            raise Failure("waited for %s\n----- output -----\n%s" % (path, run.output()[-6000:]))
        time.sleep(0.2)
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
    """From the spawn point: the hall's east wall at the top middle (warm brick), its floor at the
    bottom (a grey-brown check), the closed door in the centre and the HUD's health bar and value."""
    wall, floor, door = pixel(320, 80), pixel(320, 450), pixel(320, 240)
    check(wall[0] > wall[2] + 20 and sum(wall) > 60, "no lit wall above the door: %s" % (wall,), out)
    check(sum(floor) > 60 and max(floor) - min(floor) < 60, "no floor at the bottom: %s" % (floor,), out)
    # The closed door fills the doorway with its brown (the doorway is black without it).
    check(door[0] > door[1] > door[2] and door[0] > door[2] + 15 and sum(door) > 40,
          "no door in the centre: %s" % (door,), out)
    # The health is drawn once, by the game UI's health HUD (demo/ui/hud.urc): at full health its
    # green bar fills 144 pixels from (8, 8), 14 high, with the value below it in white. The
    # client-game module draws no second bar at the bottom.
    green = sum(1 for x in range(10, 150, 4) for y in range(10, 20, 2) if near_colour(pixel(x, y), (40, 200, 60), 40))
    check(green > 150, "no full health bar at the top left (%d green pixels)" % green, out)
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
        n = states(run.output()).count("8")
        in_game(run, n + 1)
        check_spawn_view(take_shot(run, game, "videorestart"), run.output())
        run.type("snd_restart")
        in_game(run, n + 2)
        check_spawn_view(take_shot(run, game, "soundrestart"), run.output())
        run.type("disconnect")
        offline_again(run)
        run.type("map demo1")
        run.wait_for("CL_InitCGame: ", count=3, timeout=60)
        in_game(run, n + 3)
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
        run.type("map demo1")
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
        server.wait_for("Server: demo1", timeout=60)
        address = "127.0.0.1:%s" % opened_port(server.output())
        time.sleep(1)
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


def walk_forward_stays_on_the_floor(binary, demo, _):
    # Held +forward from the spawn point runs east through the hall's door into the gallery until
    # the arch's leg, which rises almost straight up from the floor at x 720: the player stops at
    # its foot and never climbs it.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("+forward")
        places = []
        deadline = time.time() + 20
        while time.time() < deadline and (len(places) < 3 or places[-1] != places[-3]):
            run.type("cmd where")
            time.sleep(0.7)
            places = [tuple(float(v) for v in line.split()) for line in run.output().splitlines()
                      if re.fullmatch(r"-?\d+ -?\d+ -?\d+", line.strip())]
        run.type("-forward")
        out = run.quit()
        check(len(places) >= 3, "no positions reported", out)
        highest = max(z for _, _, z in places)
        check(highest <= 18, "the player left the floor (z %g): %s" % (highest, places), out)
        x, y, z = places[-1]
        check(680 <= x < 720 and abs(y - 256) < 2, "not stopped at the arch's foot: %s" % (places,), out)
    finally:
        game.close()


def player_lines(run, number):
    """The cg_entities lines of another player's entity: (x, y, z, animation)."""
    found = []
    for line in run.output().splitlines():
        m = re.fullmatch(r"entity %d model '' origin (-?\d+) (-?\d+) (-?\d+) player models/demo/actor\.tik (\w+)"
                         % number, line.strip())
        if m:
            found.append((float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)))
    return found


def poll_player(run, number, wanted, timeout=30):
    """Asks cg_entities every half second until a line of the player's entity satisfies wanted."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        seen = len(player_lines(run, number))
        run.type("cg_entities")
        time.sleep(0.5)
        for line in player_lines(run, number)[seen:]:
            if wanted(line):
                return line
    raise Failure("player %d never seen as wanted\n----- output -----\n%s" % (number, run.output()[-6000:]))


def other_player_is_drawn_walking_and_idle(binary, demo, _):
    # Players carry no model: the client-game module draws another player as the demo actor,
    # walking while it moves and idle when it stands.
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 7) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        address = "127.0.0.1:%s" % opened_port(server.output())
        time.sleep(1)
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
    # (under the dark ceiling) moves up the picture, and comes back when the key is let go.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)

        def wall_top(pixel):
            for y in range(0, 240):
                r, g, b = pixel(480, y)
                if r + g + b > 80 and r > b + 15:
                    return y
            return None
        standing = wall_top(take_shot(run, game, "standing"))
        run.type("+movedown")
        time.sleep(1)
        crouched = wall_top(take_shot(run, game, "crouched"))
        run.type("-movedown")
        time.sleep(1)
        again = wall_top(take_shot(run, game, "again"))
        out = run.quit()
        check(None not in (standing, crouched, again), "no wall edge found: %s %s %s" % (standing, crouched, again), out)
        # The eye goes from 48 to 24 units over the floor, 384 units from the wall: about 24 pixels.
        check(standing - crouched >= 15, "the view did not go down (edge at %d, then %d)" % (standing, crouched), out)
        check(abs(again - standing) <= 1, "the view did not come back up (%d, then %d)" % (standing, again), out)
    finally:
        game.close()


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
    # Connects from one address that never go on: only a few hold a slot at once (a new one takes
    # the oldest one's), they are given up within seconds, and a real client gets in meanwhile.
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
        shown = len(server.output())
        server.type("status")
        server.wait_for("Bo\\x07\\x08\\x08b", timeout=10)
        time.sleep(0.5)
        held = server.output()[shown:].count("CNCT")
        check(1 <= held <= 2, "%d half-open connections hold a slot of 4" % held, server.output())
        player = Running(game.start(["+set", "net_port", str(base + 33), "+set", "name", "real",
                                     "+connect", "127.0.0.1:%d" % port]))
        in_game(player)
        time.sleep(6)
        shown = len(server.output())
        before = server.output().count("real")  # counted before the reply can arrive
        server.type("status")
        server.wait_for("real", count=before + 1, timeout=10)
        time.sleep(0.5)
        table = server.output()[shown:]
        check("CNCT" not in table, "half-open connections still listed", table)
        check("Bo\\x07" not in table, "half-open connections still listed", table)
        out = server.output()
        check(not any(c in out for c in "\x07\x08"), "control characters reached the terminal", out)
        player.quit()
        server.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (listen_server_reaches_the_game, restarts_and_a_new_map,
                                 map_text_after_a_dollar_is_not_the_file,
                                 module_drop_error_keeps_running, dedicated_server_and_two_clients,
                                 client_static_pool_stays_flat_over_ten_level_changes,
                                 walk_forward_stays_on_the_floor, other_player_is_drawn_walking_and_idle,
                                 move_down_crouches, half_open_flood_leaves_room_and_names_print_escaped)}


def run_case(cases, args):
    """Runs the case named last on the command line with the arguments before it; 0 if it passed."""
    *given, case = args
    try:
        cases[case](*given)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    finally:
        end_all()
    print("passed %s" % case)
    return 0


def main():
    return run_case(CASES, sys.argv[1:5])


if __name__ == "__main__":
    sys.exit(main())
