#!/usr/bin/env python3
"""Whole-program cases of a player's session on the demo data: a saved game loaded later and
walked at once, the cheats of a level started with map or devmap, item names with blanks sent to
the game and kept in weapon groups, changes made in the frame of quit, the refusals that must say
so, a save on a read-only folder, the steps of a save on a dedicated and a listen server, several
players on the dedicated server of make run, and a window closed in the frame of a console line.
Each case copies the demo data and the modules into a scratch base directory and runs the real
oxil2 headless (the window case on an Xvfb of its own).

Usage: session_e2e.py <oxil2> <demo game dir> <case>
"""
import ctypes
import glob
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import (SKIPPED, Failure, Game, Running, check, in_game, opened_port, run_case,  # noqa: E402
                        wait_until, where)
from first_minutes_e2e import check_reason_dialog, shoot, wait_for_main_menu  # noqa: E402
from gameui_e2e import MAIN_MENU_GROUND, near  # noqa: E402
from gameui_quit_e2e import CheckedGame, close_named_windows, ended_cleanly, start_xvfb, wait_exit  # noqa: E402


# How long the player plays on between the save and the load: the time a frozen player stays
# frozen after the load.
PLAYED_ON_MSEC = 15000


def on_the_floor(run):
    """Waits until the player has dropped from above the spawn point to the floor; its place."""
    def landed():
        place = where(run)
        return place if place[2] == 0 else None
    return run.wait_until(landed, 30, "the player on the floor")


def first_move_after(run, start, timeout):
    """Asks where the player is until it stands elsewhere than start; the seconds that took."""
    begun = time.monotonic()
    while time.monotonic() - begun < timeout:
        if where(run)[:2] != start[:2]:
            return time.monotonic() - begun
    return None


def a_loaded_save_can_be_walked_at_once(binary, demo):
    # The load puts the server time back to the save's; the player's last move, made later, must
    # not hold back the moves that follow the load.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        saved = on_the_floor(run)
        run.type("savegame walk")
        run.wait_for("Done.", timeout=60)
        # Playing on: the program's own clock holds its command buffer for the time played.
        run.type("wait %d" % PLAYED_ON_MSEC)
        run.type("echo played-on")
        run.wait_for("played-on", timeout=PLAYED_ON_MSEC / 1000 + 60)
        run.type("loadgame walk")
        run.wait_for("Loading game...walk", timeout=30)
        run.wait_for_level("demo1", timeout=60)
        check(where(run) == saved, "the load did not put the player back where it was saved", run.output())
        run.type("+forward")
        took = first_move_after(run, saved, PLAYED_ON_MSEC / 1000 + 10)
        run.type("-forward")
        check(took is not None, "the player never moved after the load", run.output())
        check(took < 2.0, "the player moved only %.1f s after the load" % took, run.output())
        run.quit()
    finally:
        game.close()



# ----- cheats --------------------------------------------------------------------------------------

def cheats(run):
    """The value of cheats, asked on the console."""
    for line in run.ask("cheats"):
        m = re.search(r'"cheats" is:"(\d)', line)
        if m:
            return m.group(1)
    raise Failure("no value of cheats\n----- output -----\n" + run.output()[-6000:])


def setstat_answer(run):
    """What the game answers to a cheat, "cmd setstat 0 40": "refused" or "set"."""
    answers = {"setstat needs a development map (devmap).": "refused", "stat 0 is 40": "set"}

    def said():
        return [answers[line.strip()] for line in run.lines_after(0) if line.strip() in answers]
    before = len(said())
    run.type("cmd setstat 0 40")
    run.wait_until(lambda: len(said()) > before, 30, "an answer to cmd setstat")
    return said()[-1]


def enter_level(run, command):
    """Types the command that starts a level and waits until the client reports being in its
    game (state 8 after the command's echo; a command typed before counts for nothing)."""
    with run.changed:
        first = len(run.lines)
    run.type(command)

    def entered():
        lines = [line.strip() for line in run.lines_after(first)]
        return "]" + command in lines and "state: 8" in lines[lines.index("]" + command):]
    run.wait_until(entered, 90, "state 8 after %s" % command, poke="clientinfo")


