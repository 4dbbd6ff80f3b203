#!/usr/bin/env python3
"""Whole-program tests of the game UI at the end of a run: quitting with the inventory open,
closing the game window (on an Xvfb display) with the inventory and a file picker open, and a
weapon group saved with saveweaps that a new process reads back from the configuration file.
Each run is under the sanitizers with the leak checker on: the exit status is 0 and nothing is
reported. Uses the harness of client_e2e.py.

Usage: gameui_quit_e2e.py <oxil2> <demo game dir> <case>
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, end_all, in_game  # noqa: E402

SKIPPED = 77
REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "Z_Free", "recursive error")


class CheckedGame(Game):
    """The demo game with the leak checker on and the console kept to the terminal."""

    display = None

    def start(self, extra):
        env = dict(os.environ)
        env.update(HOME=self.base, XDG_CONFIG_HOME=os.path.join(self.base, "xdg"), SDL_AUDIODRIVER="dummy",
                   ASAN_OPTIONS="detect_leaks=1", OXIL_CONSOLE_WINDOW="0")
        if self.display:
            env["DISPLAY"] = self.display
            env.pop("SDL_VIDEODRIVER", None)
            # SDL's X11 video talks to the session bus through the system's D-Bus library, which
            # keeps one buffer to the end of the process: that library's, not the engine's.
            suppressions = os.path.join(self.base, "lsan.supp")
            with open(suppressions, "w") as f:
                f.write("leak:libdbus-1.so\n")
            env["LSAN_OPTIONS"] = "suppressions=" + suppressions
        else:
            env["SDL_VIDEODRIVER"] = "offscreen"
        args = [self.binary, "+set", "fs_basepath", self.base, "+set", "net_noudp", "1"] + extra
        return subprocess.Popen(args, cwd=self.base, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)


def ended_cleanly(run, out):
    check(run.proc.returncode == 0, "exit status %d" % run.proc.returncode, out)
    for report in REPORTS:
        check(report not in out, "the run reports %r" % report, out)


def wait_exit(run, timeout=60):
    try:
        run.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end\n----- output -----\n" + run.output()[-6000:])
    run.thread.join(timeout=10)
    return run.output()


def open_inventory(run):
    """Opens the inventory and waits until the command after it ran (the inventory is open then)."""
    run.type("inventory")
    run.type("echo inventory-typed")
    run.wait_for("inventory-typed", timeout=30)
    out = run.output()
    check("- No inventory -" not in out, "the inventory did not open", out)


def quitting_with_the_inventory_open_exits_cleanly(binary, demo):
    game = CheckedGame(binary, demo)
    try:
        run = Running(game.start(["+map", "demo1"]))
        in_game(run)
        open_inventory(run)
        run.type("quit")
        ended_cleanly(run, wait_exit(run))
    finally:
        game.close()


# ----- closing the window on an X display ---------------------------------------------------------

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33


def close_named_windows(display_name, wanted):
    """Sends the window manager's close request (WM_DELETE_WINDOW) to every top-level window whose
    name holds wanted, as a click on the close box does; returns how many got it."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure("cannot open the display %s" % display_name)
    sent = 0
    try:
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                       ctypes.byref(children), ctypes.byref(count))
        for i in range(count.value):
            window = children[i]
            name = ctypes.c_char_p()
            if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
                continue
            title = name.value.decode("latin-1")
            x11.XFree(name)
            if wanted not in title:
                continue
            event = XEvent()
            event.xclient = ClientMessage(type=CLIENT_MESSAGE, window=window, message_type=protocols, format=32)
            event.xclient.data[0] = delete
            x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            sent += 1
        if children:
            x11.XFree(children)
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
    return sent


def start_xvfb():
    """An Xvfb server on a free display number; (process, ":n")."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        proc.kill()
        proc.wait()
        raise Failure("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def closing_the_window_with_the_inventory_and_a_picker_open_exits_cleanly(binary, demo):
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        return SKIPPED
    xvfb, display = start_xvfb()
    game = CheckedGame(binary, demo)
    game.display = display
    try:
        run = Running(game.start(["+map", "demo1"]))
        in_game(run)
        open_inventory(run)
        run.type("soundpicker")
        run.type("echo picker-typed")
        run.wait_for("picker-typed", timeout=30)
        deadline = time.time() + 30
        while close_named_windows(display, "OXIL") == 0:
            if time.time() > deadline:
                raise Failure("no game window on the display\n----- output -----\n" + run.output()[-6000:])
            time.sleep(0.5)
        ended_cleanly(run, wait_exit(run))
    finally:
        game.close()
        xvfb.terminate()
        xvfb.wait()
    return 0


# ----- a weapon group across a restart ----------------------------------------------------------

def a_saved_weapon_group_is_read_back_by_a_new_process(binary, demo):
    game = CheckedGame(binary, demo)
    try:
        run = Running(game.start(["+map", "demo1"]))
        in_game(run)
        # The demo's player starts with the pistol in the right hand.
        run.type("saveweaps 2")
        run.type("alias")
        run.wait_for("weapgroup2 : ", timeout=30)
        run.type("writeconfig weapons")
        run.wait_for("Writing weapons.cfg.", timeout=30)
        run.type("quit")
        out = wait_exit(run)
        ended_cleanly(run, out)
        check("is not saved" not in out, "the writer refused an alias", out)
        saved = out.split("weapgroup2 : ", 1)[1].splitlines()[0]
        check("Pistol" in saved, "the group does not name the pistol: %r" % saved, out)

        run = Running(game.start(["+exec", "weapons.cfg", "+alias", "+echo", "listed"]))
        run.wait_for("listed", timeout=60)
        run.type("quit")
        again = wait_exit(run)
        ended_cleanly(run, again)
        check("weapgroup2 : " + saved + "\n" in again, "the new process holds another text", again)
    finally:
        game.close()
    return 0


CASES = {f.__name__: f for f in (quitting_with_the_inventory_open_exits_cleanly,
                                 closing_the_window_with_the_inventory_and_a_picker_open_exits_cleanly,
                                 a_saved_weapon_group_is_read_back_by_a_new_process)}


def main():
    *given, case = sys.argv[1:4]
    try:
        status = CASES[case](*given)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    finally:
        end_all()
    if not status:
        print("passed %s" % case)
    return status or 0


if __name__ == "__main__":
    sys.exit(main())
