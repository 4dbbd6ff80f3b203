#!/usr/bin/env python3
"""Whole-program cases of a client and a dedicated server with a lossy network between them: the
test's own UDP relay on 127.0.0.1 forwards the datagrams both ways, loses the gamestate the first
time it passes after the relay is armed, and loses a random share of everything else.

Usage: lossy_relay_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import random
import select
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, opened_port, run_case  # noqa: E402

SVC_GAMESTATE = 2
FRAGMENT_BIT = 0x80000000


class LossyRelay:
    """Stands between one client and the server. The client sends to `port`; the relay sends on
    from a socket of its own and hands the server's answers back to the client."""

    def __init__(self, server_port, loss_percent, seed):
        self.server = ("127.0.0.1", server_port)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.client = None
        self.loss = loss_percent / 100.0
        self.random = random.Random(seed)
        self.lock = threading.Lock()
        self.armed = False
        self.lossy = False       # the random loss starts with the first gamestate lost
        self.dropping = None     # sequence of the gamestate being lost (all its pieces)
        self.lost_gamestates = []    # times a gamestate was lost on purpose
        self.passed_gamestates = []  # times a gamestate went through
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def arm(self):
        """The next gamestate from the server is lost, every piece of it."""
        with self.lock:
            self.armed = True

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        self.front.close()
        self.back.close()

    def _gamestate_sequence(self, data):
        """The channel sequence of a server message that is a gamestate, else None. The header's
        first six bytes travel unscrambled: the sequence, and for a whole message its first
        operation byte. A message cut into pieces is taken for a gamestate (on the demo level only
        a gamestate is that long)."""
        if len(data) < 5:
            return None
        (word,) = struct.unpack("<I", data[:4])
        if word == 0xFFFFFFFF:
            return None
        if word & FRAGMENT_BIT:
            return word & ~FRAGMENT_BIT
        return word if data[4] == SVC_GAMESTATE else None

    def _from_server(self, data):
        now = time.monotonic()
        sequence = self._gamestate_sequence(data)
        with self.lock:
            if self.dropping is not None and sequence != self.dropping:
                self.dropping = None
            if sequence is not None and (self.armed or sequence == self.dropping):
                if self.armed:
                    self.lost_gamestates.append(now)
                self.armed = False
                self.dropping = sequence
                self.lossy = True
                return
            if self.lossy and self.random.random() < self.loss:
                return
            if sequence is not None and (not self.passed_gamestates or self.passed_gamestates[-1][1] != sequence):
                self.passed_gamestates.append((now, sequence))
        if self.client:
            self.front.sendto(data, self.client)

    def _from_client(self, data, address):
        self.client = address
        with self.lock:
            if self.lossy and self.random.random() < self.loss:
                return
        self.back.sendto(data, self.server)

    def _run(self):
        while self.running:
            ready, _, _ = select.select([self.front, self.back], [], [], 0.1)
            for sock in ready:
                try:
                    data, address = sock.recvfrom(65536)
                except OSError:
                    continue
                if sock is self.front:
                    self._from_client(data, address)
                else:
                    self._from_server(data)


def wait_until(condition, timeout, what, output):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise Failure("waited %ds for %s\n----- output -----\n%s" % (timeout, what, output()[-6000:]))


def reaches_the_game_after(client, cgame_starts, timeout):
    """Waits until the client started its client-game module for the (cgame_starts + 1)-th time
    and then reports state 8, asking with clientinfo every quarter second."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = client.output()
        starts = [i for i in range(len(out)) if out.startswith("CL_InitCGame:", i)]
        if len(starts) > cgame_starts and "state: 8" in out[starts[cgame_starts]:]:
            return
        client.type("clientinfo")
        time.sleep(0.25)
    raise Failure("the client did not reach state 8 on the new level within %ds\n----- output -----\n%s"
                  % (timeout, client.output()[-6000:]))


def lost_gamestates_are_sent_again_through_a_lossy_relay(binary, demo):
    seed = int(os.environ.get("OXIL_RELAY_SEED", str(os.getpid())))
    print("relay seed %d" % seed)
    game = Game(binary, demo)
    relay = None
    try:
        base = 30000 + os.getpid() % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        server.wait_for("-----------------------------------", timeout=60)
        relay = LossyRelay(int(opened_port(server.output())), 5, seed)
        relay.arm()
        client = Running(game.start(["+set", "net_port", str(base + 11), "+set", "name", "lossy",
                                     "+connect", "127.0.0.1:%d" % relay.port]))
        # The first gamestate is lost on connecting: it comes again and the client plays.
        wait_until(lambda: relay.lost_gamestates, 90, "the first gamestate to be lost", client.output)
        reaches_the_game_after(client, 0, 60)
        for change in range(1, 4):
            started = client.output().count("CL_InitCGame:")
            lost_before = len(relay.lost_gamestates)
            relay.arm()
            server.type("map demo1")
            wait_until(lambda: len(relay.lost_gamestates) > lost_before, 60,
                       "the gamestate of map change %d to be lost" % change, client.output)
            lost_at = relay.lost_gamestates[-1]
            reaches_the_game_after(client, started, 30)
            took = time.monotonic() - lost_at
            check(took < 10, "map change %d: state 8 %.1f s after the gamestate was lost" % (change, took),
                  client.output())
            print("map change %d: state 8 %.1f s after the lost gamestate" % (change, took))
        check(len(relay.passed_gamestates) >= 4, "a gamestate passed for each level", client.output())
        client.quit()
        server.quit()
    finally:
        if relay:
            relay.close()
        game.close()


CASES = {f.__name__: f for f in (lost_gamestates_are_sent_again_through_a_lossy_relay,)}


if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