def cheats_follow_the_command_that_started_the_level(binary, demo):
    # map turns cheats off for the whole level, whether typed at the main menu or in a game;
    # devmap turns them on; with no server at all they are on.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1"]))
        run.wait_for("----- Client Initialization Complete -----", timeout=90)
        check(cheats(run) == "1", "cheats are off before any level", run.output())
        steps = [("map demo1", "0", "refused"), ("devmap demo1", "1", "set"), ("map demo1", "0", "refused")]
        for command, value, answer in steps:
            enter_level(run, command)
            check(cheats(run) == value, "cheats after %s are not %s" % (command, value), run.output())
            check(setstat_answer(run) == answer, "cmd setstat after %s was not %s" % (command, answer),
                  run.output())
        run.type("disconnect")
        run.wait_until(lambda: cheats(run) == "1", 30, "cheats on again with no server")
        run.quit()
    finally:
        game.close()


# ----- item names with blanks ----------------------------------------------------------------------

NO_SUCH_ITEM = "No item named No Such Item."


def quoted_item_names_reach_the_game_whole(binary, demo):
    # Whether sent with cmd or as a command the client does not know itself, a quoted name is one
    # argument on the server too; a weapon group naming it runs the same way after a restart.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        for count, typed in enumerate(('cmd use "No Such Item"', 'use "No Such Item" lefthand'), 1):
            run.type(typed)
            run.wait_for(NO_SUCH_ITEM, count=count, timeout=30)
        check("No item named No." not in run.output(), "a name reached the game cut at its blank", run.output())
        run.type('alias weapgroup2 use "No Such Item" left')
        config = os.path.join(game.game, "config.cfg")
        wait_for_file_text(run, config, "weapgroup2")
        run.quit()
        check("is not saved" not in run.output(), "the writer refused the weapon group", run.output())

        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        run.type("weapgroup2")
        run.wait_for(NO_SUCH_ITEM, timeout=30)
        run.quit()
    finally:
        game.close()


def wait_for_file_text(run, path, text, timeout=30):
    def holds():
        if not os.path.exists(path):
            return False
        with open(path, errors="replace") as f:
            return text in f.read()
    run.wait_until(holds, timeout, "%r in %s" % (text, path))


# ----- changes in the frame of quit -------------------------------------------------------------------

def changes_made_in_the_frame_of_quit_are_written(binary, demo):
    # The configuration is written back at the start of the frame after a change: quit, in the
    # change's own frame, writes it first.
    rows = [
        # (command line, line typed once the program runs)
        ([], "seta sensitivity 7; alias weapgroup3 holster; quit"),
        (["+seta", "sensitivity", "7", "+alias", "weapgroup3", "holster", "+wait", "10", "+quit"], None),
    ]
    for args, typed in rows:
        game = Game(binary, demo)
        try:
            run = Running(game.start(["+set", "net_noudp", "1"] + args))
            if typed:
                run.wait_for("----- Client Initialization Complete -----", timeout=90)
                run.type(typed)
            out = wait_exit(run)
            check(run.proc.returncode == 0, "exit status %d" % run.proc.returncode, out)
            config = os.path.join(game.game, "config.cfg")
            text = open(config, errors="replace").read() if os.path.exists(config) else ""
            for line in ('seta sensitivity "7"', 'alias weapgroup3 "holster"'):
                check(line in text, "%r is not in config.cfg after %r:\n%s" % (line, args or typed, text), out)
        finally:
            game.close()


# ----- refused names -----------------------------------------------------------------------------------

def a_refused_save_name_says_so(binary, demo):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "developer", "0", "+map", "demo1"]))
        in_game(run)
        answer = run.ask('savegame "my save"')
        check("Bad savedir." in answer, "the refusal printed nothing: %r" % answer, run.output())
        saves = os.path.join(game.game, "save")
        written = [n for n in os.listdir(saves) if "my" in n] if os.path.isdir(saves) else []
        check(not written, "a save was written: %s" % written, run.output())
        run.quit()
    finally:
        game.close()


# ----- a damaged save ---------------------------------------------------------------------------------

# The ink of the words on the damaged-save dialog's pictures (demo/ui/demo_ui.cpp).
DIALOG_INK = (230, 200, 80)


