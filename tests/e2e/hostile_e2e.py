#!/usr/bin/env python3
"""Whole-program tests of hostile peers and faults, on the demo data with the harness of
client_e2e.py: a dedicated server flooded with half-open connects from several addresses and with
status queries lets a well-behaved client join; a save killed between the renames of its files
(held there by the fault-injection library tests/e2e/file_faults.c) loads whole, the older save
or the newer one, never mixed and never refused, and every file is flushed before its rename and
the folder after.

Usage: hostile_e2e.py <oxil2> <demo game dir> <fault-injection library> <case>
"""
import glob
import os
import random
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, ask_out_of_band, check, in_game, opened_port, run_case  # noqa: E402


class Flood:
    """Half-open connects from 3 addresses x 3 ports (about 40 datagrams a second): each asks for a
    challenge, answers it with a connect and never sends again; and a stream of status queries
    from 127.0.0.1, the joining client's own address."""

    def __init__(self, port):
        self.port = port
        self.stop = threading.Event()
        self.accepted = 0
        self.threads = [threading.Thread(target=self.half_open, daemon=True),
                        threading.Thread(target=self.queries, daemon=True)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        for t in self.threads:
            t.join(5)

    def half_open(self):
        peers = []
        for a in (2, 3, 4):
            for _ in range(3):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.0.%d" % a, 0))
                s.setblocking(False)
                peers.append(s)
        server = ("127.0.0.1", self.port)
        while not self.stop.is_set():
            for s in peers:
                try:
                    while True:
                        reply = s.recv(2048)[4:].decode("latin-1")
                        if reply.startswith("challengeResponse "):
                            info = "\\name\\halfopen\\protocol\\1\\challenge\\%s\\kport\\%d" % (
                                reply.split()[1], random.randrange(1, 65535))
                            s.sendto(b"\xff\xff\xff\xff" + ('connect "%s"' % info).encode(), server)
                        elif reply == "connectResponse":
                            self.accepted += 1
                except BlockingIOError:
                    pass
                s.sendto(b"\xff\xff\xff\xffgetchallenge", server)
                time.sleep(0.025)
        for s in peers:
            s.close()

    def queries(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        while not self.stop.is_set():
            for _ in range(20):
                s.sendto(b"\xff\xff\xff\xffgetstatus x", ("127.0.0.1", self.port))
            time.sleep(0.01)
        s.close()


def half_open_flood_from_several_addresses_lets_a_client_join(binary, demo, _):
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 29) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "8",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        port = int(opened_port(server.output()))
        with Flood(port) as flood:
            deadline = time.time() + 20
            while flood.accepted < 12 and time.time() < deadline:
                time.sleep(0.2)
            check(flood.accepted >= 12, "the flood was not answered (%d accepted)" % flood.accepted,
                  server.output())
            info = ask_out_of_band(port, "getinfo x")
            check("\\clients\\0" in info, "half-open connections counted as players: %r" % info, server.output())
            status = ask_out_of_band(port, "getstatus")
            check(status.startswith("statusResponse") and "halfopen" not in status, "half-open connections listed: %r" % status,
                  server.output())
            # The reply the protocol needs to a 13-byte request (the marker and "getstatus").
            print("getstatus: 13 bytes answered with %d (%.1fx) during the flood" % (
                len(status) + 4, (len(status) + 4) / 13.0))
            player = Running(game.start(["+set", "net_port", str(base + 33), "+set", "name", "real",
                                         "+connect", "127.0.0.1:%d" % port]))
            # The client's own start-up takes its time under the sanitizers; the join after it
            # must not wait for the flood.
            player.wait_for("--- Common Initialization Complete ---", timeout=90)
            began = time.time()
            in_game(player)
            joined = time.time() - began
            check(joined < 30, "the client took %.1f s to join" % joined, player.output())
            info = ask_out_of_band(port, "getinfo x")
            check("\\clients\\1" in info, "getinfo does not count the one player: %r" % info, server.output())
            accepted = flood.accepted
        out = server.output()
        check(out.count(":reconnect\n") <= 9, "a reconnect line per datagram", out)
        check("Server is full" not in player.output(), "the client was refused", player.output())
        print("flood: %d half-open connects answered; the client joined in %.1f s" % (accepted, joined))
        player.quit()
        server.quit()
    finally:
        game.close()


def fault_env(game, library, after):
    return {"LD_PRELOAD": library, "OXIL_FAULT_LOG": os.path.join(game.base, "faults.log"),
            "OXIL_FAULT_HOLD": os.path.join(game.base, "hold"), "OXIL_FAULT_MATCH": "/save/",
            "OXIL_FAULT_AFTER": str(after),
            # The library comes before the sanitizer's run time in the load order.
            "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}


def read_log(game):
    path = os.path.join(game.base, "faults.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.split() for line in f]


def check_flushes(log, out):
    """Each rename into save/ follows an fsync of the renamed file and is followed by an fsync of
    the save folder."""
    for i, entry in enumerate(log):
        if entry[0] != "rename" or "/save/" not in entry[2]:
            continue
        check(["fsync", entry[1]] in log[:i], "%s renamed before it was flushed" % entry[1], out)
        folder = os.path.dirname(entry[2])
        later = log[i + 1:]
        check(["fsync", folder] in later or any(e[0] == "held" for e in later[:1]),
              "the folder of %s not flushed after the rename" % entry[2], out)


def save_files(game, folder=""):
    """The bytes of each file of the save "torn" in the save folder (or a folder inside it), by
    extension; None for a file that is not there."""
    found = {}
    for ext in ("ssv", "sav", "spv", "tga"):
        paths = glob.glob(os.path.join(game.game, "save", folder, "*_torn." + ext))
        found[ext] = open(paths[0], "rb").read() if paths else None
    return found


def load_torn(game, library, want, what):
    """Starts a new run, whose start-up finishes a save the kill left committed (the load menu
    then lists it with its own files), and loads the save "torn"; each time its files are want.
    Answers the run once the loaded level is in game."""
    run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"], env=fault_env(game, library, 0)))
    in_game(run)
    for ext, data in save_files(game).items():
        check(data == want[ext], "%s: after start-up the .%s is not the save's" % (what, ext), run.output())
    run.type("loadgame torn")
    deadline = time.time() + 60
    while run.output().count("Server: demo1") < 2:
        out = run.output()
        check("is not whole" not in out and "Savegame not found" not in out and "is damaged" not in out,
              "the save was refused", out)
        check(time.time() < deadline, "the save was not loaded", out)
        time.sleep(0.5)
    in_game(run, times=run.output().count("state: 8") + 1)
    for ext, data in save_files(game).items():
        check(data == want[ext], "%s: after loading the .%s is not the save's" % (what, ext), run.output())
    return run


def savegame_killed_between_renames_loads_only_whole_saves(binary, demo, library):
    game = Game(binary, demo)
    try:
        hold = os.path.join(game.base, "hold")
        # A whole save to start from.
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"], env=fault_env(game, library, 0)))
        in_game(run)
        run.type("savegame torn")
        run.wait_for("Done.", timeout=60)
        check_flushes(read_log(game), run.output())
        run.quit()
        # Killed after each rename in turn, from the shot's own write to the last file moved into
        # place, until a save ends before the rename counted (a file equal to the one in place is
        # not moved): loading the name gets the older save whole up to the commit, the newer one
        # whole from it on, and never a refusal with both lost.
        after = 0
        while True:
            after += 1
            old = save_files(game)
            run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"],
                                     env=fault_env(game, library, after)))
            in_game(run)
            # Saved by turns at the spawn point and at the hall's west wall, so that a save's shot
            # differs from the one before it and is moved into place too.
            if after % 2:
                run.type("+back")
                run.wait_for("16 256 0", timeout=30, poke="cmd where")
                run.type("-back")
            open(hold, "w").close()
            if os.path.exists(os.path.join(game.base, "faults.log")):
                os.remove(os.path.join(game.base, "faults.log"))
            run.type("savegame torn")
            deadline = time.time() + 60
            while not any(e[0] == "held" for e in read_log(game)) and "Done." not in run.output():
                check(time.time() < deadline, "the save neither ended nor was held at rename %d" % after,
                      run.output())
                time.sleep(0.2)
            if not any(e[0] == "held" for e in read_log(game)):
                os.remove(hold)
                run.quit()
                # The shot's own write, the commit and the level file at least.
                check(after > 3, "a save of %d renames" % (after - 1), run.output())
                break
            run.proc.send_signal(signal.SIGKILL)
            run.proc.wait()
            os.remove(hold)
            log = read_log(game)
            check_flushes(log, run.output())
            renamed = [e[2] for e in log if e[0] == "rename" and "/save/" in e[2]]
            placed = [os.path.basename(t) for t in renamed if os.path.dirname(t).endswith("/save")]
            committed = any(name.endswith(".ssv") for name in placed)
            # The newer save: each file moved into place, or still pending.
            final, pending = save_files(game), save_files(game, "pending")
            new = {ext: final[ext] if any(n.endswith("." + ext) for n in placed) else pending[ext] for ext in final}

            which = "newer" if committed else "older"
            run = load_torn(game, library, new if committed else old,
                            "killed after rename %d, the %s save" % (after, which))
            print("killed after rename %d (%s): the %s save loaded whole" % (
                after, ", ".join(os.path.relpath(t, os.path.join(game.game, "save")) for t in renamed), which))
            run.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (half_open_flood_from_several_addresses_lets_a_client_join,
                                 savegame_killed_between_renames_loads_only_whole_saves)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:5]))
