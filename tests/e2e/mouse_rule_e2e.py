#!/usr/bin/env python3
"""Whole-program cases of the mouse, the windows and the menus as a player drives them on a real
X server: after a pick in a file picker, and after closing one with its close box, the mouse
turns the view again; a notepad and a dialog opened from the terminal console in play show the
cursor and the view stays still while the pointer moves; a menu forced while another slides in
leaves one menu on the screen; the main menu works with Tab and Enter alone; a click whose press
and release come between two frames presses a button; a pointer that jumps (a tablet, a remote
desktop) presses the button it lands on; the button with the focus and the one under the
pointer show it; the Disconnected dialog closes with Enter and with Escape. Each case starts its own Xvfb and drives
it with the XTest extension through ctypes (the helpers of first_minutes_e2e.py); without Xvfb
it is skipped (exit 77).

Usage: mouse_rule_e2e.py <oxil2> <demo game dir> <case>
"""
import ctypes
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Running, check, in_game, opened_port, run_case  # noqa: E402
from first_minutes_e2e import (SKIPPED, WINDOW_TITLE, check_reason_dialog, free_port_base, shoot,  # noqa: E402
                               start_on_display, wait_for_main_menu, white_pixels, with_x_server)
from gameui_e2e import MAIN_MENU_GROUND, near  # noqa: E402

# The demo's configuration shows the newest console lines at the top right, sliding in and fading
# out on a clock of their own: a picture compared before and after a move would see them come and
# go (50k pixels). The cases measure the view and the menus with that strip off.
QUIET = ["+set", "net_noudp", "1", "+set", "ui_minicon", "0"]

# The file picker's window on the 640 by 480 screen: at (100, 50), 400 wide; its close box at the
# right end of the title bar, its rows 12 pixels apart from 92.
PICKER_CLOSE = (490, 58)
PICKER_FIRST_ROW = (130, 92)
PICKER_SECOND_ROW = (130, 104)
# The main menu's Quit and Options buttons, and the options menu's Back button: their centres.
QUIT_BUTTON = (320, 376)
OPTIONS_BUTTON = (320, 216)
OPTIONS_BACK = (320, 356)
# The main menu's column of buttons: New game, Options, Load, Save, Controls and Quit, 160 by 32
# from (240, 160), one every 40 pixels.
MENU_BUTTON_LEFT = 240
MENU_BUTTON_TOPS = {"newgame": 160, "options": 200, "load": 240, "save": 280, "controls": 320, "quit": 360}


