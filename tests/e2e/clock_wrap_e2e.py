#!/usr/bin/env python3
"""Whole-program case of a long uptime: the engine's millisecond clocks pass INT_MAX after 24.8
days and go on from INT_MIN. A dedicated server and a client, each started with its clocks a few
seconds below that wrap (the test aid OXIL_TEST_CLOCK_START_MSEC), play on across it while a peer
keeps asking the server for its info and status and sends it remote-console commands: the replies
keep coming, the player stays in the game, and neither program reports anything (the sanitizer
build ends a program at the first overflow). Uses the harness of client_e2e.py.

Usage: clock_wrap_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, opened_port, run_case, wait_until  # noqa: E402
from floods_e2e import MARKER, Flood, base_port  # noqa: E402

INT_MAX = 2 ** 31 - 1
REPORTS = ("runtime error:", "ERROR: AddressSanitizer")
PASSWORD = "wrapsecret"
# Seconds from a program's start to its clocks' wrap: the server's covers its own start-up and
# the client's joining, the client's its start-up and its way into the game, with room for a
# loaded machine. What the case looks at lies after both wraps.
SERVER_MARGIN = 14
CLIENT_MARGIN = 8
# How long the traffic goes on after the later wrap. A program reads its clock for the first time
# a little after it was started, so its wrap comes that much later than the harness reckons.
AFTER_WRAP = 4


def clock_start(margin):
    return {"OXIL_TEST_CLOCK_START_MSEC": str(INT_MAX - margin * 1000)}


class Asker(Flood):
    """One peer that sends getinfo, getstatus and a remote-console echo (with the right password)
    four times a second, within the server's limits for one address, and notes when each kind of
    reply arrives."""

    def __init__(self, port):
        super().__init__(port, lifetime=300, sockets=1, network=61)
        self.replies = {"infoResponse": [], "statusResponse": [], "print": []}
        self.sent = 0

    def last(self, kind):
        found = self.replies[kind]
        return found[-1] if found else None

    def flood(self, socks):
        s = socks[0]
        next_ask = 0.0
        while self.running():
            now = time.monotonic()
            if now >= next_ask:
                self.sent += 1
                s.sendto(MARKER + b"getinfo wrap", self.server)
                s.sendto(MARKER + b"getstatus wrap", self.server)
                s.sendto(MARKER + ("rcon %s echo wrap-%d" % (PASSWORD, self.sent)).encode(), self.server)
                next_ask = now + 0.25
            if not select.select([s], [], [], 0.05)[0]:
                continue
            reply = s.recv(65536)
            if not reply.startswith(MARKER):
                continue
            text = reply[4:].decode("latin-1")
            kind = text.split("\n", 1)[0]
            if kind in self.replies and (kind != "print" or "wrap-" in text):
                self.replies[kind].append(time.monotonic())


def no_reports(run, what):
    out = run.output()
    for report in REPORTS:
        check(report not in out, "the %s reports %r" % (what, report), out)
    check(run.proc.poll() is None, "the %s ended (status %s)" % (what, run.proc.returncode), out)


def a_server_and_its_player_carry_on_across_the_clock_wrap(binary, demo):
    game = Game(binary, demo)
    try:
        port = base_port(61)
        server_wrap = time.monotonic() + SERVER_MARGIN
        server = Running(game.start(["+set", "dedicated", "1", "+set", "net_port", str(port), "+set",
                                     "sv_maxclients", "2", "+set", "rconPassword", PASSWORD, "+map", "demo1"],
                                    env=clock_start(SERVER_MARGIN)))
        server.wait_for_level("demo1", timeout=SERVER_MARGIN)
        server_port = int(opened_port(server.output()))
        with Asker(server_port) as asker:
            client_wrap = time.monotonic() + CLIENT_MARGIN
            player = Running(game.start(["+set", "net_port", str(port + 33), "+set", "name", "uptime",
                                         "+connect", "127.0.0.1:%d" % server_port], env=clock_start(CLIENT_MARGIN)))
            player.wait_for("state: 8", timeout=CLIENT_MARGIN, poke="clientinfo")
            joined = time.monotonic()
            check(joined < server_wrap and asker.last("infoResponse") and asker.last("print"),
                  "the player joined or the peer was answered only %.1f s after the server's clock wrapped; "
                  "start-up took longer than the margin" % (joined - server_wrap), server.output())
            print("clock wrap: the player was in the game %.1f s before the server's clock wrapped and "
                  "%.1f s before its own" % (server_wrap - joined, client_wrap - joined))
            end = max(server_wrap, client_wrap) + AFTER_WRAP
            ended = lambda: time.monotonic() >= end or server.proc.poll() is not None or \
                player.proc.poll() is not None
            wait_until(ended, end - time.monotonic() + 1, "the wraps", server.output)
            no_reports(server, "server")
            no_reports(player, "client")
            for kind in asker.replies:
                last = asker.last(kind)
                check(last is not None and last > end - 1,
                      "the %s replies stopped %.1f s before the end" % (kind, end - (last or 0)), server.output())
            print("clock wrap: %d rounds of getinfo, getstatus and rcon; replies after the server's wrap: "
                  "%d, %d and %d" % (asker.sent, *(sum(1 for t in asker.replies[k] if t > server_wrap)
                                                   for k in ("infoResponse", "statusResponse", "print"))))
        # The player is still in the game, and the server still hears it and measures its ping.
        lines = player.ask("clientinfo")
        check("state: 8" in lines, "the player left the game: %s" % lines, player.output())
        rows = [line.split() for line in server.ask("status")]
        row = next((words for words in rows if len(words) > 3 and words[2] == "uptime"), None)
        check(row and row[1].isdigit() and int(row[1]) < 999 and int(row[3]) < 1000,
              "the server does not have the player in the game: %s" % row, server.output())
        for run, what in ((player, "client"), (server, "server")):
            out = run.quit()
            check(not any(report in out for report in REPORTS), "the %s reports an error at its end" % what, out)
    finally:
        game.close()


CASES = {f.__name__: f for f in (a_server_and_its_player_carry_on_across_the_clock_wrap,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
