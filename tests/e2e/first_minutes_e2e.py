#!/usr/bin/env python3
"""Whole-program cases of a player's first minutes: the mouse under a real X server right after
start, a window destroyed by another program, a server that stops answering, the menus after a
mode change, a mode chosen in the options menu, chat between two players, and the script editor
on a map without a script. Each case copies the demo data and the modules into a scratch base
directory and runs the real oxil2.

The X cases start their own Xvfb and drive it with the XTest extension through ctypes (libX11 and
libXtst, the same libraries xdotool uses); without Xvfb they are skipped (exit 77).

Usage: first_minutes_e2e.py <oxil2> <demo game dir> <case>
"""
import ctypes
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, end_all, in_game, opened_port  # noqa: E402
from gameui_e2e import (BUTTONS, K_BACKQUOTE, K_ESCAPE, MAIN_MENU_GROUND, Journal, near, paused, read_tga,  # noqa: E402
                         replay, tone_level)
from gameui_content_e2e import PacedJournal  # noqa: E402

IN_GAME = 9000  # journal time by which "+devmap demo1" has the player in the game

SKIPPED = 77
WINDOW_TITLE = b"Ombrevolt: OXIL2"


# ----- pictures ------------------------------------------------------------------------------------

class Shot:
    """A screenshot of any size; pixel(x, y) from the top left."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.width, self.height, self.rows = read_tga(f.read())

    def pixel(self, x, y):
        return self.rows[y][x][:3]


def shoot(run, game, name, timeout=30):
    """Types "screenshot <name>" and answers the picture once its file is whole."""
    path = os.path.join(game.game, "screenshots", name + ".tga")
    if os.path.exists(path):
        os.remove(path)
    run.type("screenshot " + name)
    deadline = time.time() + timeout
    last = -1
    while time.time() < deadline:
        # The file is written at once; a size that stays put between two looks is the whole file.
        size = os.path.getsize(path) if os.path.exists(path) else -1
        if size > 18 and size == last:
            return Shot(path)
        last = size
        time.sleep(0.3)
    raise Failure("waited for %s\n----- output -----\n%s" % (path, run.output()[-6000:]))


def white_pixels(shot):
    return {(x, y) for y in range(0, shot.height) for x in range(0, shot.width) if min(shot.pixel(x, y)) >= 250}


def wait_for_main_menu(run, game, timeout=90, name="menu"):
    """Shots until the main menu's ground shows at the bottom left (the intro runs before it, and
    the menu slides in)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        shot = shoot(run, game, name)
        if near(shot.pixel(20, shot.height - 20), MAIN_MENU_GROUND, 8):
            return shot
        time.sleep(1)
    raise Failure("the main menu did not show\n----- output -----\n" + run.output()[-6000:])


def check_reason_dialog(shot, run):
    """The dialog of a drop: 300 by 120 in the middle of the 640 by 480 screen over the main menu,
    its dark title bar (0.1, 0.1, 0.1) on top, its grey body with a line of white text (the
    reason) above the Ok and Cancel buttons."""
    bar = sum(1 for x in range(176, 440, 2) for y in range(186, 197) if near(shot.pixel(x, y), (25, 25, 25), 6))
    body = sum(1 for x in range(176, 464, 2) for y in range(205, 295, 2) if near(shot.pixel(x, y), (191, 191, 191), 8))
    text = sum(1 for x in range(176, 464) for y in range(232, 252) if min(shot.pixel(x, y)) >= 250)
    check(bar > 800 and body > 4000 and text > 40,
          "no dialog with the reason (%d bar, %d body, %d text pixels)" % (bar, body, text), run.output())


# ----- an X server and its input -----------------------------------------------------------------

X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
IGNORE_X_ERROR = X_ERROR_HANDLER(lambda _display, _error: 0)