class Input:
    """Pointer buttons, keys and moves of the game's cursor through XTest. The game's cursor
    follows the pointer's motion, clamped to its screen: a long move to the top left puts it at
    (0, 0), from where a move of (x, y) puts it at (x, y)."""

    def __init__(self, server):
        self.server = server
        self.x11, self.xtst, self.connection = server.x11, server.xtst, server.connection
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def flush(self):
        self.x11.XFlush(self.connection)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.connection, 1, 1 if down else 0, 0)
        self.flush()

    def click(self, hold=0.05):
        self.button(True)
        time.sleep(hold)
        self.button(False)

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.connection, self.x11.XStringToKeysym(name.encode()))

    def key(self, name, hold=0.05, shift=False):
        code, shift_code = self.keycode(name), self.keycode("Shift_L")
        if shift:
            self.xtst.XTestFakeKeyEvent(self.connection, shift_code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.connection, code, 1, 0)
        self.flush()
        time.sleep(hold)
        self.xtst.XTestFakeKeyEvent(self.connection, code, 0, 0)
        if shift:
            self.xtst.XTestFakeKeyEvent(self.connection, shift_code, 0, 0)
        self.flush()
        time.sleep(0.2)

    def move(self, dx, dy, steps=1):
        for _ in range(steps):
            self.server.move_pointer(dx // steps, dy // steps)
            time.sleep(0.05)

    def cursor_to(self, x, y):
        for _ in range(8):
            self.server.move_pointer(-400, -400)
            time.sleep(0.05)
        time.sleep(0.2)
        self.move(x, y, steps=4)
        time.sleep(0.3)


def changed_pixels(a, b):
    return sum(1 for y in range(0, a.height, 2) for x in range(0, a.width, 2) if a.pixel(x, y) != b.pixel(x, y)) * 4


def settled(run, game, label, limit=20000, timeout=60):
    """Two shots in a row that differ by fewer than limit pixels (the level has come up, a window
    has been drawn, a slide is over): the pixels changed between them and the second."""
    deadline = time.time() + timeout
    last = shoot(run, game, label + "-0")
    while True:
        shot = shoot(run, game, label + "-1")
        changed = changed_pixels(last, shot)
        if changed < limit or time.time() > deadline:
            return changed, shot
        last = shot


def view_turns(run, game, pointer, label):
    """Pixels changed by a pointer move of 200 pixels, and by standing still as long."""
    still_changed, still = settled(run, game, label)
    pointer.move(200, 0, steps=4)
    time.sleep(0.5)
    moved = shoot(run, game, label + "-2")
    return changed_pixels(still, moved), still_changed


def check_view_turns(run, game, pointer, label):
    moved, still = view_turns(run, game, pointer, label)
    check(moved > 40000 and moved > 5 * still,
          "%s: a mouse move does not turn the view (%d pixels changed, %d standing still)" % (label, moved, still),
          run.output()[-4000:])


def check_view_stays(run, game, pointer, label):
    moved, still = view_turns(run, game, pointer, label)
    check(moved < 15000, "%s: the view turned behind the window (%d pixels changed, %d standing still)" %
          (label, moved, still), run.output()[-4000:])


def button_changed(a, b, name, right=160):
    """Pixels that differ between two shots over a main-menu button, up to right pixels from its
    left edge."""
    top = MENU_BUTTON_TOPS[name]
    return sum(1 for y in range(top, top + 32) for x in range(MENU_BUTTON_LEFT, MENU_BUTTON_LEFT + right)
               if a.pixel(x, y) != b.pixel(x, y))


def check_quits(run, what):
    """The program ends on its own, with status 0."""
    try:
        run.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not quit\n%s" % (what, run.output()[-4000:]))
    check(run.proc.returncode == 0, "exit status %d" % run.proc.returncode, run.output()[-4000:])


def typed(run, line, mark):
    """Types the line and waits until a mark echoed after it has run."""
    run.type(line)
    run.type("echo %s" % mark)
    run.wait_for(mark, timeout=30)
    time.sleep(0.3)


def in_play(game, server, start="+map"):
    run = start_on_display(game, server, QUIET + [start, "demo1"])
    server.window_named(WINDOW_TITLE)
    in_game(run)
    pointer = Input(server)
    # The level has come up; the first view turn shows the mouse is the game's.
    check_view_turns(run, game, pointer, "start")
    return run, pointer


@with_x_server
def a_pick_and_the_close_box_give_the_view_back(game, server):
    # The model picker's pick stands the model in the level only in a game with cheats.
    run, pointer = in_play(game, server, start="+devmap")
    # The model picker: into the first folder, then the first model below "..": it stands the
    # model in the level and closes.
    typed(run, "viewspawnlist", "picker-open")
    for row in (PICKER_FIRST_ROW, PICKER_SECOND_ROW):
        pointer.cursor_to(*row)
        pointer.click()
        time.sleep(0.05)
        pointer.click()
        time.sleep(0.6)
    run.wait_for("Spawned models/", timeout=30)
    check_view_turns(run, game, pointer, "after-pick")
    # The sound picker, closed with its close box.
    typed(run, "soundpicker", "sounds-open")
    pointer.cursor_to(*PICKER_CLOSE)
    pointer.click()
    time.sleep(0.6)
    check_view_turns(run, game, pointer, "after-close")
    run.quit()


@with_x_server
def a_notepad_and_a_dialog_from_the_terminal_keep_the_cursor(game, server):
    run, pointer = in_play(game, server)
    for line, mark in (("notepad", "notepad-open"), ('dialog "Sure?" "" "echo yes" 200 100', "dialog-open")):
        typed(run, line, mark)
        before = shoot(run, game, mark + "-before")
        check_view_stays(run, game, pointer, mark)
        # The cursor is the white arrow: it moved with the pointer.
        after = shoot(run, game, mark + "-after")
        check(len(white_pixels(before) ^ white_pixels(after)) >= 30, "%s: no cursor moved with the pointer" % mark,
              run.output()[-4000:])
    run.quit()


@with_x_server
def a_menu_forced_during_a_slide_leaves_one_menu(game, server):
    run = start_on_display(game, server, QUIET)
    server.window_named(WINDOW_TITLE)
    wait_for_main_menu(run, game)
    # Typed together: the options menu waits for the main menu's slide when the switch comes.
    run.type("pushmenu options\nforcemenu controls\necho switched")
    run.wait_for("switched", timeout=30)
    _, both = settled(run, game, "both", limit=100)
    # The same switch with no slide under way: the picture of the controls menu alone.
    typed(run, "forcemenu demomain", "main-again")
    settled(run, game, "main-again", limit=100)
    typed(run, "forcemenu controls", "controls-alone")
    _, alone = settled(run, game, "alone", limit=100)
    changed = changed_pixels(both, alone)
    check(changed < 2000, "another menu is drawn beside the controls menu (%d pixels differ)" % changed,
          run.output()[-4000:])
    run.quit()


@with_x_server
def the_main_menu_works_with_tab_and_enter(game, server):
    run = start_on_display(game, server, QUIET)
    server.window_named(WINDOW_TITLE)
    menu = wait_for_main_menu(run, game)
    keys = Input(server)
    # Without a game the way back to one is out of reach: the first Tab reaches New game, the
    # second Options.
    keys.key("Tab")
    keys.key("Tab")
    keys.key("Return")
    time.sleep(1.5)
    options = shoot(run, game, "options")
    check(changed_pixels(menu, options) > 20000, "Tab, Tab and Enter did not open the options menu",
          run.output()[-4000:])
    # Back on the main menu the focus is where it was, on Options; Shift+Tab goes back to New
    # game, and once more round past the way back to the game to Quit.
    run.type("popmenu 0")
    time.sleep(1.5)
    keys.key("Tab", shift=True)
    keys.key("Tab", shift=True)
    keys.key("Return")
    check_quits(run, "Shift+Tab to Quit and Enter")


@with_x_server
def a_short_click_presses_a_button(game, server):
    run = start_on_display(game, server, QUIET)
    server.window_named(WINDOW_TITLE)
    wait_for_main_menu(run, game)
    pointer = Input(server)
    pointer.cursor_to(*QUIT_BUTTON)
    # Press and release sent together: both reach the program between two frames (a click of a
    # few milliseconds, as a tap on a touch pad gives).
    pointer.click(hold=0)
    check_quits(run, "a click shorter than a frame on Quit")


@with_x_server
def an_absolute_pointer_presses_the_buttons_it_stands_on(game, server):
    run = start_on_display(game, server, QUIET)
    window = server.window_named(WINDOW_TITLE)
    menu = wait_for_main_menu(run, game)
    pointer = Input(server)
    left, top = server.window_origin(window)
    # The pointer lands on Options with no motion before, as a pen on a tablet or a remote
    # desktop's pointer does; a click there opens the options menu.
    server.place_pointer(left + OPTIONS_BUTTON[0], top + OPTIONS_BUTTON[1])
    time.sleep(0.5)
    pointer.click()
    time.sleep(1.5)
    options = shoot(run, game, "options")
    check(changed_pixels(menu, options) > 20000, "a click where the pointer landed on Options opened nothing",
          run.output()[-4000:])
    # Then straight onto the options menu's Back button: the main menu again.
    server.place_pointer(left + OPTIONS_BACK[0], top + OPTIONS_BACK[1])
    time.sleep(0.5)
    pointer.click()
    time.sleep(1.5)
    back = shoot(run, game, "back")
    check(changed_pixels(options, back) > 20000 and near(back.pixel(20, back.height - 20), MAIN_MENU_GROUND, 8),
          "a click where the pointer landed on Back did not return to the main menu", run.output()[-4000:])
    run.quit()


@with_x_server
def the_focused_and_the_hovered_button_show(game, server):
    run = start_on_display(game, server, QUIET)
    window = server.window_named(WINDOW_TITLE)
    wait_for_main_menu(run, game)
    _, menu = settled(run, game, "menu", limit=100)
    keys = Input(server)
    # Tab takes the focus from one button to the next: the one it left and the one it reached
    # look different afterwards, and no other.
    keys.key("Tab")
    time.sleep(0.5)
    tabbed = shoot(run, game, "tabbed")
    changed = {name: button_changed(menu, tabbed, name) for name in MENU_BUTTON_TOPS}
    check(sorted(changed.values())[-2] > 300 and sorted(changed.values())[-3] == 0,
          "Tab did not change the look of the two buttons the focus went between: %s" % changed,
          run.output()[-4000:])
    # The pointer on the right end of Quit: the button shows it is under the pointer, left of
    # where the arrow is drawn.
    left, top = server.window_origin(window)
    server.place_pointer(left + MENU_BUTTON_LEFT + 150, top + MENU_BUTTON_TOPS["quit"] + 16)
    time.sleep(0.5)
    hovered = shoot(run, game, "hovered")
    changed = button_changed(tabbed, hovered, "quit", right=140)
    check(changed > 300, "the button under the pointer looks as before (%d pixels changed)" % changed,
          run.output()[-4000:])
    run.quit()


def wait_for_reason_dialog(run, game, name, timeout=60):
    deadline = time.time() + timeout
    while True:
        shot = shoot(run, game, name)
        try:
            check_reason_dialog(shot, run)
            return shot
        except Failure:
            if time.time() > deadline:
                raise
        time.sleep(0.5)


@with_x_server
def the_disconnected_dialog_closes_with_enter_and_escape(game, server):
    # A server with its one slot kept private refuses every player: the refusal stands in the
    # Disconnected dialog over the main menu.
    port = free_port_base() + 400
    host = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "1", "+set", "sv_privateClients",
                               "1", "+set", "net_port", str(port), "+map", "demo1"]))
    host.wait_for("Server: demo1", timeout=90)
    address = "127.0.0.1:%s" % opened_port(host.output())
    run = start_on_display(game, server, ["+set", "ui_minicon", "0", "+set", "net_port", str(port + 11)])
    server.window_named(WINDOW_TITLE)
    wait_for_main_menu(run, game)
    keys = Input(server)
    for key in ("Return", "Escape"):
        refused = run.output().count("Server is full.")
        run.type("connect " + address)
        run.wait_for("Server is full.", count=refused + 1, timeout=60)
        wait_for_reason_dialog(run, game, "refused-" + key)
        keys.key(key)
        time.sleep(1)
        shot = shoot(run, game, "closed-" + key)
        try:
            check_reason_dialog(shot, run)
            still = True
        except Failure:
            still = False
        check(not still, "%s left the Disconnected dialog open" % key, run.output()[-4000:])
        # Enter went to the dialog, not to the menu's New game behind it.
        check(near(shot.pixel(20, shot.height - 20), MAIN_MENU_GROUND, 8) and "Server: demo1" not in run.output(),
              "%s on the dialog left the main menu" % key, run.output()[-4000:])
    run.quit()
    host.quit()


CASES = {f.__name__: f for f in (a_pick_and_the_close_box_give_the_view_back,
                                 a_notepad_and_a_dialog_from_the_terminal_keep_the_cursor,
                                 a_menu_forced_during_a_slide_leaves_one_menu,
                                 the_main_menu_works_with_tab_and_enter,
                                 a_short_click_presses_a_button,
                                 an_absolute_pointer_presses_the_buttons_it_stands_on,
                                 the_focused_and_the_hovered_button_show,
                                 the_disconnected_dialog_closes_with_enter_and_escape)}


def main():
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        return SKIPPED
    return run_case(CASES, sys.argv[1:4])


if __name__ == "__main__":
    sys.exit(main())
