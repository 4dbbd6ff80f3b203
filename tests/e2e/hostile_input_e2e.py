#!/usr/bin/env python3
"""Whole-program cases of wild input values on the demo data. Replayed from a journal (the journal
and the replay of gameui_e2e.py): mouse motion near the int range's ends moves the menu cursor to
the screen's edge it points at, and wild mouse and joystick values in play leave a view that still
turns as the mouse moves. The program runs through them without a sanitizer report.

Usage: hostile_input_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, check, run_case  # noqa: E402
from gameui_e2e import BUTTONS, IN_GAME, K_MOUSE1, Journal, replay  # noqa: E402

INT_MAX = 2 ** 31 - 1
INT_MIN = -2 ** 31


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


CASES = {f.__name__: f for f in (wild_motion_moves_the_menu_cursor_to_the_edge_it_points_at,
                                 wild_mouse_and_stick_values_leave_a_view_that_turns)}


if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
