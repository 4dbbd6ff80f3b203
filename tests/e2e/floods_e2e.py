#!/usr/bin/env python3
"""Whole-program cases of a dedicated server that hostile peers and returning players put to the
test, on the demo data with the harness of client_e2e.py: connections that send one bare datagram
and then next to nothing, a flood of challenge requests from many loopback addresses, a player
who comes back right after a map change, a one-slot server whose first player left, two connects
at the same moment, a level started with sv_maxclients 0, and remote-console passwords guessed at
full speed from one address while many others guess too. Every flood runs in a thread of its own
on 127.0.0.0/8, bounded in time and count, and stops by itself.

Usage: floods_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import resource
import signal
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, ask_out_of_band, check, opened_port, run_case, wait_until  # noqa: E402

MARKER = b"\xff\xff\xff\xff"


def base_port(offset):
    """A port range of the case's own, away from servers other programs on this machine run."""
    return 30000 + (os.getpid() + offset) % 20000


def start_server(game, port, *settings):
    server = Running(game.start(["+set", "dedicated", "1", "+set", "net_port", str(port)] + list(settings) +
                                ["+map", "demo1"]))
    server.wait_for_level("demo1", timeout=90)
    return server, int(opened_port(server.output()))


def start_player(game, port, name, server_port=None):
    """A client that connects to the server at once, or when told to without server_port."""
    connect = ["+connect", "127.0.0.1:%d" % server_port] if server_port else []
    player = Running(game.start(["+set", "net_port", str(port), "+set", "name", name] + connect))
    # The client's own start-up takes its time under the sanitizers; what is measured starts after.
    player.wait_for("--- Common Initialization Complete ---", timeout=90)
    return player


def seconds_to_states(player, bound):
    """Asks the player its state every second until it reports 8 (in the game), failing after
    bound seconds; answers the seconds at which each state was first reported."""
    began = time.monotonic()
    first = {}
    looked = [0]

    def in_game():
        lines = player.lines_after(looked[0])
        looked[0] += len(lines)
        for line in lines:
            if line.startswith("state: ") and line[7:].strip().isdigit():
                first.setdefault(int(line[7:]), time.monotonic() - began)
        return 8 in first
    player.wait_until(in_game, bound, "state 8", poke="clientinfo")
    return first


def seconds_to_game(player, bound):
    """Seconds until the player reports state 8 (asked every second); fails after bound."""
    return seconds_to_states(player, bound)[8]


def let_in_after(states):
    """Seconds until the server had taken the player's connect: the first state past sending it."""
    return min(seconds for state, seconds in states.items() if state > 4)


def slots_held(server):
    """The slots the server's status table lists (any state but free)."""
    lines = server.ask("status")
    rows = [line for line in lines if line[:3].strip().isdigit()]
    return len(rows)