class XServer:
    """An Xvfb of its own (its display number chosen by the server) and a client connection for
    the test's own requests: finding the game window, moving the pointer, destroying a window."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise Failure("Xvfb gave no display number")
        self.display = ":" + number.decode()
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeRelativeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                                   ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        # A window can go between the listing of the tree and the look at its name (the program
        # makes and drops windows as it starts); the default handler would end this process there.
        # The failed request answers nothing and the search goes on.
        self.x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        self.x11.XSetErrorHandler(IGNORE_X_ERROR)
        self.connection = self.x11.XOpenDisplay(self.display.encode())
        if not self.connection:
            self.proc.kill()
            raise Failure("cannot open the display " + self.display)

    def close(self):
        if self.connection:
            self.x11.XCloseDisplay(self.connection)
            self.connection = None
        self.proc.terminate()
        self.proc.wait()

    def window_named(self, title, timeout=60):
        """The id of a top-level window with the title, once it is mapped."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.x11.XQueryTree(self.connection, self.x11.XDefaultRootWindow(self.connection), ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
                found = None
                for i in range(count.value):
                    name = ctypes.c_char_p()
                    if self.x11.XFetchName(self.connection, children[i], ctypes.byref(name)) and name.value:
                        if name.value == title:
                            found = children[i]
                        self.x11.XFree(name)
                if children:
                    self.x11.XFree(children)
                if found:
                    return found
            time.sleep(0.5)
        raise Failure("no window %r on the display" % title)

    def move_pointer(self, dx, dy):
        self.xtst.XTestFakeRelativeMotionEvent(self.connection, dx, dy, 0)
        self.x11.XFlush(self.connection)

    def place_pointer(self, x, y):
        """Puts the pointer at a point of the screen, as an absolute pointer (a tablet, a touch
        screen, a remote desktop, xdotool mousemove) does."""
        self.xtst.XTestFakeMotionEvent(self.connection, -1, x, y, 0)
        self.x11.XFlush(self.connection)

    def window_origin(self, window):
        """The screen point of a window's top left corner."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.connection, window, self.x11.XDefaultRootWindow(self.connection), 0, 0,
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def destroy(self, window):
        self.x11.XDestroyWindow(self.connection, window)
        self.x11.XSync(self.connection, 0)


def x_environment(game, server):
    env = dict(os.environ)
    for name in ("CI", "SDL_VIDEODRIVER"):
        env.pop(name, None)  # the real window system of the display
    env.update(HOME=game.base, XDG_CONFIG_HOME=os.path.join(game.base, "xdg"), ASAN_OPTIONS="detect_leaks=0",
               SDL_AUDIODRIVER="dummy", DISPLAY=server.display, OXIL_CONSOLE_WINDOW="0")
    return env


def start_on_display(game, server, extra):
    args = [game.binary, "+set", "fs_basepath", game.base, "+set", "r_fullscreen", "0"] + extra
    return Running(subprocess.Popen(args, cwd=game.base, env=x_environment(game, server), stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace"))


def with_x_server(case):
    def run(binary, demo):
        if not shutil.which("Xvfb"):
            print("skipped: Xvfb is not installed")
            return SKIPPED
        server = XServer()
        game = Game(binary, demo)
        try:
            return case(game, server)
        finally:
            end_all()
            server.close()
            game.close()
    run.__name__ = case.__name__
    return run


def dedicated(game, port):
    server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4", "+set", "net_port", str(port),
                                 "+map", "demo1"]))
    server.wait_for("Server: demo1", timeout=90)
    return server


def status_table(host, timeout=10):
    """The text the server prints for one "status"."""
    start = len(host.output())
    host.type("status")
    deadline = time.time() + timeout
    while time.time() < deadline:
        table = host.output()[start:]
        if "map:" in table and table.endswith("\n") and "\n\n" in table.split("map:", 1)[1]:
            return table
        time.sleep(0.2)
    return host.output()[start:]


def listed_until_gone(host, name, timeout):
    """Asks the server for its status every second: true once a status table no longer holds the
    name, or holds it as a dropped client (ZMBI) only."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not any(name in line and "ZMBI" not in line for line in status_table(host).splitlines()):
            return True
        time.sleep(1)
    return False


def free_port_base():
    return 30000 + (os.getpid() * 7 + 1301) % 20000


# ----- cases ---------------------------------------------------------------------------------------

@with_x_server
def pointer_moves_the_menu_cursor_after_start(game, server):
    # Started as a player starts it: no map, the intro, then the main menu. The window is shown
    # with the focus; the mouse must drive the menu cursor without the window losing and
    # regaining the focus first.
    run = start_on_display(game, server, ["+set", "net_noudp", "1"])
    window = server.window_named(WINDOW_TITLE)
    check(window != 0, "no game window", run.output())
    before = wait_for_main_menu(run, game)
    # The cursor is the white arrow; the menu's white titles stay where they are.
    still = white_pixels(before)
    server.move_pointer(120, 90)
    time.sleep(0.5)
    server.move_pointer(40, 30)
    time.sleep(0.5)
    after = shoot(run, game, "moved")
    moved = white_pixels(after) ^ still
    check(len(moved) >= 30, "the cursor did not move with the pointer (%d pixels changed)" % len(moved), run.output())
    run.quit()


