#!/usr/bin/env python3
"""Whole-program tests of keys and input: bindings written by writeconfig and read back by a
second run, and a held "+forward" that moves a player on a dedicated server as another client
sees it. Uses the harness of client_e2e.py.

Usage: keys_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, in_game, run_case, opened_port  # noqa: E402

BINDINGS = [
    "bind 0x1b togglemenu",
    "bind SEMICOLON +forward",
    "bind F1 say two  words",
    "bind MOUSE1 +attackright",
    "bind SPACE +moveup",
    "altbind MOUSE1 +attackleft",
    "altbind SPACE +movedown",
    "ctrlbind 0x22 +use",
    "ctrlbind F1 \"echo ctrl F1\"",
]

# What the file holds after "unbindall" and the lines above: key by key, normal, alt and ctrl.
EXPECTED_LINES = [
    "unbindall",
    'bind ESCAPE "togglemenu"',
    'bind SPACE "+moveup"',
    'altbind SPACE "+movedown"',
    'ctrlbind 0x22 "+use"',
    'bind SEMICOLON "+forward"',
    'bind F1 "say two words"',
    'ctrlbind F1 "echo ctrl F1"',
    'bind MOUSE1 "+attackright"',
    'altbind MOUSE1 "+attackleft"',
]


def lists(run, mark):
    """The output of the three list commands, between two echoed marks. Typed lines come back at
    once with a ']' in front, before they run; the quotes keep a typed mark from reading as the
    mark echo prints when the line has run."""
    run.type('echo "<<" %s begin ">>"' % mark)
    run.type("bindlist")
    run.type("altbindlist")
    run.type("ctrlbindlist")
    run.type('echo "<<" %s end ">>"' % mark)
    run.wait_for("<< %s end >>" % mark, timeout=30)
    out = run.output()
    begin = out.rindex("<< %s begin >>" % mark)
    end = out.rindex("<< %s end >>" % mark)
    lines = [line.strip() for line in out[begin:end].splitlines()[1:]]
    return "".join(line + "\n" for line in lines if line and not line.startswith("]"))


def find_file(base, name):
    for root, _, files in os.walk(base):
        if name in files:
            return os.path.join(root, name)
    return None


def bindings_survive_writeconfig(binary, demo):
    game = Game(binary, demo)
    try:
        one = Running(game.start(["+set", "net_noudp", "1"]))
        one.type("unbindall")
        for line in BINDINGS:
            one.type(line)
        one.type("writeconfig keys.cfg")
        first = lists(one, "first")
        one.quit()
        path = find_file(game.base, "keys.cfg")
        check(path is not None, "writeconfig wrote no keys.cfg", first)
        with open(path) as f:
            text = f.read()
        written = [line for line in text.splitlines() if re.match(r"^(unbindall|bind |altbind |ctrlbind )", line)]
        check(written == EXPECTED_LINES, "the file's binding lines:\n" + "\n".join(written), text)
        for line in ('ESCAPE "togglemenu"', 'SEMICOLON "+forward"', 'F1 "say two words"', 'MOUSE1 "+attackleft"',
                     '0x22 "+use"'):
            check(line in first, "missing from the lists: " + line, first)

        two = Running(game.start(["+set", "net_noudp", "1"]))
        two.type("unbindall")
        for line in ("unaltbind MOUSE1", "unaltbind SPACE", "unctrlbind 0x22", "unctrlbind F1"):
            two.type(line)
        cleared = lists(two, "cleared")
        check(cleared == "", "the layers were not cleared", cleared)
        two.type("exec keys.cfg")
        second = lists(two, "second")
        two.quit()
        check(second == first, "the second run lists differently:\n" + second, first)
    finally:
        game.close()


def entity_origin(out, number):
    """The last origin the cg_entities listing gave for an entity, as (x, y), or None."""
    found = re.findall(r"entity %d model '' origin (-?\d+) (-?\d+)" % number, out)
    return tuple(map(int, found[-1])) if found else None


def forward_moves_a_player_over_the_network(binary, demo):
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 7919) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for("Server: demo1", timeout=60)
        address = "127.0.0.1:%s" % opened_port(server.output())
        time.sleep(1)
        one = Running(game.start(["+set", "net_port", str(base + 11), "+set", "name", "one", "+connect", address]))
        in_game(one)
        two = Running(game.start(["+set", "net_port", str(base + 22), "+set", "name", "two", "+connect", address]))
        in_game(two)
        two.wait_for("entity 0 model '' origin 128 256", timeout=30, poke="cg_entities")
        start = entity_origin(two.output(), 0)
        # Typed at the console, the button is held without a key until typed up.
        one.type("+forward")
        deadline = time.time() + 30
        moved = start
        while time.time() < deadline and moved == start:
            time.sleep(0.5)
            two.type("cg_entities")
            time.sleep(0.5)
            moved = entity_origin(two.output(), 0)
        one.type("-forward")
        check(moved != start, "the second client never saw the first one move from %s" % (start,),
              two.output() + "\n----- the first client -----\n" + one.output()[-4000:] + "\n----- the server -----\n" + server.output()[-3000:])
        # Once let go the player stops: two listings a second apart come to agree (a loaded
        # machine may show the last of the walk first).
        deadline = time.time() + 30
        previous, stopped = None, False
        while time.time() < deadline and not stopped:
            time.sleep(1)
            listings = two.output().count("entity 0 model ''")
            two.wait_for("entity 0 model ''", count=listings + 1, timeout=30, poke="cg_entities")
            now = entity_origin(two.output(), 0)
            stopped = now == previous
            previous = now
        check(stopped, "the player kept moving after -forward", two.output())
        one.quit()
        two.quit()
        server.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (bindings_survive_writeconfig, forward_moves_a_player_over_the_network)}


def main():
    return run_case(CASES, sys.argv[1:4])


if __name__ == "__main__":
    sys.exit(main())
