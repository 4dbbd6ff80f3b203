#!/usr/bin/env python3
"""Whole-program tests of the game UI's core: start-up with the intro and the main menu, the
console window, the loading picture, Escape and pause, damaged UI data, and what a new user sees
when a game ends under them. Each case copies the demo data and the modules into a scratch base
directory, composes a journal of frames, keys, characters and console lines, and replays it in the
real oxil2 ("+set journal 2") with offscreen video and SDL's disk audio; screenshots and the
audio file are read back for pixels and samples.

Cases marked WAITING need the game UI itself; tests/e2e/CMakeLists.txt registers them once it is
built (OXIL_GAMEUI_E2E_WAITING) and passes --waiting, which a run by hand needs too.

Usage: gameui_e2e.py [--waiting] <oxil2> <demo game dir> <case>
"""
import math
import os
import struct
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, end_all, in_game, opened_port, wait_for_file  # noqa: E402

SKIPPED = 77

# Key numbers of the client's key table.
K_TAB, K_ENTER, K_ESCAPE, K_BACKQUOTE = 9, 13, 27, 96
IN_GAME = 9000  # journal time by which "+devmap demo1" has the player in the game
K_MOUSE1 = 178

# Colours of the demo's pictures and layouts (demo/ui/demo_ui.h, demo/ui/*.urc).
LOADING = (200, 120, 40)
FIRST_INTRO = (40, 170, 90)
SECOND_INTRO = (140, 60, 200)
HEALTH_BAR = (40, 200, 60)
# demomain over black: its ground (0.2, 0.25, 0.3) at alpha 0.9 twice over, halved by its bgfill;
# the banner (0.3, 0.35, 0.45) and the button faces (0.15, 0.18, 0.22) at full strength.
MAIN_MENU_GROUND = (21, 26, 31)
MAIN_MENU_BANNER = (77, 89, 115)
MAIN_MENU_BUTTON = (38, 46, 56)

# The intro's soundtrack is one song, a tone of this frequency (demo/demo_sounds.cpp).
INTRO_TONE = 330
# The console window on the 640 by 480 screen with an empty ui_consoleposition, and the left edge
# and rows of its text.
CONSOLE_WINDOW = (25, 25, 590, 240)
CONSOLE_TEXT = (28, 44, 596, 246)

# Main menu buttons: centres on the 640 by 480 screen.
BUTTONS = {"backtogame": (320, 136), "newgame": (320, 176), "options": (320, 216), "load": (320, 256),
           "save": (320, 296), "controls": (320, 336), "quit": (320, 376)}


# ----- the journal ---------------------------------------------------------------------------

class Journal:
    """Frames of a replayed session. Every pass of the event loop ends with an empty event, whose
    time is the program's clock; events are placed before the first empty event at or after their
    time. The program reads everything from here: nothing typed reaches it otherwise."""

    STEP = 6  # milliseconds between empty events

    def __init__(self):
        self.events = []  # (time, sequence, record bytes)

    def _add(self, t, type_, value=0, value2=0, data=b""):
        record = struct.pack("<6i", 0, type_, value, value2, len(data), 0) + data
        self.events.append((int(t), len(self.events), record))

    def console(self, t, text):
        self._add(t, 5, data=text.encode("latin-1") + b"\0")

    def key(self, t, key, down):
        self._add(t, 1, key, 1 if down else 0)

    def char(self, t, c):
        self._add(t, 2, ord(c) if isinstance(c, str) else c)

    def press(self, t, key, char=None):
        """A key pressed and let go 40 ms later; a printable key also gives its character."""
        self.key(t, key, True)
        if char is not None:
            self.char(t, char)
        self.key(t + 40, key, False)

    def type_line(self, t, text):
        """Characters of the text 20 ms apart, then Enter; answers the time after it."""
        for i, c in enumerate(text):
            self.press(t + 20 * i, ord(c), c)
        end = t + 20 * len(text)
        self.press(end, K_ENTER, "\r")
        return end + 60

    def motion(self, t, dx, dy):
        self._add(t, 3, dx, dy)

    def joystick(self, t, axis, value):
        self._add(t, 4, axis, value)

    def mouse_to(self, t, x, y):
        """In menu mouse mode the motion moves the cursor by pixels, clamped to the screen."""
        self.motion(t, -10000, -10000)
        self.motion(t + 6, x, y)

    def click(self, t, x, y):
        self.mouse_to(t, x, y)
        self.key(t + 30, K_MOUSE1, True)
        self.key(t + 80, K_MOUSE1, False)
        return t + 120

    def screenshot(self, t, name):
        self.console(t, "screenshot " + name)

    def write(self, game_dir, default_cfg, end):
        """journal.dat with empty events every STEP ms up to end (the session ends with quit),
        and journaldata.dat whose one record is default.cfg (later configuration files read as
        missing)."""
        self.console(end, "quit")
        events = sorted(self.events)
        out = bytearray()
        i = 0
        t = 0
        while i < len(events):
            while i < len(events) and events[i][0] <= t:
                out += events[i][2]
                i += 1
            out += struct.pack("<6i", t, 0, 0, 0, 0, 0)
            t += self.STEP
        # Time goes on after the quit, for the frames that shut down.
        for _ in range(2000):
            out += struct.pack("<6i", t, 0, 0, 0, 0, 0)
            t += self.STEP
        with open(os.path.join(game_dir, "journal.dat"), "wb") as f:
            f.write(out)
        with open(os.path.join(game_dir, "journaldata.dat"), "wb") as f:
            f.write(struct.pack("<i", len(default_cfg)) + default_cfg)