@with_x_server
def window_destroyed_from_outside_ends_as_quit_does(game, server):
    # A client in game on a dedicated server: another program destroys its window. The client
    # ends with status 0 and the server hears its disconnect (it does not wait for a timeout).
    port = free_port_base()
    host = dedicated(game, port)
    time.sleep(1)
    player = start_on_display(game, server, ["+set", "net_port", str(port + 11), "+set", "name", "closer",
                                             "+connect", "127.0.0.1:%s" % opened_port(host.output())])
    in_game(player)
    check("closer" in status_table(host), "the server does not list the player", host.output())
    window = server.window_named(WINDOW_TITLE)
    server.destroy(window)
    try:
        player.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the client did not end after its window was destroyed\n" + player.output()[-6000:])
    player.thread.join(timeout=10)
    out = player.output()
    check(player.proc.returncode == 0, "exit status %d after the window was destroyed" % player.proc.returncode, out)
    check("X Error" not in out, "an X error was reported", out)
    # The server's status table lists the player until its disconnect arrives (without it, until
    # the server's own timeout, minutes later).
    check(listed_until_gone(host, "closer", timeout=10), "the server still lists the player", host.output())
    host.quit()


def lost_server_times_out_on_screen(binary, demo):
    # A client in game on a dedicated server that is then killed: the client hears nothing, and
    # after cl_timeout seconds says so on the console and in a dialog over the main menu.
    game = Game(binary, demo)
    try:
        port = free_port_base() + 100
        host = dedicated(game, port)
        time.sleep(1)
        player = Running(game.start(["+set", "net_port", str(port + 11), "+set", "cl_timeout", "4",
                                     "+connect", "127.0.0.1:%s" % opened_port(host.output())]))
        in_game(player)
        host.proc.send_signal(signal.SIGKILL)
        host.proc.wait()
        killed = time.time()
        player.wait_for("Server connection timed out.", timeout=30)
        waited = time.time() - killed
        check(waited <= 4 + 2, "the timeout took %.1f s for a cl_timeout of 4" % waited, player.output())
        check_reason_dialog(wait_for_main_menu(player, game, timeout=20, name="timedout"), player)
        player.quit()
    finally:
        end_all()
        game.close()


def hold_ports(count):
    """UDP sockets bound to every interface on count ports in a row that no other program
    holds; answers them, the first port first."""
    for base in range(free_port_base() + 200, 60000, 97):
        held = []
        try:
            for port in range(base, base + count):
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                held.append(sock)
                sock.bind(("", port))
            return held
        except OSError:
            for sock in held:
                sock.close()
    raise Failure("no %d free ports in a row" % count)


def connect_without_a_free_port_says_so_and_stops(binary, demo):
    # Other programs hold every port the client may bind (net_port and the nine after it): it
    # warns at start, and a connect to a server elsewhere says on the console and in the dialog
    # over the main menu that it cannot reach it, and stops trying.
    game = Game(binary, demo)
    held = hold_ports(10)
    try:
        base = held[0].getsockname()[1]
        run = Running(game.start(["+set", "net_port", str(base)]))
        run.wait_for("WARNING: Couldn't allocate IP port", timeout=60)
        wait_for_main_menu(run, game)
        server = "127.0.0.1:%d" % (base + 20)
        run.type("connect " + server)
        run.wait_for("Couldn't allocate IP port: can't connect to %s." % server, timeout=30)
        check("state: 1" in run.ask("clientinfo"), "the client is still trying to connect", run.output())
        check_reason_dialog(wait_for_main_menu(run, game, timeout=20, name="noport"), run)
        run.quit()
    finally:
        for sock in held:
            sock.close()
        end_all()
        game.close()