def a_damaged_save_asks_in_a_labelled_dialog(binary, demo):
    # The load of a save whose level file is damaged asks whether to load it anyway, in a dialog
    # of 260 by 150 in the middle of the screen whose pictures carry the words: the question
    # over its whole client area and Ok and Cancel on its two buttons.
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "developer", "0", "+map", "demo1"]))
        in_game(run)
        run.type("savegame broken")
        run.wait_for("Done.", timeout=60)
        levels = glob.glob(os.path.join(game.game, "save", "*broken.sav"))
        check(len(levels) == 1, "no level file of the save: %s" % levels, run.output())
        with open(levels[0], "wb") as f:
            f.write(b"not a level file")
        run.type("loadgame broken")
        run.wait_for("Savegame broken is damaged.", timeout=30)
        # The dialog's client area starts 2 pixels in from its left and 20 below its top.
        left, top = (640 - 260) // 2 + 2, (480 - 150) // 2 + 20
        regions = {"the question": (left, top, 256, 80), "the Ok button": (left + 6, top + 90, 64, 32),
                   "the Cancel button": (left + 186, top + 90, 64, 32)}

        def inked():
            """Pixels of ink in each region of a new shot (a shot shows the frame drawn last, which
            may be one from before the dialog)."""
            shot = shoot(run, game, "damaged")
            return {what: sum(1 for x in range(x0, x0 + width) for y in range(y0, y0 + height)
                              if near(shot.pixel(x, y), DIALOG_INK, 40))
                    for what, (x0, y0, width, height) in regions.items()}
        shots = []
        wait_until(lambda: shots.append(inked()) or min(shots[-1].values()) > 20, 30, "the dialog's words",
                   run.output)
        run.quit()
    finally:
        game.close()


# ----- saves that cannot be written, and the steps of a save ------------------------------------

def without_write_override():
    """Run in the child before exec: a root user gives up writing past permissions, so that a
    folder of mode 0555 is read-only to it as to anyone else."""
    if os.geteuid() == 0:
        PR_CAPBSET_DROP, CAP_DAC_OVERRIDE = 24, 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0)


class ReadOnlyGame(Game):
    preexec = staticmethod(without_write_override)

    def folder_is_read_only(self):
        """Whether a process started as the game is cannot make a file in the game folder."""
        probe = os.path.join(self.game, "probe")
        subprocess.run(["sh", "-c", "touch '%s'" % probe], preexec_fn=self.preexec,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return not os.path.exists(probe)


def a_save_on_a_read_only_folder_says_so_and_the_level_goes_on(binary, demo):
    game = ReadOnlyGame(binary, demo)
    try:
        os.chmod(game.game, 0o555)
        if not game.folder_is_read_only():
            print("the game folder cannot be made read-only here: skipped")
            return SKIPPED
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        answer = run.ask("savegame s1", timeout=60)
        check([l for l in answer if l.startswith("Couldn't write save/") and l.endswith("_s1.sav")],
              "the failed save does not name its file: %r" % answer, run.output())
        check("Done." not in answer, "the failed save says it is done", run.output())
        # The level goes on: the server still runs it and the client is still in it.
        check(any(l.startswith("map: demo1") for l in run.ask("status")), "the server stopped", run.output())
        check("state: 8" in run.ask("clientinfo"), "the client left the game", run.output())
        out = run.quit()
        check("ERROR" not in out and "Server: demo1\n" not in out.split("]savegame s1")[1],
              "the failed save ended the level", out)
        check(sorted(os.listdir(game.game)) == sorted(["pak0.pk3", "default.cfg", "gamex86.so", "cgamex86.so"]),
              "files were made: %s" % os.listdir(game.game), out)
    finally:
        os.chmod(game.game, 0o755)
        game.close()


SAVE_STEPS = ["Saving game...s1", "SV_ArchiveLevelFile()", "SV_ArchiveServerFile(false)", "Done."]


def check_save_steps(run, what):
    """Saves as s1 with developer 1 on run's console: it says each step, in order, and asks for
    nothing the program does not have."""
    run.type("developer 1")
    answer = run.ask("savegame s1", timeout=60)
    said = [l.strip() for l in answer if l.strip() in SAVE_STEPS]
    check(said == SAVE_STEPS, "%s: the save said %r" % (what, said), run.output())
    check(not [l for l in answer if "Unknown command" in l], "%s: %r" % (what, answer), run.output())


def saves_on_a_dedicated_and_a_listen_server_say_each_step(binary, demo):
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 7) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for_level("demo1")
        player = Running(game.start(["+set", "net_port", str(base + 11),
                                     "+connect", "127.0.0.1:%s" % opened_port(server.output())]))
        in_game(player)
        check_save_steps(server, "dedicated")
        shot = glob.glob(os.path.join(game.game, "save", "*_s1.tga"))
        check(not shot, "a dedicated server took a shot: %s" % shot, server.output())
        player.quit()
        server.quit()

        listen = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(listen)
        check_save_steps(listen, "listen")
        listen.quit()
        check(glob.glob(os.path.join(game.game, "save", "*_s1.tga")), "the listen save has no shot", listen.output())
    finally:
        game.close()