# ----- running ---------------------------------------------------------------------------------

class Session:
    """One replayed run: its output, exit status, log, screenshots and audio."""

    def __init__(self, game, status, output):
        self.game = game
        self.status = status
        self.output = output

    def log(self):
        path = os.path.join(self.game.game, "kconsole.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="latin-1") as f:
            return f.read()

    def shot(self, name):
        path = os.path.join(self.game.game, "screenshots", name + ".tga")
        check(os.path.exists(path), "no screenshot %s" % name, self.output)
        return Screenshot(path)

    def audio(self):
        path = os.path.join(self.game.base, "audio.raw")
        check(os.path.exists(path), "no audio file", self.output)
        with open(path, "rb") as f:
            data = f.read()
        frames = len(data) // 4
        return struct.unpack("<%dh" % (frames * 2), data[:frames * 4])[0::2]


def replay(game, journal, end, extra=(), timeout=400):
    """Writes the journal and runs oxil2 on it; answers the Session."""
    with open(os.path.join(game.game, "default.cfg"), "rb") as f:
        default_cfg = f.read()
    journal.write(game.game, default_cfg, end)
    env = dict(os.environ)
    env.update(HOME=game.base, XDG_CONFIG_HOME=os.path.join(game.base, "xdg"), ASAN_OPTIONS="detect_leaks=0",
               SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(game.base, "audio.raw"))
    env.pop("OXIL_CONSOLE_WINDOW", None)
    args = [game.binary, "+set", "fs_basepath", game.base, "+set", "journal", "2", "+set", "net_noudp", "1",
            "+set", "logfile", "2"] + list(extra)
    try:
        done = subprocess.run(args, cwd=game.base, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        raise Failure("oxil2 did not end\n" + str(expired.stdout or "")[-6000:])
    return Session(game, done.returncode, done.stdout)


class Screenshot:
    """A 640 by 480 screenshot; pixel(x, y) from the top left."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        check(len(self.data) == 640 * 480 * 3 + 18, "screenshot %s is not 640 by 480" % path, "")

    def pixel(self, x, y):
        i = 18 + ((479 - y) * 640 + x) * 3
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def count(self, x0, y0, x1, y1, wanted, step=1):
        return sum(1 for y in range(y0, y1, step) for x in range(x0, x1, step) if wanted(self.pixel(x, y)))


def near(colour, wanted, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def black(colour):
    return max(colour) <= 12


def light(colour):
    return min(colour) >= 170


def tone_level(samples, frequency, rate=22050):
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / max(len(samples), 1)


def text_lines(shot, area=CONSOLE_TEXT):
    """The console window's text lines from the top: each the set of its light pixels relative to
    the line's first row (the lines stand apart by rows without light pixels)."""
    x0, y0, x1, y1 = area
    lines, current, top = [], None, 0
    for y in range(y0, y1):
        row = {x for x in range(x0, x1) if light(shot.pixel(x, y))}
        if row and current is None:
            current, top = set(), y
        if row:
            current.update((x, y - top) for x in row)
        elif current is not None:
            lines.append(current)
            current = None
    if current is not None:
        lines.append(current)
    return lines


def shows_line(shot, line):
    """Whether one of the console window's text lines is drawn as the given one (a few edge
    pixels may differ with the ground behind the window)."""
    return any(len(line ^ other) <= max(4, len(line) // 20) for other in text_lines(shot))


# ----- reading the pack --------------------------------------------------------------------------

def read_tga(data):
    """(width, height, rows of (r, g, b, a) from the top) of an uncompressed or run-length Targa."""
    id_length, _, kind = data[0], data[1], data[2]
    width, height = struct.unpack("<HH", data[12:16])
    bits, descriptor = data[16], data[17]
    size = bits // 8
    at = 18 + id_length
    pixels = []
    if kind == 2:
        for i in range(width * height):
            pixels.append(data[at + i * size:at + (i + 1) * size])
    elif kind == 10:
        while len(pixels) < width * height:
            head = data[at]
            at += 1
            count = (head & 0x7f) + 1
            if head & 0x80:
                pixels.extend([data[at:at + size]] * count)
                at += size
            else:
                for _ in range(count):
                    pixels.append(data[at:at + size])
                    at += size
    else:
        raise Failure("unexpected Targa type %d" % kind)
    rgba = [(p[2], p[1], p[0], p[3] if size == 4 else 255) for p in pixels]
    rows = [rgba[y * width:(y + 1) * width] for y in range(height)]
    if not descriptor & 0x20:
        rows.reverse()  # stored from the bottom row
    return width, height, rows


def pack_members(demo):
    pack = zipfile.ZipFile(os.path.join(demo, "pak0.pk3"))
    return pack, set(pack.namelist())


def layout_menus(text):
    """Menu name -> (fullscreen flag, widget names) of a layout file's text."""
    menus, current = {}, None
    for raw in text.splitlines():
        line = raw.split("//", 1)[0].strip()
        words = line.split()
        if not words:
            continue
        if words[0] == "menu":
            current = words[1]
            menus[current] = [False, []]
        elif current and words[0] == "fullscreen":
            menus[current][0] = words[1] != "0"
        elif current and words[0] == "name":
            menus[current][1].append(words[1])
    return menus


# ----- cases ----------------------------------------------------------------------------------

def pack_holds_the_core_ui_data(binary, demo):
    pack, names = pack_members(demo)
    menus = {}
    for name in names:
        if name.startswith("ui/") and name.endswith(".urc"):
            menus.update(layout_menus(pack.read(name).decode("latin-1")))
    check("demomain" in menus, "no demomain menu", str(sorted(menus)))
    fullscreen, widgets = menus["demomain"]
    check(fullscreen, "demomain is not full-screen", str(menus["demomain"]))
    for widget in ("backtogame", "newgame", "load", "save", "controls", "quit"):
        check(widget in widgets, "demomain has no %s" % widget, str(widgets))
    for hud in ("weaphud", "dualweaphud", "healthhud", "bosshud"):
        check(hud in menus, "no %s menu" % hud, str(sorted(menus)))
    colours = {}
    for picture in ("loading", "zelvar", "gathering"):
        member = "textures/menu/%s.tga" % picture
        check(member in names, "no " + member, "")
        width, height, rows = read_tga(pack.read(member))
        if picture == "zelvar":
            check((width, height) == (256, 128), "zelvar is %dx%d" % (width, height), "")
        colours[picture] = rows[height // 2][width // 2][:3]
    pictures = list(colours)
    for i, a in enumerate(pictures):
        for b in pictures[i + 1:]:
            apart = max(abs(x - y) for x, y in zip(colours[a], colours[b]))
            check(apart >= 60, "%s and %s look alike: %s %s" % (a, b, colours[a], colours[b]), "")
    for member in ("fonts/oxilfont-20.zelvarfont", "gfx/fonts/oxilfont-20.tga", "music/intro.mus"):
        check(member in names, "no " + member, "")
    soundtrack = pack.read("music/intro.mus").decode("latin-1")
    songs = [w for w in soundtrack.split() if w.endswith(".mp3")]
    check(songs and all("music/" + s in names for s in songs), "the intro's song is missing: %s" % songs, soundtrack)


def intro(journal):
    """Shots of the intro's first picture at 5 s and of the main menu at 14.5 s."""
    journal.screenshot(5000, "intro")
    journal.screenshot(14500, "mainmenu")


def main_menu_shown(shot, below_console=False):
    """Whether the main menu's ground and its banner show, or (where the console window may stand
    over the banner) the face of its Quit button."""
    # The banner's ground beside its centred title.
    x, y, colour = (250, 366, MAIN_MENU_BUTTON) if below_console else (150, 46, MAIN_MENU_BANNER)
    return near(shot.pixel(20, 460), MAIN_MENU_GROUND, 8) and near(shot.pixel(x, y), colour, 12)


def check_main_menu(shot, out, what="the main menu", below_console=False):
    x, y = (250, 366) if below_console else (150, 46)
    check(main_menu_shown(shot, below_console),
          "%s is not shown: %s %s" % (what, shot.pixel(20, 460), shot.pixel(x, y)), out)


def button_shown(shot, name):
    """A button's face (its left part, clear of the title) instead of the menu's ground."""
    x, y = BUTTONS[name]
    return near(shot.pixel(x - 70, y), MAIN_MENU_BUTTON, 8)


def intro_then_main_menu(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        intro(journal)
        # backtogame is disabled outside a game: a click on it leaves the main menu up.
        journal.click(15000, *BUTTONS["backtogame"])
        journal.screenshot(15600, "afterclick")
        run = replay(game, journal, 16500, ["+set", "ui_console", "1"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        shot = run.shot("intro")
        # 256 by 128 at scale 1.5: 384 by 192 at (128, 144), on black.
        for x, y in ((130, 146), (320, 240), (509, 333)):
            check(near(shot.pixel(x, y), FIRST_INTRO), "no intro picture at %d,%d: %s" % (x, y, shot.pixel(x, y)), out)
        for x, y in ((124, 240), (516, 240), (320, 140), (320, 340), (10, 10)):
            check(black(shot.pixel(x, y)), "not black at %d,%d: %s" % (x, y, shot.pixel(x, y)), out)
        # The intro's song, not just any sound: its tone stands out of the recording.
        samples, step = run.audio(), 2205
        sung = any(tone_level(samples[i:i + step], INTRO_TONE) > 800 and
                   tone_level(samples[i:i + step], INTRO_TONE) > 3 * tone_level(samples[i:i + step], 440)
                   for i in range(0, len(samples) - step, step))
        check(sung, "the intro's song is not in the audio file", out)
        menu = run.shot("mainmenu")
        check_main_menu(menu, out)
        # A disabled widget is hidden: the ground shows where backtogame stands.
        check(button_shown(menu, "newgame") and not button_shown(menu, "backtogame"),
              "backtogame is not disabled outside a game: %s" % (menu.pixel(250, 136),), out)
        check_main_menu(run.shot("afterclick"), out, "the main menu after a click on backtogame")
    finally:
        game.close()


def check_window_rect(before, opened, out):
    """The console window stands exactly at CONSOLE_WINDOW: its edges changed the screen, the rows
    and columns just outside them did not."""
    x, y, w, h = CONSOLE_WINDOW
    changed = lambda px, py: before.pixel(px, py) != opened.pixel(px, py)
    edges = {"left": [(x, py) for py in range(y, y + h)], "right": [(x + w - 1, py) for py in range(y, y + h)],
             "top": [(px, y) for px in range(x, x + w)], "bottom": [(px, y + h - 1) for px in range(x, x + w)]}
    for side, points in edges.items():
        drawn = sum(1 for p in points if changed(*p))
        check(drawn >= 0.9 * len(points), "the console window's %s edge is not where it belongs (%d of %d)" %
              (side, drawn, len(points)), out)
    outside = [(x - 1, py) for py in range(480)] + [(x + w, py) for py in range(480)] + \
              [(px, y - 1) for px in range(640)] + [(px, y + h) for px in range(640)]
    spilled = sum(1 for p in outside if changed(*p))
    check(spilled == 0, "the console window reaches past (25, 25) 590 by 240 (%d pixels)" % spilled, out)


def console_window_opens_echoes_and_hides(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.screenshot(14500, "menu")
        journal.press(15000, K_BACKQUOTE, "`")
        journal.screenshot(15400, "open")
        t = journal.type_line(15600, "echo zebra42")
        journal.screenshot(t + 400, "echoed")
        journal.press(t + 800, K_BACKQUOTE, "`")
        journal.screenshot(t + 1200, "hidden")
        # Without the strip of recent console lines, which slides in once the window hides and
        # shows faintly through the menu: the case looks at what the window itself leaves.
        run = replay(game, journal, t + 2000, ["+set", "ui_console", "1", "+set", "ui_minicon", "0"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        before, opened = run.shot("menu"), run.shot("open")
        check_window_rect(before, opened, out)
        echoed = run.shot("echoed")
        # The echoed lines scroll the window's text: new light pixels appear where there were none.
        lit = sum(1 for x in range(30, 610) for y in range(40, 260)
                  if light(echoed.pixel(x, y)) and not light(opened.pixel(x, y)))
        check(lit > 20, "no light text of the echo in the window (%d)" % lit, out)
        # The echo's own line, not only the typed command that the window shows.
        check("zebra42" in [line.rstrip() for line in run.log().splitlines()], "the echo is not in kconsole.log",
              run.log()[-3000:])
        hidden = run.shot("hidden")
        check_main_menu(hidden, out, "the main menu after the window hid")
        x, y, w, h = CONSOLE_WINDOW
        left = sum(1 for px in range(x, x + w, 4) for py in range(y, y + h, 4)
                   if not near(hidden.pixel(px, py), before.pixel(px, py), 8))
        check(left == 0, "the console window left %d pixels behind when it hid" % left, out)
    finally:
        game.close()


def a_notepad_from_the_console_window_takes_what_is_typed(binary, demo):
    # In game the console window's line "notepad" opens the editor over it; what is typed next
    # goes into the editor's text, without a click into it first, wherever the cursor rests: here
    # on the spot where the editor's close box comes up (its window at (100, 100), 450 wide).
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.press(IN_GAME, K_BACKQUOTE, "`")
        journal.mouse_to(IN_GAME + 200, 540, 109)
        t = journal.type_line(IN_GAME + 400, "notepad")
        journal.screenshot(t + 600, "opened")
        for i, c in enumerate("zebra"):
            journal.press(t + 900 + 20 * i, ord(c), c)
        journal.screenshot(t + 1500, "typed")
        run = replay(game, journal, t + 2000, ["+set", "ui_console", "1", "+set", "ui_minicon", "0", "+devmap", "demo1"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        opened, typed = run.shot("opened"), run.shot("typed")
        # The editor's white text area, 300 high in the window, below its menu bar.
        area = [(x, y) for x in range(104, 528) for y in range(140, 376)]
        white = sum(1 for x, y in area if min(opened.pixel(x, y)) >= 250)
        check(white > 50000, "no notepad over the console window (%d white pixels)" % white, out)
        ink = sum(1 for x, y in area if max(typed.pixel(x, y)) < 90 and min(opened.pixel(x, y)) >= 250)
        check(ink > 20, "the typed text is not in the notepad (%d pixels of text)" % ink, out)
    finally:
        game.close()


def a_click_right_of_a_fields_text_types_after_it(binary, demo):
    # The options menu's name field holds "Player": a click right of the text and typing
    # "Tester" make "PlayerTester", as it shows once the focus has moved on.
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(14500, "pushmenu options")
        # The field stands at (250, 180), 250 by 24, on the options menu in the middle.
        journal.click(15500, 450, 192)
        for i, c in enumerate("Tester"):
            journal.press(15700 + 60 * i, ord(c), c)
        journal.press(16200, K_TAB, "\t")
        journal.console(16400, "name")
        journal.screenshot(16500, "typed")
        journal.console(16700, "name PlayerTester")
        journal.screenshot(17000, "expected")
        run = replay(game, journal, 17400)
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        named = [line for line in run.log().splitlines() if line.startswith('"name" is:')]
        check(named and named[0].startswith('"name" is:"PlayerTester'), "the name is not PlayerTester: %s" % named,
              run.log()[-2000:])
        typed, expected = run.shot("typed"), run.shot("expected")
        differ = sum(1 for x in range(250, 500) for y in range(180, 204) if typed.pixel(x, y) != expected.pixel(x, y))
        check(differ == 0, "the field does not show PlayerTester (%d pixels differ)" % differ, out)
    finally:
        game.close()


def loading_picture_then_the_game_without_cursor(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.mouse_to(14800, 320, 400)
        journal.screenshot(14900, "cursor")
        # The shot is taken in the frame drawn right after the level's load began.
        journal.console(15000, "map demo1; screenshot loading")
        journal.screenshot(24000, "ingame")
        run = replay(game, journal, 25000, ["+set", "ui_console", "1"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        # The arrow is white from its point down and right; on the menu it stands where the mouse
        # went, which the probe in game checks, with the two places a cursor left in game mode
        # would stand: the screen's origin (the mouse reads 0, 0 outside menu mode) and its centre.
        cursor = lambda shot, x=320, y=400: shot.count(x, y, x + 10, y + 12, lambda c: min(c) >= 250)
        check(cursor(run.shot("cursor")) >= 30, "no cursor on the main menu at 320,400 (%d)" % cursor(run.shot("cursor")), out)
        loading = run.shot("loading")
        for x, y in ((194, 178), (320, 240), (445, 301)):
            check(near(loading.pixel(x, y), LOADING), "no loading picture at %d,%d: %s" % (x, y, loading.pixel(x, y)), out)
        for x, y in ((189, 240), (451, 240), (320, 172), (320, 308)):
            check(black(loading.pixel(x, y)), "not black around the loading picture at %d,%d" % (x, y), out)
        shot = run.shot("ingame")
        world = shot.count(0, 60, 640, 420, lambda c: not black(c), step=8)
        check(world > 2000, "no world drawn in game (%d)" % world, out)
        check(not near(shot.pixel(150, 46), MAIN_MENU_BANNER, 8), "the main menu is still up", out)
        bar = shot.count(8, 8, 152, 22, lambda c: near(c, HEALTH_BAR, 40))
        check(bar > 500, "no full health bar in the HUD (%d)" % bar, out)
        arrow = max(cursor(shot, x, y) for x, y in ((320, 400), (0, 0), (320, 240)))
        check(arrow < 5, "a cursor is drawn in game (%d white pixels in an arrow's place)" % arrow, out)
    finally:
        game.close()


def paused(log, after):
    """The values the "paused" queries printed after the marker, in order."""
    values = []
    for line in log[log.index(after):].splitlines():
        if line.startswith('"paused" is:"'):
            values.append(line.split('"')[3])
    return values


def escape_pauses_and_returns(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(15000, "map demo1")
        journal.console(23000, "echo escape-starts")
        journal.press(23200, K_ESCAPE, "\x1b")
        journal.screenshot(24000, "menu")
        journal.console(24100, "paused")
        journal.press(24500, K_ESCAPE, "\x1b")
        journal.screenshot(25300, "game")
        journal.console(25400, "paused")
        journal.press(26000, K_ESCAPE, "\x1b")
        journal.click(26800, *BUTTONS["backtogame"])
        journal.screenshot(27600, "back")
        journal.console(27700, "paused")
        run = replay(game, journal, 28500, ["+set", "ui_console", "1"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        menu = run.shot("menu")
        check_main_menu(menu, out, "the main menu after Escape in game")
        check(button_shown(menu, "backtogame"), "backtogame is not enabled in game: %s" % (menu.pixel(250, 136),), out)
        for name in ("game", "back"):
            shot = run.shot(name)
            check(not near(shot.pixel(150, 46), MAIN_MENU_BANNER, 8), "the menu stayed up (%s)" % name, out)
            check(shot.count(0, 60, 640, 420, lambda c: not black(c), step=8) > 2000, "no world (%s)" % name, out)
        log = run.log()
        check("escape-starts" in log, "no marker in the log", log[-3000:])
        check(paused(log, "escape-starts") == ["1", "0", "0"], "paused: %s" % paused(log, "escape-starts"), log[-3000:])
    finally:
        game.close()


def broken_ui_data_still_reaches_the_main_menu(binary, demo):
    cases = [
        ("no inventory script", ["+set", "ui_inventoryfile", "global/nosuch.scr"], {},
         "inv: error on line 0: Script::LoadFile : Couldn't load global/nosuch.scr"),
        ("a layout of a class that does not exist", [], {"ui/broken.urc": "menu broken 100 100\nresource NoSuchWidget\n{\n}\n"},
         "UI: File 'ui/broken.urc' around line '2': Tried to instantiate a widget that doesn't exist"),
        ("a layout with an unterminated string", [], {"ui/broken.urc": 'menu broken 100 100\nbgcolor "0 0 0\n'},
         "Line 2 is incomplete while reading string in file ui/broken.urc"),
        ("a malformed inventory script", [], {"global/inventory.scr": 'inv_width "64\n'},
         "inv: error on line 1: Line 1 is incomplete while reading string in file global/inventory.scr"),
    ]
    for what, extra, files, reported in cases:
        game = Game(binary, demo)
        try:
            if files:
                with zipfile.ZipFile(os.path.join(game.game, "pak1.pk3"), "w") as pack:
                    for name, text in files.items():
                        pack.writestr(name, text)
            journal = Journal()
            journal.screenshot(14500, "mainmenu")
            run = replay(game, journal, 15500, ["+set", "ui_console", "1"] + extra)
            out = run.output
            check(run.status == 0, "%s: exit status %d" % (what, run.status), out)
            check(reported in out, "%s: not reported (%r)" % (what, reported), out)
            check_main_menu(run.shot("mainmenu"), out, "%s: the main menu" % what)
        finally:
            game.close()


def new_user_reads_the_error_and_quits(binary, demo):
    # With the demo's own default.cfg (ui_console 1), typed in the console window in game: a map
    # that does not exist leaves the game running with the error in the window; a server that
    # goes away leaves the disconnected client's screen, the main menu, with the shutdown line
    # in the window. Either way the screen beside the window shows the one or the other (not a
    # game frame kept from before, not black), Escape reaches the main menu and its Quit ends
    # the program with status 0. The error's line in the window is told by its pixels: the same
    # text echoed later in the same window is drawn the same way. The player has been to the
    # main menu and back in game first, so that its backtogame was enabled: the disconnected
    # client's main menu must not offer it (it would pop the menu to a black screen).
    cases = [
        ("map nosuch typed in game", "map nosuch", "Can't find map maps/nosuch.bsp", False),
        ("a lost server", "killserver", "----- Server Shutdown -----", True),
    ]
    for what, line, error, disconnected in cases:
        game = Game(binary, demo)
        try:
            journal = Journal()
            journal.console(15000, "map demo1")
            journal.press(22000, K_ESCAPE, "\x1b")
            journal.click(22600, *BUTTONS["backtogame"])
            journal.press(23500, K_BACKQUOTE, "`")
            t = journal.type_line(23900, line)
            journal.screenshot(t + 2000, "after")
            # The main menu that a lost game brings up takes the focus: a click gives the
            # keyboard back to the window.
            t = journal.click(t + 2200, 560, 60)
            t = journal.type_line(t + 200, "echo " + error)
            journal.screenshot(t + 600, "echoed")
            # The window has the focus: the console key hides it.
            journal.press(t + 800, K_BACKQUOTE, "`")
            journal.press(t + 1200, K_ESCAPE, "\x1b")
            journal.screenshot(t + 2200, "menu")
            journal.click(t + 2400, *BUTTONS["quit"])
            # The journal ends with a quit of its own: this line runs only if the button did not
            # end the program.
            journal.console(t + 4400, "echo still-running-after-quit")
            run = replay(game, journal, t + 6800, [])
            out = run.output
            check(run.status == 0, "%s: Quit did not end with status 0 (%d)" % (what, run.status), out)
            check("still-running-after-quit" not in run.log(), "%s: the Quit button did not end the program" % what, out)
            # The engine's line and the echo's (which ends in a blank).
            log = [logged.rstrip() for logged in run.log().splitlines()]
            check(log.count(error) >= 2, "%s: the error is not in kconsole.log" % what, "\n".join(log[-60:]))
            after, echoed = run.shot("after"), run.shot("echoed")
            lines = text_lines(echoed)
            check(len(lines) >= 2 and len(lines[-2]) >= 40, "%s: the echo is not in the window" % what, out)
            check(shows_line(after, lines[-2]), "%s: the window does not show the error" % what, out)
            health = after.count(8, 8, 152, 22, lambda c: near(c, HEALTH_BAR, 40))
            world = after.count(0, 280, 640, 420, lambda c: not black(c), step=8)
            if disconnected:
                check_main_menu(after, out, "%s: the disconnected client's main menu" % what, below_console=True)
                check(health == 0, "%s: the game's HUD stayed on the screen (%d)" % (what, health), out)
            else:
                check(world > 1000 and health > 500, "%s: the game is not drawn beside the window (%d, %d)" %
                      (what, world, health), out)
            menu = run.shot("menu")
            check_main_menu(menu, out, "%s: the main menu" % what)
            check(button_shown(menu, "backtogame") != disconnected, "%s: backtogame is %s on the main menu" %
                  (what, "offered" if disconnected else "not offered"), out)
        finally:
            game.close()


def shoot(run, game, name):
    """Types "screenshot <name>" and answers the picture once its file is whole (the shot's
    "Wrote" line goes to the game view's centre print, not to the console)."""
    path = os.path.join(game.game, "screenshots", name + ".tga")
    if os.path.exists(path):
        os.remove(path)
    run.type("screenshot " + name)
    wait_for_file(path, 640 * 480 * 3 + 18, 30, run.output)
    return Screenshot(path)


def kicked_player_sees_the_menu_and_the_error(binary, demo):
    # A kick comes over the network from a dedicated server, so this client is not replayed (a
    # replay takes its packets from the journal too): its console lines come on standard input.
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 4243) % 20000
        server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "2",
                                     "+set", "net_port", str(base), "+map", "demo1"]))
        server.wait_for_level("demo1")
        player = Running(game.start(["+set", "net_port", str(base + 11), "+set", "name", "newuser",
                                     "+set", "logfile", "2", "+connect", "127.0.0.1:%s" % opened_port(server.output())]))
        in_game(player)
        ingame = shoot(player, game, "ingame")
        server.type("kick newuser")
        player.wait_for("was kicked", timeout=30)
        # Shots until the main menu has come up (it slides in).
        def menu_up():
            shot = shoot(player, game, "kicked")
            return main_menu_shown(shot, below_console=True) and shot
        kicked = player.wait_until(menu_up, 30, "the main menu after the kick")
        out = player.quit()
        changed = sum(1 for x in range(0, 640, 8) for y in range(0, 480, 8) if ingame.pixel(x, y) != kicked.pixel(x, y))
        check(changed > 500, "the window kept the game frame after the kick", out)
        check_main_menu(kicked, out, "the main menu after the kick", below_console=True)
        check(not button_shown(kicked, "backtogame"), "backtogame is offered after the kick", out)
        with open(os.path.join(game.game, "kconsole.log"), encoding="latin-1") as f:
            check("was kicked" in f.read(), "the kick is not in the console's log", out)
        server.quit()
    finally:
        end_all()
        game.close()


READY = (pack_holds_the_core_ui_data, intro_then_main_menu, console_window_opens_echoes_and_hides,
         a_notepad_from_the_console_window_takes_what_is_typed, a_click_right_of_a_fields_text_types_after_it,
         loading_picture_then_the_game_without_cursor, escape_pauses_and_returns,
         broken_ui_data_still_reaches_the_main_menu, new_user_reads_the_error_and_quits,
         kicked_player_sees_the_menu_and_the_error)
WAITING = ()


def main(ready, waiting):
    args = sys.argv[1:]
    run_waiting = "--waiting" in args
    args = [a for a in args if a != "--waiting"]
    binary, demo, case = args[:3]
    cases = {f.__name__: f for f in ready + waiting}
    if case not in cases:
        print("unknown case %s" % case)
        return 2
    if cases[case] in waiting and not run_waiting:
        print("skipped %s: it waits for the game UI (--waiting runs it)" % case)
        return SKIPPED
    try:
        cases[case](binary, demo)
    except Failure as failure:
        print("FAILED %s: %s" % (case, failure))
        return 1
    print("passed %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main(READY, WAITING))