class Flood:
    """A peer thread at the server's port: started on entering a with block, told to stop and
    joined on leaving it, and over by itself after `lifetime` seconds. Its run opens `sockets`
    non-blocking sockets at 127.0.<network>.1 onwards (250 to a network; the process's limit of
    open files is raised to fit), hands them to flood and closes them after."""

    def __init__(self, port, lifetime, sockets=0, network=1):
        self.server = ("127.0.0.1", port)
        self.deadline = time.monotonic() + lifetime
        self.sockets = sockets
        self.network = network
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def running(self):
        return not self.stop.is_set() and time.monotonic() < self.deadline

    def __enter__(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        want = self.sockets + 256
        if soft < want and (hard == resource.RLIM_INFINITY or hard >= want):
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join(10)

    def run(self):
        socks = []
        try:
            for i in range(self.sockets):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.%d.%d" % (self.network + i // 250, 1 + i % 250), 0))
                s.setblocking(False)
                socks.append(s)
            self.flood(socks)
        finally:
            for s in socks:
                s.close()

    def flood(self, socks):
        raise NotImplementedError


class OneDatagramHolders(Flood):
    """9 connections from 127.0.0.2..4 (3 ports each), one after the other: each asks for a
    challenge, connects, and as soon as it is answered sends one 6-byte sequenced datagram (its
    sequence and its kport, no message), then the next one starts; each sends its datagram again
    every `every` seconds with the next sequence, until stopped or `lifetime` is over."""

    def __init__(self, port, every=20.0, lifetime=120.0):
        super().__init__(port, lifetime)
        self.every = every
        self.connected = 0

    def run(self):
        peers = []
        for a in (2, 3, 4):
            for k in range(3):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind(("127.0.0.%d" % a, 0))
                s.setblocking(False)
                peers.append({"sock": s, "kport": 4000 + 10 * a + k, "sequence": 0, "next": 0.0,
                              "asked": 0.0})
        try:
            while self.running():
                now = time.monotonic()
                # The first peer still without its connection is the only one asking.
                waiting = [p for p in peers if not p["sequence"]][:1]
                for p in peers:
                    s = p["sock"]
                    try:
                        while True:
                            reply = s.recv(65536)
                            if not reply.startswith(MARKER):
                                continue
                            text = reply[4:].decode("latin-1")
                            if text.startswith("challengeResponse ") and not p["sequence"]:
                                info = "\\name\\holder\\protocol\\1\\challenge\\%s\\kport\\%d" % (
                                    text.split()[1], p["kport"])
                                s.sendto(MARKER + ('connect "%s"' % info).encode(), self.server)
                            elif text == "connectResponse" and not p["sequence"]:
                                self.connected += 1
                                p["next"] = now
                                p["sequence"] = 1
                    except BlockingIOError:
                        pass
                    if p["sequence"] and now >= p["next"]:
                        s.sendto(struct.pack("<iH", p["sequence"], p["kport"]), self.server)
                        p["sequence"] += 1
                        p["next"] = now + self.every
                    elif p in waiting and now - p["asked"] >= 1.0:
                        s.sendto(MARKER + b"getchallenge", self.server)
                        p["asked"] = now
                self.stop.wait(0.005)
        finally:
            for p in peers:
                p["sock"].close()


def one_datagram_per_connection_holds_no_slot(binary, demo):
    # 8 slots, and 9 connections that send one bare datagram each after their connect: a real
    # client gets in, and they are given up as connections that never completed.
    game = Game(binary, demo)
    try:
        port = base_port(41)
        server, server_port = start_server(game, port, "+set", "sv_maxclients", "8", "+set", "sv_timeout", "20")
        with OneDatagramHolders(server_port) as holders:
            deadline = time.monotonic() + 20
            while holders.connected < 8 and time.monotonic() < deadline:
                time.sleep(0.1)
            check(holders.connected >= 8, "the holders were not answered (%d)" % holders.connected, server.output())
            held = slots_held(server)
            print("one-datagram holders: %d connections answered, %d slots held" % (holders.connected, held))
            player = start_player(game, port + 33, "real", server_port)
            states = seconds_to_states(player, 30)
            held_after = slots_held(server)
            # The last holders' connections may still be young; every one goes well before
            # sv_timeout, and nothing takes their slots again but the client's own.
            in_game = time.monotonic()
            left = held_after
            while left > 1 and time.monotonic() - in_game < 15:
                time.sleep(0.5)
                left = slots_held(server)
            print("one-datagram holders: the client was let in after %.1f s and in the game after %.1f s; "
                  "%d slots listed once it was in, its own among them, and %d %.1f s later" % (
                      let_in_after(states), states[8], held_after, left, time.monotonic() - in_game))
            check(left == 1, "%d slots still held (the player and the holders)" % left, server.output())
        check("Server is full" not in player.output(), "the client was refused", player.output())
        player.quit()
        server.quit()
    finally:
        game.close()


class ChallengeFlood(Flood):
    """getchallenge from `count` addresses 127.0.1.1 onwards (never 127.0.0.x, the client's), about
    `rate` datagrams a second in all, for at most `lifetime` seconds or until stopped."""

    def __init__(self, port, count=900, rate=15000, lifetime=90.0):
        super().__init__(port, lifetime, sockets=count, network=1)
        self.rate = rate
        self.sent = 0

    def flood(self, socks):
        request = MARKER + b"getchallenge"
        batch = max(1, self.rate // 100)  # one batch each 10 ms
        at = 0
        began = time.monotonic()
        while self.running():
            for _ in range(batch):
                try:
                    socks[at].sendto(request, self.server)
                except (BlockingIOError, ConnectionRefusedError):
                    pass
                at = (at + 1) % len(socks)
                self.sent += 1
            # Keeps to the rate: sleeps while ahead of it, never for long.
            ahead = self.sent / float(self.rate) - (time.monotonic() - began)
            if ahead > 0:
                self.stop.wait(min(ahead, 0.05))


def challenge_flood_from_many_addresses_lets_a_client_join(binary, demo):
    game = Game(binary, demo)
    try:
        port = base_port(43)
        server, server_port = start_server(game, port, "+set", "sv_maxclients", "8")
        # Started before the flood: what is measured is the join, not the program's start-up.
        player = start_player(game, port + 33, "real")
        with ChallengeFlood(server_port) as flood:
            deadline = time.monotonic() + 10
            while flood.sent < 15000 and time.monotonic() < deadline:
                time.sleep(0.1)
            player.type("connect 127.0.0.1:%d" % server_port)
            states = seconds_to_states(player, 40)
            joined = states[8]
            sent = flood.sent
        print("challenge flood: %d getchallenge sent from 900 addresses; the client was let in after %.1f s "
              "and in the game after %.1f s" % (sent, let_in_after(states), joined))
        check(joined < 20, "the client took %.1f s to get in" % joined, player.output())
        player.quit()
        server.quit()
    finally:
        game.close()


def player_reconnecting_after_a_map_change_is_back_at_once(binary, demo):
    # The player's program ends during a map change and a new one comes back on the same port:
    # the connection of the level before does not count as a connect "too soon".
    game = Game(binary, demo)
    try:
        port = base_port(47)
        server, server_port = start_server(game, port, "+set", "sv_maxclients", "4", "+set", "sv_timeout", "30",
                                           "+set", "sv_reconnectlimit", "30")
        player = start_player(game, port + 33, "returning", server_port)
        seconds_to_game(player, 60)
        server.type("map demo1")
        server.wait_for("Server: demo1", count=2, timeout=60)
        player.proc.send_signal(signal.SIGKILL)
        player.proc.wait()
        server.wait_for_level("demo1")
        again = start_player(game, port + 33, "returning", server_port)
        back = seconds_to_game(again, 25)
        print("reconnect after a map change: back in %.1f s" % back)
        check(back < 10, "the player took %.1f s to get back" % back, server.output())
        check("reconnect rejected" not in server.output(), "the reconnect was taken for one too soon",
              server.output())
        again.quit()
        server.quit()
    finally:
        game.close()


def one_slot_server_takes_a_new_player_after_the_first_left(binary, demo):
    game = Game(binary, demo)
    try:
        port = base_port(53)
        server, server_port = start_server(game, port)  # sv_maxclients at its default, one slot
        first = start_player(game, port + 33, "first", server_port)
        seconds_to_game(first, 60)
        first.quit()
        server.wait_for("first disconnected", timeout=30)
        # The left slot is kept for sv_zombietime (2 s) so that late packets are not taken for a
        # new client, and a connect in that time is refused with "Server is full." (and a refused
        # client stops trying): the second player comes once the slot is listed free.
        left = time.monotonic()
        wait_until(lambda: slots_held(server) == 0, 15, "the left slot freed", server.output)
        freed = time.monotonic() - left
        second = start_player(game, port + 44, "second", server_port)
        joined = seconds_to_game(second, 30)
        print("one-slot server: the left slot was free %.1f s after the first player left; the second "
              "player joined %.1f s after its start-up" % (freed, joined))
        check(joined < 12, "the second player took %.1f s" % joined, second.output())
        second.quit()
        server.quit()
    finally:
        game.close()


def zero_max_clients_is_raised_to_one_at_the_level_start(binary, demo):
    game = Game(binary, demo)
    try:
        port = base_port(59)
        server, server_port = start_server(game, port, "+set", "sv_maxclients", "4")
        server.type("sv_maxclients 0")
        server.type("map demo1")
        server.wait_for("Server: demo1", count=2, timeout=60)
        server.wait_for_level("demo1")
        info = ask_out_of_band(server_port, "getinfo x")
        check("\\sv_maxclients\\1" in info, "the level started with: %r" % info, server.output())
        player = start_player(game, port + 33, "only", server_port)
        seconds_to_game(player, 60)
        check("Server is full" not in player.output(), "the player was refused", player.output())
        player.quit()
        server.quit()
    finally:
        game.close()


def connect_peer(source, server_port, kport):
    """A peer that has its challenge and is ready to send its connect: (socket, connect datagram)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.settimeout(2.0)
    s.sendto(MARKER + b"getchallenge", ("127.0.0.1", server_port))
    challenge = s.recv(2048)[4:].decode("latin-1").split()[1]
    info = "\\name\\peer%d\\protocol\\1\\challenge\\%s\\kport\\%d" % (kport, challenge, kport)
    return s, MARKER + ('connect "%s"' % info).encode("latin-1")


def two_connects_at_once_each_take_a_free_slot(binary, demo):
    # Two slots and nobody in the game: two connects in the same moment, neither followed by a
    # message yet. The second takes the free slot; it does not take the first one's.
    game = Game(binary, demo)
    try:
        port = base_port(61)
        server, server_port = start_server(game, port, "+set", "sv_maxclients", "2", "+set", "developer", "1")
        peers = [connect_peer("127.0.0.%d" % (2 + i), server_port, 5100 + i) for i in range(2)]
        try:
            for s, connect in peers:
                s.sendto(connect, ("127.0.0.1", server_port))
            replies = [s.recv(2048)[4:].decode("latin-1") for s, _ in peers]
            check(replies == ["connectResponse"] * 2, "the connects were answered %r" % replies, server.output())
            held = slots_held(server)
        finally:
            for s, _ in peers:
                s.close()
        check(held == 2, "%d slots held after two connects to two free slots" % held, server.output())
        check("its slot given to a new one" not in server.output(), "a connection was given up while a slot was free",
              server.output())
        server.quit()
    finally:
        game.close()


RCON_PASSWORD = "4711"
RCON_LOCKED = "print\nToo many bad rconpasswords from your address: wait a few seconds.\n"


class RconGuessers(Flood):
    """Wrong remote-console passwords from `count` addresses 127.0.4.1 onwards, each address
    guessing twice a second, until stopped or `lifetime` is over."""

    def __init__(self, port, count=400, lifetime=60.0):
        super().__init__(port, lifetime, sockets=count, network=4)
        self.sent = 0

    def flood(self, socks):
        while self.running():
            for s in socks:
                try:
                    s.sendto(MARKER + b"rcon %04d status" % (self.sent % 10000), self.server)
                    while s.recv(65536):
                        pass
                except (BlockingIOError, ConnectionRefusedError):
                    pass
                self.sent += 1
            self.stop.wait(0.5)


def rcon_guessing_from_one_address_is_refused_unchecked(binary, demo):
    # Every four-digit password from one address at 5,000 a second, the right one among them
    # every 500 guesses: it is never run. While over its budget the address has the right
    # password refused too; the operator, elsewhere, is answered at once while 400 other
    # addresses guess.
    game = Game(binary, demo)
    try:
        port = base_port(67)
        server, server_port = start_server(game, port, "+set", "rconPassword", RCON_PASSWORD)
        guesser = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        guesser.bind(("127.0.0.2", 0))
        guesser.setblocking(False)
        replies = []

        def drain():
            try:
                while True:
                    replies.append(guesser.recv(65536)[4:].decode("latin-1"))
            except BlockingIOError:
                pass
        try:
            began = time.monotonic()
            for n in range(10000):
                guess = RCON_PASSWORD if n % 500 == 499 else "%04d" % n
                guesser.sendto(MARKER + ("rcon %s echo found-%s" % (guess, guess)).encode(), ("127.0.0.1", server_port))
                if n % 50 == 49:
                    drain()
                    ahead = (n + 1) / 5000.0 - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)
            took = time.monotonic() - began
            drain()
            # The right password from the guessing address, four times a second until a refusal
            # is answered (refusals are answered about once a second).
            guesser.settimeout(0.25)
            refusal = ""
            deadline = time.monotonic() + 10
            while not refusal and time.monotonic() < deadline:
                guesser.sendto(MARKER + ("rcon %s echo found-late" % RCON_PASSWORD).encode(), ("127.0.0.1", server_port))
                try:
                    refusal = guesser.recv(65536)[4:].decode("latin-1")
                except socket.timeout:
                    pass
            replies.append(refusal)
        finally:
            guesser.close()
        found = [r for r in replies if "found-" in r]
        check(not found, "the guesses found the password: %r" % found[:3], server.output())
        check(refusal == RCON_LOCKED, "the right password over the budget was answered %r" % refusal, server.output())
        with RconGuessers(server_port) as others:
            while others.sent < 2000:
                time.sleep(0.1)
            asked = time.monotonic()
            answer = ask_out_of_band(server_port, "rcon %s echo operator-here" % RCON_PASSWORD, tries=1)
            answered = time.monotonic() - asked
        check("operator-here" in answer, "the operator was not answered: %r" % answer, server.output())
        print("rcon: 10,000 guesses from one address in %.1f s, %d answered, none run; the operator was answered "
              "in %.2f s while %d guesses came from 400 other addresses" % (took, len(replies), answered, others.sent))
        server.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (one_datagram_per_connection_holds_no_slot,
                                 challenge_flood_from_many_addresses_lets_a_client_join,
                                 player_reconnecting_after_a_map_change_is_back_at_once,
                                 one_slot_server_takes_a_new_player_after_the_first_left,
                                 zero_max_clients_is_raised_to_one_at_the_level_start,
                                 two_connects_at_once_each_take_a_free_slot,
                                 rcon_guessing_from_one_address_is_refused_unchecked)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
