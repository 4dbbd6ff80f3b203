#!/usr/bin/env python3
"""Whole-program cases of chat on screen: a dedicated server and two clients on the demo data,
started with the demo's own configuration. What one player says is drawn on the other's screen
during play, in the strip of recent console lines at the top right, and the HUD stays clear of it.

Usage: chat_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, end_all, in_game, opened_port, run_case  # noqa: E402
from first_minutes_e2e import dedicated, free_port_base, shoot  # noqa: E402
from gameui_e2e import HEALTH_BAR, near  # noqa: E402

# The strip of recent lines: 500 by 100 at the top right of the 640 by 480 screen.
STRIP_X, STRIP_BOTTOM = 640 - 500, 100
# The health HUD's bar (demo/ui/hud.urc): from (8, 8), 124 wide and 14 high.
BAR_X, BAR_Y, BAR_WIDTH = 8, 15, 124
# A chat line of equals signs draws two long runs of text pixels, one above the other with a row
# between them, which no other console line of a game start draws (a line of dashes is one run):
# the pair shows where the line is.
MESSAGE = "=" * 40
LONG_RUN = 150


def text_pixel(colour):
    return min(colour) >= 200


def longest_run(shot, y):
    """The longest run of text pixels along row y of the strip, gaps of up to 2 pixels bridged."""
    best, run, gap = 0, 0, 0
    for x in range(STRIP_X, shot.width):
        if text_pixel(shot.pixel(x, y)):
            run, gap = run + gap + 1, 0
        elif run:
            gap += 1
            if gap > 2:
                best, run, gap = max(best, run), 0, 0
    return max(best, run)


def double_rules(shot):
    """The rows of the strip where a line of equals signs is drawn: a long run with another one
    2 to 5 rows below it and a row without one between them."""
    long_rows = {y for y in range(STRIP_BOTTOM) if longest_run(shot, y) >= LONG_RUN}
    return sorted(y for y in long_rows
                  if any(y + d in long_rows and any(y + k not in long_rows for k in range(1, d)) for d in range(2, 6)))


def said_text_is_drawn_on_the_other_players_screen(binary, demo):
    game = Game(binary, demo)
    try:
        port = free_port_base() + 300
        host = dedicated(game, port)
        host.wait_for("Opening IP socket: localhost:", timeout=30)
        address = "127.0.0.1:%s" % opened_port(host.output())
        alice = Running(game.start(["+set", "net_port", str(port + 11), "+set", "name", "alice", "+connect", address]))
        in_game(alice)
        bob = Running(game.start(["+set", "net_port", str(port + 21), "+set", "name", "bob", "+connect", address]))
        in_game(bob)
        before = shoot(bob, game, "before")
        check(not double_rules(before), "a line of equals signs before the chat: rows %s" % double_rules(before),
              bob.output())

        # The strip slides in over the frames after the line is printed, and a shot reads the
        # frame drawn before its command ran: alice says the line again until bob's shot shows it
        # (each time is a line more, so the strip stays in while the shots are taken).
        for said in range(1, 6):
            alice.type("say " + MESSAGE)
            bob.wait_for("alice: " + MESSAGE, count=said, timeout=20)
            after = shoot(bob, game, "chat%d" % said)
            if double_rules(after):
                break
        check(double_rules(after), "the chat line is not drawn at the top right", bob.output())
        # The HUD's health bar is whole beside the strip.
        green = sum(1 for x in range(BAR_X + 2, BAR_X + BAR_WIDTH - 2) if near(after.pixel(x, BAR_Y), HEALTH_BAR, 40))
        check(green == BAR_WIDTH - 4, "the health bar is covered (%d of %d pixels)" % (green, BAR_WIDTH - 4),
              bob.output())
        bob.quit()
        alice.quit()
        host.quit()
    finally:
        end_all()
        game.close()


CASES = {f.__name__: f for f in (said_text_is_drawn_on_the_other_players_screen,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