def menus_fill_800x600_after_vid_restart(binary, demo):
    game = Game(binary, demo)
    try:
        # Started as a player starts it: the main menu is up after the intro when the mode changes.
        run = Running(game.start(["+set", "net_noudp", "1"]))
        wait_for_main_menu(run, game)
        run.type("r_customwidth 800; r_customheight 600; r_mode -1; vid_restart")
        deadline = time.time() + 90
        while True:
            shot = shoot(run, game, "mode")
            if (shot.width == 800 and not near(shot.pixel(400, 300), (0, 0, 0), 4)) or time.time() > deadline:
                break
            time.sleep(1)
        check((shot.width, shot.height) == (800, 600), "the shot is %dx%d" % (shot.width, shot.height), run.output())
        # The main menu's ground reaches every corner of the new screen, not a 640 by 480 part.
        for x, y in ((20, 580), (780, 580), (780, 20), (700, 500)):
            check(near(shot.pixel(x, y), MAIN_MENU_GROUND, 8), "no menu ground at %d,%d: %s" % (x, y, shot.pixel(x, y)),
                  run.output())
        run.quit()
    finally:
        end_all()
        game.close()


def check_video_mode(game, run, shots, size, mode):
    """The run ended well, the named screenshots are size, and r_mode, asked last, holds mode with
    nothing latched that a restart would undo."""
    check(run.status == 0, "exit status %d" % run.status, run.output)
    log = run.log()
    for name in shots:
        shot = Shot(os.path.join(game.game, "screenshots", name + ".tga"))
        check((shot.width, shot.height) == size, "the %s screen is %dx%d" % (name, shot.width, shot.height),
              log[-3000:])
    told = log[log.rindex('"r_mode" is:'):].splitlines()
    check(told[0].startswith('"r_mode" is:"%s"' % mode) and not (len(told) > 1 and told[1].startswith("latched")),
          "r_mode does not hold mode %s: %s" % (mode, told[:2]), log[-3000:])


def a_video_mode_chosen_in_options_applies_at_once(binary, demo):
    # The options menu's video mode list stepped right from 640 x 480: the screen is 800 x 600 at
    # once, and stays so when the menu is left with Escape and opened again; r_mode holds it with
    # nothing latched that a restart would undo.
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(14500, "pushmenu options")
        # The list's right arrow, at the right end of the list at (250, 220), 250 by 24.
        journal.click(15500, 492, 232)
        journal.screenshot(16500, "chosen")
        journal.press(17000, K_ESCAPE)
        journal.console(17500, "pushmenu options")
        journal.screenshot(18500, "again")
        journal.console(18700, "r_mode")
        run = replay(game, journal, 19000)
        check_video_mode(game, run, ("chosen", "again"), (800, 600), "4")
    finally:
        game.close()


def options_opened_from_the_game_keep_the_video_mode(binary, demo):
    # In game, with no menu up, the options menu is the first one to come up: its mode list shows
    # the mode in use and switches to nothing, so the screen stays 640 x 480 and r_mode stays 3.
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(IN_GAME, "pushmenu options")
        journal.screenshot(IN_GAME + 1000, "options")
        journal.console(IN_GAME + 1200, "r_mode")
        run = replay(game, journal, IN_GAME + 1500, ["+set", "net_noudp", "1", "+devmap", "demo1"])
        check_video_mode(game, run, ("options",), (640, 480), "3")
    finally:
        game.close()


def say_reaches_the_other_player(binary, demo):
    game = Game(binary, demo)
    try:
        port = free_port_base() + 200
        host = dedicated(game, port)
        time.sleep(1)
        address = "127.0.0.1:%s" % opened_port(host.output())
        first = Running(game.start(["+set", "net_port", str(port + 11), "+set", "name", "alice", "+connect", address]))
        in_game(first)
        second = Running(game.start(["+set", "net_port", str(port + 21), "+set", "name", "bob", "+connect", address]))
        in_game(second)
        first.type("say hello from alice")
        second.wait_for("alice: hello from alice", timeout=20)
        check("Unknown command" not in first.output(), "say is an unknown command", first.output())
        second.type("say_team to my team")
        first.wait_for("(team) bob: to my team", timeout=20)
        host.wait_for("alice: hello from alice", timeout=10)
        second.quit()
        first.quit()
        host.quit()
    finally:
        end_all()
        game.close()


def editscript_without_a_script_says_so(binary, demo):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("editscript")
        run.wait_for("Couldn't load/find script file for maps/demo1.scr", timeout=20)
        run.quit()
    finally:
        end_all()
        game.close()


def double_click(journal, at, x, y):
    """Two clicks 50 ms apart at one place; answers the time the second ends."""
    return journal.click(journal.click(at, x, y) + 50, x, y)


