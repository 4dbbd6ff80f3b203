#!/usr/bin/env python3
"""Whole-program tests of demos and the server browser on the real oxil2 with the demo data.

Demos: a listen server on demo1 records about ten seconds of play; the file ends in (-1, -1);
"timedemo 1" plays it back in (game time / 50) frames and prints its result line; the snapshot
log of the playback equals the recording's from its first complete snapshot; damaged copies end
playback without a fault.

Browser: a fake master on 127.0.0.1:27950 lists a real dedicated server, "ping" reaches it, and a
fake update server on 127.0.0.1:27951 answers the message-of-the-day request.

Usage: demo_browser_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import re
import shutil
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, in_game, run_case, offline_again, opened_port  # noqa: E402
from first_minutes_e2e import shoot, wait_for_main_menu  # noqa: E402
from gameui_e2e import check_main_menu, main_menu_shown  # noqa: E402

SNAPSHOT_LINE = re.compile(r"^cg snapshot (\d+) time (\d+) entities (\d+) checksum ([0-9a-f]+)$")
RESULT_LINE = re.compile(r"(\d+) frames, (\d+\.\d) seconds: (\d+\.\d) fps")


def snapshot_lines(text):
    return [line for line in text.splitlines() if SNAPSHOT_LINE.match(line)]


def demo_records(path):
    """The (sequence, length) pairs of a demo file, and whether it ends in (-1, -1) exactly."""
    with open(path, "rb") as f:
        data = f.read()
    records, at = [], 0
    while at + 8 <= len(data):
        seq, length = struct.unpack_from("<ii", data, at)
        at += 8
        if seq == -1 and length == -1:
            return records, at == len(data), data
        records.append((seq, length))
        at += length
    return records, False, data


def play_for(run, ms):
    """Waits until the game has gone ms milliseconds on from the newest snapshot the client-game
    module has logged (cg_logsnapshots)."""
    def newest():
        lines = snapshot_lines(run.output())
        return lines and int(SNAPSHOT_LINE.match(lines[-1]).group(2))
    start = run.wait_until(newest, 30, "a logged snapshot")
    run.wait_until(lambda: newest() >= start + ms, 30 + ms / 1000, "%d ms of game time" % ms)


def recording_game(game):
    """A listen server on demo1 that lets its client record, the client in the game and logging
    the snapshots it gets."""
    run = Running(game.start(["+set", "net_noudp", "1", "+set", "g_syncronousClients", "1",
                              "+set", "cg_logsnapshots", "1", "+map", "demo1"]))
    in_game(run)
    return run


def record_for(run, name, ms):
    """Records demos/<name>.dm3 for ms milliseconds of game time."""
    run.type("record " + name)
    run.wait_for("recording to demos/%s.dm3." % name, timeout=30)
    play_for(run, ms)
    run.type("stoprecord")
    run.wait_for("Stopped demo.", timeout=30)


def demo_records_and_plays_back(binary, demo):
    game = Game(binary, demo)
    try:
        run = recording_game(game)
        play_for(run, 1000)
        run.type("record")
        run.wait_for("recording to demos/demo0000.dm3.", timeout=30)
        play_for(run, 3000)
        run.type("+forward")
        play_for(run, 1000)
        run.type("-forward")
        play_for(run, 6000)
        run.type("stoprecord")
        run.wait_for("Stopped demo.", timeout=30)
        run.type("record")
        run.wait_for("recording to demos/demo0001.dm3.", timeout=30)
        run.type("stoprecord")
        run.wait_for("Stopped demo.", count=2, timeout=30)
        recorded = run.quit()

        check('Unknown command "+forward"' not in recorded, "no +forward", recorded)
        demos = os.path.join(game.game, "demos")
        records, ended, data = demo_records(os.path.join(demos, "demo0000.dm3"))
        check(ended, "demo0000 does not end in (-1, -1)", recorded)
        check(len(records) > 100, "only %d records" % len(records), recorded)
        check(os.path.exists(os.path.join(demos, "demo0001.dm3")), "no demo0001", recorded)

        # Damaged copies: cut in the middle of a record, and a length of -2 in place of the end.
        with open(os.path.join(demos, "cut.dm3"), "wb") as f:
            f.write(data[:len(data) - 8 - records[-1][1] // 2])
        with open(os.path.join(demos, "minus2.dm3"), "wb") as f:
            f.write(data[:-8] + struct.pack("<ii", records[-1][0] + 1, -2))

        run = Running(game.start(["+set", "net_noudp", "1", "+set", "cg_logsnapshots", "1",
                                  "+set", "timedemo", "1"]))
        run.wait_for("----- Client Initialization Complete -----", timeout=60)
        run.type("demo demo0000")
        run.wait_for(" fps", timeout=120)
        played = run.output()
        run.type("demo cut")
        run.wait_for("Demo file was truncated.", timeout=120)
        run.type("demo minus2")
        run.wait_for("Demo file was truncated.", count=2, timeout=120)
        offline_again(run)
        out = run.quit()
        check("ERROR" not in out, "playback raised an error", out)

        result = RESULT_LINE.search(played)
        check(result, "no timedemo result line", played)
        frames = int(result.group(1))
        playback = snapshot_lines(played)
        check(len(playback) > 100, "only %d snapshots played" % len(playback), played)
        times = [int(SNAPSHOT_LINE.match(line).group(2)) for line in playback]
        game_time = times[-1] - times[0]
        check(abs(frames - game_time / 50) <= 2, "%d frames for %d ms of game time" % (frames, game_time), played)

        # From its first complete snapshot, the recording saw what the playback sees.
        recording = snapshot_lines(recorded)
        check(playback[0] in recording, "the first played snapshot was never seen live: " + playback[0], recorded)
        first = recording.index(playback[0])
        check(recording[first:first + len(playback)] == playback, "the snapshot logs differ", played)
        print("%d records, %d snapshots played alike, %d frames for %d ms of game time: %s"
              % (len(records), len(playback), frames, game_time, result.group(0)))
        # A copy of the recording for other uses (the fuzz target's seed, the benchmarks).
        if os.environ.get("OXIL_KEEP_DEMO"):
            shutil.copy(os.path.join(demos, "demo0000.dm3"), os.environ["OXIL_KEEP_DEMO"])
    finally:
        game.close()


def a_demo_played_to_its_end_shows_the_main_menu(binary, demo):
    # A short recording played back at its own pace: at its end the connection closes as at any
    # disconnect, and the player is back at the main menu, not before a black screen.
    game = Game(binary, demo)
    try:
        run = recording_game(game)
        record_for(run, "short", 1500)
        # Played from the game, then again from the main menu its end brought up: the second
        # playback takes the screen from the menu.
        for which in ("first", "second"):
            started = len(run.lines_after(0))
            run.type("demo short")

            def reports():
                return [line.strip() for line in run.lines_after(started) if line.startswith("state: ")]
            run.wait_until(lambda: "state: 8" in reports(), 60, "the %s playback" % which, poke="clientinfo")
            if which == "second":
                shot = shoot(run, game, "playing")
                world = sum(1 for y in range(60, 420, 8) for x in range(0, 640, 8) if max(shot.pixel(x, y)) > 12)
                check(not main_menu_shown(shot) and world > 2000,
                      "the demo does not take the screen from the main menu", run.output())
            run.wait_until(lambda: reports()[-1] == "state: 1", 60, "the end of the %s playback" % which,
                           poke="clientinfo")
            shot = wait_for_main_menu(run, game, timeout=20, name="ended")
            check_main_menu(shot, run.output(), "the main menu after the %s playback's end" % which)
        run.quit()
    finally:
        game.close()


class FakeUdp:
    """A UDP socket on a fixed loopback port that answers what it receives through a handler."""

    def __init__(self, port, handler):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.2)
        self.handler = handler
        self.received = []
        self.stop = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stop:
            try:
                data, sender = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            self.received.append(data)
            for reply in self.handler(data):
                self.sock.sendto(reply, sender)

    def close(self):
        self.stop = True
        self.thread.join(timeout=5)
        self.sock.close()


def browser_finds_a_dedicated_server(binary, demo):
    game = Game(binary, demo)
    master = update = None
    try:
        base = 30000 + os.getpid() % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "net_port", str(base),
                                     "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        port = int(opened_port(server.output()))

        def list_servers(data):
            if b"getservers" not in data:
                return []
            records = b"\\" + bytes([127, 0, 0, 1]) + struct.pack(">H", port)
            records += b"\\" + bytes([10, 1, 2, 3]) + struct.pack(">H", 27960)
            return [b"\xff\xff\xff\xffgetserversResponse" + records + b"\\EOT"]

        def motd(data):
            match = re.search(rb"\\challenge\\(\d+)", data)
            if not data.startswith(b"\xff\xff\xff\xffgetmotd") or not match:
                return []
            challenge = match.group(1)
            return [b"\xff\xff\xff\xffmotd \"\\challenge\\" + challenge + b"9\\motd\\stale\"",
                    b"\xff\xff\xff\xffmotd \"\\challenge\\" + challenge + b"\\motd\\hello\""]

        master = FakeUdp(27950, list_servers)
        update = FakeUdp(27951, motd)
        client = Running(game.start(["+set", "net_port", str(base + 11), "+set", "sv_master1", "127.0.0.1",
                                     "+set", "cl_motdServer", "127.0.0.1"]))
        client.wait_for("----- Client Initialization Complete -----", timeout=60)
        client.type("globalservers 0 1")
        client.wait_for("2 servers parsed", timeout=30)
        check(any(b"getservers 1" in d for d in master.received), "the master was not asked", client.output())
        client.type("ping 127.0.0.1:%d" % port)
        client.wait_for("ping time ", timeout=30)
        check(re.search(r"ping time \d+ms from 127\.0\.0\.1:%d" % port, client.output()), "no ping line",
              client.output())
        client.type("connect 127.0.0.1:%d" % port)
        in_game(client)
        client.wait_for("hello", timeout=30, poke="cl_updateInfoString")
        out = client.output()
        check("stale" not in out, "a stale message of the day was taken", out)
        client.type("disconnect")
        offline_again(client)
        client.quit()
        server.quit()
    finally:
        for fake in (master, update):
            if fake:
                fake.close()
        game.close()


CASES = {f.__name__: f for f in (demo_records_and_plays_back, a_demo_played_to_its_end_shows_the_main_menu,
                                 browser_finds_a_dedicated_server)}


def main():
    return run_case(CASES, sys.argv[1:4])


if __name__ == "__main__":
    sys.exit(main())