# ----- a dedicated server for several players ---------------------------------------------------

MAKEFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Makefile")


def dedicated_form_of_make_run():
    """The arguments make run starts a dedicated server with (where no display exists)."""
    with open(MAKEFILE) as f:
        found = re.search(r'else "\$\(CURDIR\)/build/release/oxil2" ([^;]*);', f.read())
    if not found:
        raise Failure("no dedicated form in the Makefile's run target")
    return found.group(1).split()


def menu_gone(run, game, name, timeout=30):
    """Shots until the main menu's ground no longer shows at the bottom left."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        shot = shoot(run, game, name)
        if not near(shot.pixel(20, shot.height - 20), MAIN_MENU_GROUND, 8):
            return shot
        time.sleep(0.5)
    raise Failure("the main menu stayed up in the game\n----- output -----\n" + run.output()[-6000:])


def players_join_the_dedicated_server_of_make_run(binary, demo):
    # The server make run starts without a display lets a second player in: one with +connect,
    # one typing connect at the main menu (whose menu goes as the game starts). A server full up
    # refuses a third, who reads why over the main menu.
    game = Game(binary, demo)
    try:
        server = Running(game.start(dedicated_form_of_make_run()))
        server.wait_for_level("demo1", timeout=90)
        address = "127.0.0.1:%s" % opened_port(server.output())
        one = Running(game.start(["+set", "name", "one", "+connect", address]))
        in_game(one)
        two = Running(game.start(["+set", "name", "two"]))
        wait_for_main_menu(two, game, name="two-menu")
        two.type("connect " + address)
        in_game(two)
        menu_gone(two, game, "two-game")

        server.type("sv_maxclients 2")
        server.type("map demo1")
        server.wait_for("Server: demo1", count=2, timeout=60)
        server.wait_for_level("demo1", timeout=60)
        third = Running(game.start(["+set", "name", "three", "+connect", address]))
        third.wait_for("Server is full.", timeout=90)
        check_reason_dialog(wait_for_main_menu(third, game, timeout=60, name="refused"), third)
        check(any("Server is full." in line for line in third.ask("cl_dropReason")), "the dialog holds another reason",
              third.output())
        for run in (third, two, one, server):
            run.quit()
    finally:
        game.close()


# ----- the README's hand-started server ------------------------------------------------------------

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
REPOSITORY_BINARY = "<repository>/build/release/oxil2"


def readme_commands(folder):
    """The README's command lines (indented by four blanks) that name the data folder given."""
    with open(README) as f:
        lines = [line[4:].rstrip("\n") for line in f if line.startswith("    ")]
    found = [line for line in lines if "/.local/share/%s" % folder in line]
    if not found or REPOSITORY_BINARY not in found[-1]:
        raise Failure("the README gives no commands for a folder %s" % folder)
    return found[:-1], found[-1]


