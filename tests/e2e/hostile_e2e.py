#!/usr/bin/env python3
"""Whole-program tests of hostile peers and faults, on the demo data with the harness of
client_e2e.py: a dedicated server flooded with half-open connects from several addresses and with
status queries lets a well-behaved client join; a save killed between the renames of its files
(held there by the fault-injection library tests/e2e/file_faults.c) is refused as a whole by
loadgame, never loaded mixed, and every file is flushed before its rename and the folder after.

Usage: hostile_e2e.py <oxil2> <demo game dir> <fault-injection library> <case>
"""
import os
import random
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, in_game, opened_port, run_case  # noqa: E402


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


def ask(port, request):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.9", 0))
    s.settimeout(2.0)
    try:
        for _ in range(5):
            s.sendto(b"\xff\xff\xff\xff" + request.encode(), ("127.0.0.1", port))
            try:
                return s.recv(65536)[4:].decode("latin-1")
            except socket.timeout:
                pass
        return ""
    finally:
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
            info = ask(port, "getinfo x")
            check("\\clients\\0" in info, "half-open connections counted as players: %r" % info, server.output())
            status = ask(port, "getstatus")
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
            info = ask(port, "getinfo x")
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


def savegame_killed_between_renames_loads_only_whole_saves(binary, demo, library):
    game = Game(binary, demo)
    try:
        hold = os.path.join(game.base, "hold")
        # Held after the shot's own write (the old save is still whole), after the level file
        # (mixed) and after the server file (the new save whole).
        for after in (1, 2, 4):
            run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"],
                                     env=fault_env(game, library, after)))
            in_game(run)
            if after == 1:
                run.type("savegame torn")
                run.wait_for("Done.", timeout=60)
                check_flushes(read_log(game), run.output())
            open(hold, "w").close()
            os.remove(os.path.join(game.base, "faults.log"))
            run.type("savegame torn")
            deadline = time.time() + 60
            while not any(e[0] == "held" for e in read_log(game)):
                check(time.time() < deadline, "the save was not held at rename %d" % after, run.output())
                time.sleep(0.2)
            run.proc.send_signal(signal.SIGKILL)
            run.proc.wait()
            os.remove(hold)
            log = read_log(game)
            check_flushes(log, run.output())
            renamed = [os.path.basename(e[2]) for e in log if e[0] == "rename" and "/save/" in e[2]]
            # The save is whole when none of its files was renamed yet (the old one) or its server
            # file, renamed last, was (the new one); between the two it is mixed.
            final = [name for name in renamed if name.endswith((".sav", ".spv", ".ssv"))]
            whole = not final or any(name.endswith(".ssv") for name in final)

            run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"],
                                     env=fault_env(game, library, after)))
            in_game(run)
            run.type("loadgame torn")
            if whole:
                run.wait_for("Server: demo1", count=2, timeout=60)
                in_game(run, times=run.output().count("state: 8") + 1)
                check("is not whole" not in run.output(), "a whole save was refused", run.output())
            else:
                run.wait_for("Savegame torn is not whole: its files are from different saves.", timeout=60)
                run.type("echo still here")
                run.wait_for("still here", timeout=30)
                check("Server: demo1" not in run.output().split("is not whole", 1)[1], "a mixed save was loaded",
                      run.output())
            print("killed after rename %d (%s): %s" % (after, ", ".join(renamed),
                                                       "loaded whole" if whole else "refused"))
            run.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (half_open_flood_from_several_addresses_lets_a_client_join,
                                 savegame_killed_between_renames_loads_only_whole_saves)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:5]))