def picker_keeps_the_mouse_after_the_console_closes(binary, demo):
    # In game the player opens the console window, types maplist and closes the console window
    # again: the picker is still open, and the mouse must reach it (a double click on its first
    # row runs the map) instead of turning the view behind it.
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.press(IN_GAME, K_BACKQUOTE, "`")
        journal.console(IN_GAME + 300, "maplist")
        journal.press(IN_GAME + 1000, K_BACKQUOTE, "`")
        # The picker's window stands at (100, 50); its first row below the title and the header.
        double_click(journal, IN_GAME + 1600, 130, 92)
        run = replay(game, journal, IN_GAME + 12000, ["+set", "ui_console", "1", "+devmap", "demo1"])
        check(run.status == 0, "exit status %d" % run.status, run.output)
        check(run.output.count("Server: demo1") >= 2, "the double click did not reach the picker", run.output)
    finally:
        game.close()


def pickers_list_and_pick(binary, demo):
    # In a devmap game, from the console window: the sound picker lists the pack's sound folders,
    # walks into one and picks a sound; the model picker walks into a folder and its pick stands
    # the model in the level. Rows are 12 pixels apart from 92 in the picker's window at (100, 50).
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.press(IN_GAME, K_BACKQUOTE, "`")
        journal.console(IN_GAME + 300, "soundpicker")
        journal.screenshot(IN_GAME + 1000, "sounds")
        t = double_click(journal, IN_GAME + 1300, 130, 116)  # [level]
        t = double_click(journal, t + 600, 130, 104)  # the first sound below ".."
        journal.console(t + 600, "ui_pickedsound")
        journal.console(t + 900, "viewspawnlist")
        t = double_click(journal, t + 1600, 130, 92)  # [demo]
        t = double_click(journal, t + 600, 130, 104)  # the first model below ".."
        run = replay(game, journal, t + 3000, ["+set", "ui_console", "1", "+devmap", "demo1"])
        out, log = run.output, run.log()
        check(run.status == 0, "exit status %d" % run.status, out)
        sounds = run.shot("sounds")
        rows = sum(1 for y in range(86, 146, 12) if sounds.count(104, y, 200, y + 12, lambda c: max(c) < 90) > 10)
        check(rows >= 4, "the sound picker lists %d of the pack's sound folders" % rows, log[-3000:])
        check('"ui_pickedsound" is:"sound/level/' in log, "no sound of sound/level was picked", log[-3000:])
        check("Spawned models/demo/" in log, "the model picker's pick spawned nothing", log[-3000:])
    finally:
        game.close()


