#!/usr/bin/env python3
"""Whole-program cases of wild input values on the demo data. Replayed from a journal (the journal
and the replay of gameui_e2e.py): mouse motion near the int range's ends moves the menu cursor to
the screen's edge it points at, and wild mouse and joystick values in play leave a view that still
turns as the mouse moves. From a demo (the recording of demo_browser_e2e.py): message sequences
that cross from INT_MAX to INT_MIN play every snapshot the client-game module is given. The
program runs through them without a sanitizer report.

Usage: hostile_input_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, offline_again, run_case  # noqa: E402
from demo_browser_e2e import demo_records, record_for, recording_game  # noqa: E402
from gameui_e2e import BUTTONS, IN_GAME, K_MOUSE1, Journal, replay  # noqa: E402

INT_MAX = 2 ** 31 - 1
INT_MIN = -2 ** 31
# The module's line for each snapshot it takes (cg_logsnapshots), its number anywhere in the int range.
SNAPSHOT_LINE = re.compile(r"^cg snapshot (-?\d+) time (\d+) entities (\d+) checksum ([0-9a-f]+)$")


def check_no_report(run):
    check("runtime error" not in run.output and "Sanitizer" not in run.output, "a sanitizer report",
          run.output[-6000:])


def wild_motion_moves_the_menu_cursor_to_the_edge_it_points_at(binary, demo):
    # From (300, 300) on the main menu a motion of (INT_MAX, INT_MIN) takes the cursor to the top
    # right corner, and from there (-320, 376) onto the Quit button, whose click ends the program
    # before the line queued after it. A cursor whose sum wrapped round would stand at the left
    # edge and the click would miss.
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.mouse_to(15000, 300, 300)
        journal.motion(15100, INT_MAX, INT_MIN)
        quit_x, quit_y = BUTTONS["quit"]
        journal.motion(15200, quit_x - 640, quit_y)
        journal.key(15300, K_MOUSE1, True)
        journal.key(15350, K_MOUSE1, False)
        journal.console(16500, "echo the click missed Quit")
        run = replay(game, journal, 18000)
        check_no_report(run)
        check(run.status == 0, "exit status %d" % run.status, run.output[-6000:])
        check("the click missed Quit" not in run.output, "the click did not quit", run.output[-6000:])
    finally:
        game.close()


def changed_pixels(a, b):
    return sum(1 for x in range(0, 640, 4) for y in range(0, 480, 4) if a.pixel(x, y) != b.pixel(x, y))


def wild_mouse_and_stick_values_leave_a_view_that_turns(binary, demo):
    # In play, two mouse reports of INT_MAX in one frame and two more in the next (averaged by
    # m_filter), and a stick held at INT_MAX on its side, forward and turn axes for a few frames,
    # with movement scales that take the products past the int range. Afterwards a motion of
    # 180 counts (90 degrees at sensitivity 1 and m_yaw 0.5) still turns the view: an angle left at
    # a billion degrees would hold it still, as a float there steps by 64 degrees.
    game = Game(binary, demo)
    try:
        journal = Journal()
        t = IN_GAME
        for axis in (0, 1, 2):
            journal.joystick(t, axis, INT_MAX)
        for axis in (0, 1, 2):
            journal.joystick(t + 60, axis, 0)
        for dt in (100, 106):
            journal.motion(t + dt, INT_MAX, 0)
            journal.motion(t + dt, INT_MAX, 0)
        journal.screenshot(t + 600, "wild")
        journal.motion(t + 700, 180, 0)
        journal.screenshot(t + 1000, "turned")
        run = replay(game, journal, t + 1400,
                     ["+set", "ui_minicon", "0", "+set", "sensitivity", "1", "+set", "m_yaw", "0.5",
                      "+set", "m_filter", "1", "+set", "m_side", "1000", "+set", "m_forward", "1000",
                      "+devmap", "demo1"])
        check_no_report(run)
        check(run.status == 0, "exit status %d" % run.status, run.output[-6000:])
        changed = changed_pixels(run.shot("wild"), run.shot("turned"))
        check(changed > 2000, "the view did not turn after the wild values (%d pixels changed)" % changed,
              run.output[-6000:])
    finally:
        game.close()


def wrapped(n):
    """n as a 32-bit int, stepped round the range."""
    return (n + 2 ** 31) % 2 ** 32 - 2 ** 31


def a_demo_whose_sequences_cross_int_max_plays_every_snapshot(binary, demo):
    # A recording whose record sequences are moved on so that its middle record is INT_MAX plays
    # as the recording itself does: the module logs the same snapshots (times, entities and
    # checksums), numbered on from INT_MAX through INT_MIN.
    game = Game(binary, demo)
    try:
        run = recording_game(game)
        record_for(run, "plain", 2000)
        run.quit()
        demos = os.path.join(game.game, "demos")
        records, ended, data = demo_records(os.path.join(demos, "plain.dm3"))
        check(ended and len(records) > 20, "a short recording (%d records)" % len(records), "")
        shift = INT_MAX - records[len(records) // 2][0]
        moved, at = bytearray(), 0
        for seq, length in records:
            moved += struct.pack("<ii", wrapped(seq + shift), length) + data[at + 8:at + 8 + length]
            at += 8 + length
        with open(os.path.join(demos, "wrap.dm3"), "wb") as f:
            f.write(moved + data[at:])

        run = Running(game.start(["+set", "net_noudp", "1", "+set", "cg_logsnapshots", "1",
                                  "+set", "timedemo", "1"]))
        run.wait_for("----- Client Initialization Complete -----", timeout=60)
        played = {}
        for name in ("plain", "wrap"):
            start = len(run.lines_after(0))
            run.type("demo " + name)
            run.wait_for(" fps", count=len(played) + 1, timeout=120)
            played[name] = [m.groups() for m in map(SNAPSHOT_LINE.match, run.lines_after(start)) if m]
        offline_again(run)
        out = run.quit()
        check("runtime error" not in out and "ERROR" not in out, "playback raised an error", out[-6000:])
        numbers = [int(n) for n, *_ in played["wrap"]]
        check(len(played["plain"]) > 20, "only %d snapshots of the plain recording" % len(played["plain"]), out)
        check([rest for _, *rest in played["wrap"]] == [rest for _, *rest in played["plain"]],
              "the moved recording played other snapshots: %s" % numbers, out[-6000:])
        check(numbers == [wrapped(int(n) + shift) for n, *_ in played["plain"]],
              "the snapshots are not numbered on across the wrap: %s" % numbers, out[-6000:])
        check(INT_MAX in numbers and INT_MIN in numbers, "the moved recording does not cross the wrap", out)
    finally:
        game.close()


CASES = {f.__name__: f for f in (wild_motion_moves_the_menu_cursor_to_the_edge_it_points_at,
                                 wild_mouse_and_stick_values_leave_a_view_that_turns,
                                 a_demo_whose_sequences_cross_int_max_plays_every_snapshot)}


if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