def run_readme_command(game, line, port=None, server_port=None):
    """Runs a README command in bash with the case's home: the program it starts is the one under
    test, on a port of the case's own, and connects to the server's port."""
    env = dict(os.environ, HOME=game.base, XDG_CONFIG_HOME=os.path.join(game.base, "xdg"),
               ASAN_OPTIONS="detect_leaks=0", SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    if REPOSITORY_BINARY not in line:
        done = subprocess.run(["bash", "-c", line], env=env, capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, "%r failed: %s" % (line, done.stderr), done.stdout)
        return None
    line = line.replace(REPOSITORY_BINARY, "exec '%s' +set net_port %d" % (game.binary, port))
    if server_port:
        line = line.replace("+connect 127.0.0.1", "+connect 127.0.0.1:%d" % server_port)
    return Running(subprocess.Popen(["bash", "-c", line], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True))


def the_readmes_server_and_players_keep_their_settings_apart(binary, demo):
    # The README's commands for a server started by hand beside a player's game, and for a further
    # player: what is typed on the server's console and the further player's name are saved in
    # their own folders, never in the player's config.cfg, whose game still starts at the intro.
    game = Game(binary, demo)
    try:
        player_data = os.path.join(game.base, ".local", "share", "oxil2", "oxil")
        os.makedirs(player_data)
        for name in ("pak0.pk3", "default.cfg", "gamex86.so", "cgamex86.so"):  # what make run copies
            shutil.copy(os.path.join(demo, name), player_data)
        player_config = os.path.join(player_data, "config.cfg")
        with open(player_config, "w") as f:
            f.write('seta name "Owner"\n')
        base = 30000 + (os.getpid() + 71) % 20000
        setup, start = readme_commands("oxil2-server")
        for line in setup:
            run_readme_command(game, line)
        server = run_readme_command(game, start, base)
        server.wait_for_level("demo1", timeout=90)
        server_port = int(opened_port(server.output()))
        server.type("developer 1")
        server.type("seta sv_hostname apart")
        setup, start = readme_commands("oxil2-player2")
        for line in setup:
            run_readme_command(game, line)
        two = run_readme_command(game, start, base + 22, server_port)
        in_game(two)
        two.quit()
        server.quit()
        with open(player_config) as f:
            kept = f.read()
        for saved in ('developer "1"', "apart", '"two"'):
            check(saved not in kept, "%r reached the player's config.cfg:\n%s" % (saved, kept), server.output())
        check('seta name "Owner"' in kept, "the player's own name is gone:\n%s" % kept, "")
        share = os.path.join(game.base, ".local", "share")
        for folder, saved in (("oxil2-server", 'seta developer "1"'), ("oxil2-player2", 'seta name "two"')):
            path = os.path.join(share, folder, "oxil", "config.cfg")
            text = open(path).read() if os.path.exists(path) else ""
            check(saved in text, "%r is not in %s:\n%s" % (saved, path, text), "")
        own = run_readme_command(game, "cd ~/.local/share/oxil2 && %s +set net_noudp 1" % REPOSITORY_BINARY, base + 33)
        own.wait_for("----- Client Initialization Complete -----", timeout=90)
        check(any('"developer" is:"0' in line for line in own.ask("developer")), "the player's game has developer set",
              own.output())
        own.quit()
    finally:
        game.close()


# ----- the window closed in the frame of a console line ---------------------------------------------

def printed(run, text, first=0, timeout=30):
    """Waits until the program prints text as a line of its own (not as part of a typed line)."""
    run.wait_until(lambda: text in (line.strip() for line in run.lines_after(first)), timeout, repr(text))


def a_window_close_with_a_console_line_quits(binary, demo):
    # The window manager's close request and a line on standard input reach the program in one
    # frame, held busy by freeze while both are sent: the quit runs, and the program ends with
    # status 0. Once in the program's first frame (its window made while the program started, a
    # close then was dropped), once in a frame of a level in play.
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is not installed")
        return SKIPPED
    rows = [
        ("the first frame", ["+echo", "holding", "+freeze", "4"], None),
        ("a frame of a level in play", ["+map", "demo1"], "echo holding; freeze 4"),
    ]
    xvfb, display = start_xvfb()
    try:
        for frame, args, typed in rows:
            game = CheckedGame(binary, demo)
            game.display = display
            try:
                run = Running(game.start(args))
                run.wait_for("----- Client Initialization Complete -----", timeout=90)
                if typed:
                    in_game(run)
                    with run.changed:
                        first = len(run.lines)
                    run.type(typed)
                    printed(run, "holding", first)
                else:
                    printed(run, "holding")
                check(close_named_windows(display, "OXIL") > 0, "no game window on the display", run.output())
                run.type("echo after-the-close")
                try:
                    out = wait_exit(run)
                except Failure as failure:
                    raise Failure("in %s: %s" % (frame, failure))
                check("quitecho" not in out, "in %s the close ran into the next line" % frame, out)
                ended_cleanly(run, out)
            finally:
                game.close()
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


CASES = {f.__name__: f for f in (a_loaded_save_can_be_walked_at_once,
                                 cheats_follow_the_command_that_started_the_level,
                                 quoted_item_names_reach_the_game_whole,
                                 changes_made_in_the_frame_of_quit_are_written,
                                 a_refused_save_name_says_so, a_damaged_save_asks_in_a_labelled_dialog,
                                 a_save_on_a_read_only_folder_says_so_and_the_level_goes_on,
                                 saves_on_a_dedicated_and_a_listen_server_say_each_step,
                                 players_join_the_dedicated_server_of_make_run,
                                 the_readmes_server_and_players_keep_their_settings_apart,
                                 a_window_close_with_a_console_line_quits)}


def main():
    return run_case(CASES, sys.argv[1:4])


if __name__ == "__main__":
    sys.exit(main())