def save_list_columns_fit_and_the_selection_shows(binary, demo):
    # A saved game in the load and save menu at 640 by 480: every header and every cell of the
    # selected row ends before its column's right edge (a cut text runs into it), and the selected
    # row stands out of the list's ground.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+devmap", "demo1"]))
        in_game(run)
        run.type("savegame")
        deadline = time.time() + 30
        while not glob.glob(os.path.join(game.game, "save", "*.tga")):
            check(time.time() < deadline, "no saved game", run.output())
            time.sleep(0.5)
        run.type("pushmenu loadsave")
        time.sleep(2)
        shot = shoot(run, game, "loadsave")
        # The menu stands at (20, 40); the list at (40, 60), 560 wide; its columns share the width
        # 0.4, 0.2 and 0.4, the last one's end under the 16 pixels of the scroll bar; the header
        # and then row 1 below.
        left, top, width = 40, 60, 560
        edges = [left, left + round(width * 0.4), left + round(width * 0.6), left + width - 16]
        light = lambda c: min(c) >= 200
        dark = lambda c: max(c) < 90
        for i in range(3):
            # Text near a column's right edge is text that did not fit.
            header = sum(1 for x in range(edges[i + 1] - 6, edges[i + 1] - 1) for y in range(top + 3, top + 14)
                         if light(shot.pixel(x, y)))
            cell = sum(1 for x in range(edges[i + 1] - 6, edges[i + 1] - 1) for y in range(top + 16, top + 27)
                       if dark(shot.pixel(x, y)))
            check(header == 0 and cell == 0, "column %d cuts its text (%d header, %d cell pixels at its edge)" %
                  (i + 1, header, cell), run.output())
        selected = shot.pixel(left + width // 2, top + 22)
        ground = shot.pixel(left + width // 2, top + 120)
        check(light(selected) and dark(ground), "the selected row does not stand out: %s on %s" % (selected, ground),
              run.output())
        run.quit()
    finally:
        end_all()
        game.close()


def pack_holds_every_named_sound_and_labelled_placeholders(_binary, demo):
    # Every sound a script of the pack names is in the pack (the menus' clicks among them), the
    # songs are there, and the placeholder pictures carry their words: the prompt of a key cell
    # and the inventory's type buttons in each of their looks.
    pack = zipfile.ZipFile(os.path.join(demo, "pak0.pk3"))
    names = {n.lower() for n in pack.namelist()}
    named = set()
    for member in pack.namelist():
        if member.endswith((".urc", ".txt", ".scr", ".tik", ".shader")):
            named.update(w.strip('"').lower() for w in pack.read(member).decode("latin-1").split()
                         if w.strip('"').startswith("sound/"))
    check({"sound/menu/scroll.wav", "sound/menu/select.wav", "sound/menu/apply.wav"} <= named,
          "the scripts do not name the menu sounds: %s" % sorted(named), "")
    missing = sorted(n for n in named if n not in names)
    check(not missing, "sounds named by scripts are not in the pack: %s" % missing, "")
    check({"music/intro_calm.mp3", "music/demo_normal.mp3"} <= names, "a song is missing", "")
    pictures = [("textures/menu/presskey.tga", (230, 200, 80))]
    pictures += [("textures/inv/%s_%s.tga" % (t, look), (255, 255, 255)) for t in ("weapons", "items")
                 for look in ("btn", "sel", "hov")]
    for member, ink in pictures:
        width, height, rows = read_tga(pack.read(member))
        # Inside the frame, clear of its border: the words' ink.
        words = sum(1 for y in range(height // 4, height * 3 // 4) for x in range(width // 8, width * 7 // 8)
                    if rows[y][x][:3] == ink)
        check(words > 20, "%s carries no words (%d pixels of ink)" % (member, words), "")
    return 0


def noisy_windows(samples, step):
    """Windows of step samples that hold the high frequencies of a noise burst (the menus' click,
    a footstep, the door), which the songs, the hall's hum and the menus' tones lack."""
    return sum(1 for i in range(0, len(samples) - step, step)
               if min(tone_level(samples[i:i + step], f) for f in (5500, 6700, 7900)) > 8)


def walking_to_the_door_sounds(binary, demo):
    # From the spawn point the player walks (W) towards the hall's door, which opens as the player
    # comes near. The footsteps and the door are noise bursts: they bring high frequencies into
    # the disk audio that the level's music, its hum and the menus' tones lack. The walk runs at
    # the pace of the wall clock, as the audio device plays.
    game = Game(binary, demo)
    try:
        journal = PacedJournal(IN_GAME, IN_GAME + 4500)
        journal.key(IN_GAME + 500, ord("w"), True)
        journal.key(IN_GAME + 3500, ord("w"), False)
        try:
            run = replay(game, journal, IN_GAME + 5000, ["+set", "ui_console", "1", "+devmap", "demo1"])
        finally:
            journal.finish()
        check(run.status == 0, "exit status %d" % run.status, run.output)
        noisy = noisy_windows(run.audio(), 2205)
        check(noisy >= 3, "no footstep or door in the audio (%d noisy tenths of a second)" % noisy, run.output)
    finally:
        game.close()


def menu_buttons_click(binary, demo):
    # A click on the main menu's Options button after the intro plays the menus' click, a short
    # noise burst, into the disk audio (the intro's song has no such high frequencies).
    game = Game(binary, demo)
    try:
        journal = PacedJournal(15000, 17500)
        journal.click(15500, 320, 216)
        try:
            run = replay(game, journal, 18000, [])
        finally:
            journal.finish()
        check(run.status == 0, "exit status %d" % run.status, run.output)
        check(noisy_windows(run.audio(), 1102) >= 1, "no click in the audio", run.output)
    finally:
        game.close()


def sounds_started_in_the_paused_game_play_whole(binary, demo):
    # Escape in a local game opens the main menu and pauses the game, which stops the sounds that
    # were playing; a sound started after that plays, and goes on playing when the game goes on.
    # Three times over, each a few milliseconds later in the server's frame: a second-long tone
    # (440 Hz) started in the paused menu, Escape again a tenth of a second later. Then the
    # menus' click, from a click on Options in the paused menu. The player stands still at the
    # spawn point: nothing else in the level makes a noise burst or that tone.
    game = Game(binary, demo)
    try:
        cycles = [IN_GAME + 300 + 3000 * i + 17 * i for i in range(3)]
        journal = PacedJournal(IN_GAME, cycles[-1] + 6000)
        for t in cycles:
            journal.press(t, K_ESCAPE, "\x1b")
            journal.console(t + 1500, "play sound/test/tone440.wav")
            journal.press(t + 1600, K_ESCAPE, "\x1b")
        clicked = cycles[-1] + 3000
        journal.press(clicked, K_ESCAPE, "\x1b")
        journal.console(clicked + 1400, "echo clicking")
        journal.console(clicked + 1450, "paused")
        journal.click(clicked + 1500, *BUTTONS["options"])
        try:
            run = replay(game, journal, cycles[-1] + 6500, ["+devmap", "demo1"])
        finally:
            journal.finish()
        check(run.status == 0, "exit status %d" % run.status, run.output)
        log = run.log()
        check(paused(log, "clicking") == ["1"], "the game was not paused: %s" % paused(log, "clicking"), log[-3000:])
        samples, window = run.audio(), 1102
        sounding = [tone_level(samples[i:i + window], 440) > 1000 for i in range(0, len(samples) - window, window)]
        runs, length = [], 0
        for on in sounding + [False]:
            if on:
                length += 1
            elif length:
                runs.append(length)
                length = 0
        # A second of tone is 20 windows of 50 ms; its first and last may hold only a part of it.
        check(len(runs) == 3 and min(runs) >= 18, "the tones sounded for %s windows of 50 ms" % runs, run.output)
        check(noisy_windows(samples, window) >= 1, "no click in the audio of the paused game", run.output)
    finally:
        game.close()


def the_level_song_loops_without_a_gap(binary, demo):
    # The level's song holds a steady A (220 Hz) under its other voices, so that tone sounds for
    # as long as the song plays, through the point where the song starts again. The game runs at
    # the pace of the wall clock for longer than one pass of the song (8 s), as the disk audio
    # device plays. A drop-out at the loop point takes the tone out of the 40 ms windows around
    # it; the song's own voices move the tone's level far less.
    game = Game(binary, demo)
    try:
        journal = PacedJournal(IN_GAME, IN_GAME + 12000)
        try:
            run = replay(game, journal, IN_GAME + 12500, ["+devmap", "demo1"])
        finally:
            journal.finish()
        check(run.status == 0, "exit status %d" % run.status, run.output)
        samples, rate, window = run.audio(), 22050, 882
        hop = window // 2
        levels = [tone_level(samples[i:i + window], 220) for i in range(0, len(samples) - window, hop)]
        sounding = [i for i, level in enumerate(levels) if level > 500]
        check(len(sounding) > 0, "the level's song is not in the audio", run.output)
        first, last = sounding[0] + rate // hop, sounding[-1] - 5
        check((last - first) * hop > 9 * rate, "the song sounded for %.1f s only" % ((last - first) * hop / rate),
              run.output)
        typical = sorted(levels[first:last])[(last - first) // 2]
        lowest = min(range(first, last), key=lambda i: levels[i])
        check(levels[lowest] > 0.4 * typical, "the song drops out at %.2f s (its tone at %.0f%% of its level)" %
              (lowest * hop / rate, 100.0 * levels[lowest] / typical), run.output)
    finally:
        game.close()

CASES = {f.__name__: f for f in (picker_keeps_the_mouse_after_the_console_closes, pickers_list_and_pick,
                                 menu_buttons_click, sounds_started_in_the_paused_game_play_whole,
                                 walking_to_the_door_sounds, the_level_song_loops_without_a_gap,
                                 pack_holds_every_named_sound_and_labelled_placeholders,
                                 save_list_columns_fit_and_the_selection_shows, pointer_moves_the_menu_cursor_after_start,
                                 window_destroyed_from_outside_ends_as_quit_does, lost_server_times_out_on_screen,
                                 connect_without_a_free_port_says_so_and_stops,
                                 menus_fill_800x600_after_vid_restart, a_video_mode_chosen_in_options_applies_at_once,
                                 options_opened_from_the_game_keep_the_video_mode,
                                 say_reaches_the_other_player,
                                 editscript_without_a_script_says_so)}


def main():
    binary, demo, case = sys.argv[1:4]
    try:
        status = CASES[case](binary, demo)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    if status == SKIPPED:
        return SKIPPED
    print("passed %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
