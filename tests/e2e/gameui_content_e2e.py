#!/usr/bin/env python3
"""Whole-program tests of the game UI's content on a development map ("+devmap demo1"): the
health bar following the health, the inventory with its models, the Medkit's use and its tone,
its time-out, the save menu's save and load, the controls menu, the map picker and the letterbox.
The harness (composed journal, replay, screenshots, audio) is gameui_e2e.py's.

A replay runs as fast as the program can go, many times faster than real time, while SDL's disk
audio device takes its samples in real time; the case that listens for a tone feeds its journal
through a pipe at the pace of its time stamps around the tone (PacedJournal), so that the game
clock keeps step with the recording there.

Usage: gameui_content_e2e.py [--waiting] <oxil2> <demo game dir> <case>
"""
import fcntl
import glob
import io
import os
import re
import stat
import struct
import sys
import termios
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, check  # noqa: E402
from gameui_e2e import (HEALTH_BAR, K_BACKQUOTE, K_ENTER, K_MOUSE1, Journal, black, layout_menus, main, near,  # noqa: E402
                        pack_members, read_tga, replay, tone_level)

IN_GAME = 9000  # journal time by which "+devmap demo1" has the player in the game

# The health HUD's bar (demo/ui/hud.urc): 124 pixels from (8, 8), 14 high.
BAR_X, BAR_Y, BAR_WIDTH = 8, 15, 124
# The inventory (demo/global/inventory.scr): type buttons 64 by 64 at the right edge from y 80,
# the open type's items 96 by 64 to their left.
TYPES_X, TYPES_Y = 576, 80
ITEMS_X = 480
WEAPONS_BUTTON = (60, 90, 150)
ITEMS_BUTTON = (60, 140, 80)
SELECT_TONE, REJECT_TONE = 1200, 300  # sound/inventory/select.wav and reject.wav


def devmap():
    return ["+set", "ui_console", "1", "+devmap", "demo1"]


def bar_run(shot):
    """The length of the health bar's filled run, from its left end."""
    run = 0
    for x in range(BAR_X, BAR_X + BAR_WIDTH + 4):
        if near(shot.pixel(x, BAR_Y), HEALTH_BAR, 40):
            run = x - BAR_X + 1
    return run


def wav_tone(data):
    """The frequency of a mono 16-bit wav's tone, from its zero crossings."""
    with wave.open(io.BytesIO(data)) as w:
        rate, frames = w.getframerate(), w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return crossings * rate / len(samples)


class PacedJournal(Journal):
    """A journal fed to the program through a named pipe. Records before the paced span go as
    fast as the program reads them; within it each empty event waits until the program has taken
    everything before it and until its time stamp's distance from the previous one has passed in
    real time. The game clock then runs no faster than the wall clock there, as SDL's disk audio
    device does, and a sound the game starts plays out in the recording before the game's own
    end-of-sound time (its start, its length and a quarter second of game time) stops it. Without
    the pacing a replay several times faster than real time ends a tone after one or two of the
    device's buffers."""

    def __init__(self, paced_from, paced_to):
        super().__init__()
        self.paced = (paced_from, paced_to)
        self.feeder = None
        self.fifo = None
        self.error = None

    def write(self, game_dir, default_cfg, end):
        super().write(game_dir, default_cfg, end)
        self.fifo = os.path.join(game_dir, "journal.dat")
        with open(self.fifo, "rb") as f:
            data = f.read()
        os.unlink(self.fifo)
        os.mkfifo(self.fifo)
        self.feeder = threading.Thread(target=self._feed, args=(data,), daemon=True)
        self.feeder.start()

    def _feed(self, data):
        try:
            with open(self.fifo, "wb", buffering=0) as pipe:
                fd = pipe.fileno()
                pending = bytearray()
                last = None
                at = 0
                while at < len(data):
                    t, kind, _, _, length, _ = struct.unpack_from("<6i", data, at)
                    pending += data[at:at + 24 + length]
                    at += 24 + length
                    if kind != 0:
                        continue  # an input event goes with the empty event that ends its pass
                    if self.paced[0] <= t <= self.paced[1]:
                        self._wait_drained(fd)
                        if last is not None:
                            delay = (t - last[0]) / 1000.0 - (time.monotonic() - last[1])
                            if delay > 0:
                                time.sleep(delay)
                        last = (t, time.monotonic())
                    pipe.write(bytes(pending))
                    pending.clear()
        except BrokenPipeError:
            pass  # the program quit before the last frames after its quit, as it may
        except Exception as error:  # noqa: BLE001 - reported by finish()
            self.error = error

    @staticmethod
    def _wait_drained(fd):
        """Until the program has read everything written so far (its own read buffer holds at
        most the last pass then)."""
        count = bytearray(4)
        while True:
            fcntl.ioctl(fd, termios.FIONREAD, count)
            if struct.unpack("<i", count)[0] == 0:
                return
            time.sleep(0.0005)

    def finish(self):
        """After the run: a program that never opened the pipe leaves the feeder waiting for a
        reader; a reader opened and closed here lets it end."""
        if self.feeder is None:
            return
        if self.feeder.is_alive() and stat.S_ISFIFO(os.stat(self.fifo).st_mode):
            os.close(os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK))
        self.feeder.join(10)
        check(not self.feeder.is_alive(), "the journal feeder did not end", "")
        if self.error:
            raise Failure("the journal feeder failed: %s" % self.error)


# ----- cases ----------------------------------------------------------------------------------

def pack_holds_the_content_data(binary, demo):
    pack, names = pack_members(demo)
    script = pack.read("global/inventory.scr").decode("latin-1")
    lines = [l.split("//", 1)[0].split() for l in script.splitlines()]
    lines = [l for l in lines if l]
    types = [l[1] for l in lines if l[0] == "typedef"]
    items = [l[1] for l in lines if l[0] == "item"]
    check(len(types) == 2, "not two types: %s" % types, script)
    check("Medkit" in items and "Pistol" in items, "no Pistol and Medkit: %s" % items, script)
    check(["ammo", "Bullets"] in lines, "the weapon has no ammo", script)
    for words in lines:
        if words[0] in ("model", "hudmodel"):
            check(words[1] in names, "no item model %s" % words[1], script)
            tik = pack.read(words[1]).decode("latin-1")
            skel = re.search(r"skelmodel\s+(\S+)", tik)
            check(skel and "models/items/" + skel.group(1) in names, "the model's skeleton is missing", tik)
        if words[0].endswith("shader") or words[0] in ("bg", "bg_tile"):
            check(words[1] + ".tga" in names, "no picture %s" % words[1], script)
        if words[0].endswith("sound"):
            check(words[1] in names, "no sound %s" % words[1], script)
    tones = [wav_tone(pack.read(l[1])) for l in lines if l[0] in ("inv_selectsound", "inv_rejectsound", "inv_changesound")]
    check(len(tones) == 3, "not three inventory sounds", script)
    for i, a in enumerate(tones):
        for b in tones[i + 1:]:
            check(abs(a - b) > 100, "inventory tones alike: %s" % tones, "")

    menus, load_layout = {}, None
    for name in names:
        if name.startswith("ui/") and name.endswith(".urc"):
            text = pack.read(name).decode("latin-1")
            menus.update(layout_menus(text))
            if "resource OXILLoadGameClass" in text:
                check("LoadSaveShot" in text, "the load list has no LoadSaveShot beside it", text)
                load_layout = name
            if "resource OxilBindList" in text:
                bind_file = re.search(r'filename\s+"([^"]+)"', text).group(1)
                check(bind_file in names, "no bind script %s" % bind_file, text)
                bind_text = pack.read(bind_file).decode("latin-1")
                check(bind_text.count("binditem") >= 10, "a short bind script", bind_text)
    check(load_layout is not None, "no layout with the load and save list", str(sorted(menus)))
    for hud in ("weaphud", "dualweaphud", "healthhud", "bosshud"):
        check(hud in menus, "no %s" % hud, str(sorted(menus)))
    hud = pack.read("ui/hud.urc").decode("latin-1")
    for word in ("playerstat", "maxplayerstat", "statbar", "itemstat", "invmodelrender", "statbar_shader"):
        check(re.search(r"^%s\b" % word, hud, re.M), "the HUD uses no %s" % word, hud)
    for shader in re.findall(r"^statbar\w*shader\w*\s+(\S+)", hud, re.M):
        check(shader + ".tga" in names, "no HUD picture %s" % shader, hud)
    width, height, _ = read_tga(pack.read("textures/menu/no_saved_games.tga"))
    check(width > 0 and height > 0, "no no_saved_games picture", "")

    default_cfg = open(os.path.join(demo, "default.cfg")).read()
    for command in ("inventory", "nextinv", "previnv", "warpinv"):
        check(re.search(r'^bind \S+ "%s\b' % command, default_cfg, re.M), "default.cfg binds no %s" % command, default_cfg)
    check(re.search(r'^seta ui_console "1"', default_cfg, re.M), "default.cfg does not set ui_console 1", default_cfg)


def health_bar_follows_health(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(IN_GAME, "cmd setstat 0 25")
        journal.screenshot(IN_GAME + 1500, "quarter")
        journal.console(IN_GAME + 2000, "cmd setstat 0 75")
        journal.screenshot(IN_GAME + 3500, "threequarters")
        run = replay(game, journal, IN_GAME + 4500, devmap())
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        for name, health in (("quarter", 25), ("threequarters", 75)):
            length = bar_run(run.shot(name))
            wanted = BAR_WIDTH * health / 100
            check(abs(length - wanted) <= 2, "health %d: a bar of %d pixels, not %g" % (health, length, wanted), out)
    finally:
        game.close()


def model_pixels(shot, x0, y0, x1, y1):
    """Distinct colours in a box: an item model is shaded and checked, its frame flat."""
    return len({shot.pixel(x, y) for y in range(y0 + 6, y1 - 6, 2) for x in range(x0 + 12, x1 - 12, 2)})


def inventory_opens_uses_the_medkit_and_closes(binary, demo):
    game = Game(binary, demo)
    try:
        # The select tone starts with the use at IN_GAME + 8800 and lasts 0.25 s.
        journal = PacedJournal(IN_GAME + 8600, IN_GAME + 9800)
        journal.console(IN_GAME, "cmd setstat 0 50")
        journal.press(IN_GAME + 500, ord("i"), "i")  # inventory
        journal.screenshot(IN_GAME + 1300, "open")
        journal.screenshot(IN_GAME + 7500, "idle")  # closed after 5 s without a key
        journal.press(IN_GAME + 8000, ord("2"), "2")  # warpinv items: the Medkit current
        journal.screenshot(IN_GAME + 8600, "medkit")
        journal.press(IN_GAME + 8800, K_MOUSE1)  # +attackright uses it, and the quick selection closes
        journal.screenshot(IN_GAME + 10500, "used")
        try:
            run = replay(game, journal, IN_GAME + 11500, devmap())
        finally:
            journal.finish()
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        shot = run.shot("open")
        # Browsing puts the cursor on the middle of the open type's button: probe beside it.
        check(near(shot.pixel(TYPES_X + 8, TYPES_Y + 56), WEAPONS_BUTTON, 30),
              "no weapons button at the script's edge: %s" % (shot.pixel(TYPES_X + 8, TYPES_Y + 56),), out)
        # The buttons' middles carry their type's name: the probes stand below it.
        check(near(shot.pixel(TYPES_X + 32, TYPES_Y + 110), ITEMS_BUTTON, 30), "no items button below it", out)
        check(model_pixels(shot, ITEMS_X, TYPES_Y, ITEMS_X + 96, TYPES_Y + 64) > 6, "no pistol model in its box", out)
        idle = run.shot("idle")
        check(not near(idle.pixel(TYPES_X + 32, TYPES_Y + 46), WEAPONS_BUTTON, 10), "still open after 5 s", out)
        medkit = run.shot("medkit")
        check(model_pixels(medkit, ITEMS_X, TYPES_Y, ITEMS_X + 96, TYPES_Y + 64) > 6, "no medkit model", out)
        check("Used the Medkit: health 75" in run.log(), "the module's use line is not logged", run.log()[-3000:])
        used = run.shot("used")
        check(abs(bar_run(used) - BAR_WIDTH * 0.75) <= 2, "the bar did not rise to 75 (%d)" % bar_run(used), out)
        check(not near(used.pixel(TYPES_X + 32, TYPES_Y + 110), ITEMS_BUTTON, 10), "the use did not close it", out)
        samples = run.audio()
        step = 2205
        found = any(tone_level(samples[i:i + step], SELECT_TONE) > 800 and
                    tone_level(samples[i:i + step], SELECT_TONE) > 3 * tone_level(samples[i:i + step], REJECT_TONE)
                    for i in range(0, len(samples) - step, step))
        check(found, "no select tone in the audio", out)
    finally:
        game.close()


def save_menu_saves_and_loads(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(IN_GAME, "cmd setstat 0 40")
        journal.console(IN_GAME + 1500, "pushmenu loadsave")
        journal.console(IN_GAME + 2500, "widgetcommand savelist savegame")
        journal.screenshot(IN_GAME + 4000, "saved")
        journal.console(IN_GAME + 4500, "popmenu")
        journal.console(IN_GAME + 5000, "cmd setstat 0 90")
        journal.screenshot(IN_GAME + 6500, "changed")
        journal.console(IN_GAME + 7000, "pushmenu loadsave")
        journal.press(IN_GAME + 8000, K_ENTER, "\r")  # the list has the focus: Enter loads row 1
        journal.screenshot(IN_GAME + 16000, "loaded")
        run = replay(game, journal, IN_GAME + 17000, devmap(), timeout=600)
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        saved = run.shot("saved")
        # The menu is centred: the list at (40, 60), 560 wide; row 1, selected, below its header.
        text = saved.count(44, 77, 596, 93, lambda c: max(c) < 90)
        check(text > 30, "row 1 shows no comment, time and date (%d dark pixels)" % text, out)
        shot_box = len({saved.pixel(x, y) for x in range(44, 196, 4) for y in range(244, 356, 4)})
        check(shot_box > 12, "LoadSaveShot shows no shot (%d colours)" % shot_box, out)
        shots = glob.glob(os.path.join(game.game, "save", "*.tga"))
        check(len(shots) == 1, "not one save shot: %s" % shots, out)
        with open(shots[0], "rb") as f:
            width, height, rows = read_tga(f.read())
        green = sum(1 for row in rows[:height // 8] for p in row[:width // 3] if near(p[:3], HEALTH_BAR, 50))
        check(green > 10, "the save shot has no HUD", out)
        # The list's white ground would fill the middle of the picture were the menu in it.
        white = sum(1 for row in rows[height // 8:height * 3 // 4] for p in row[width // 16:width * 9 // 16]
                    if min(p[:3]) >= 240)
        check(white < width * height // 40, "the save shot shows the menu (%d white pixels)" % white, out)
        check(abs(bar_run(run.shot("changed")) - BAR_WIDTH * 0.9) <= 2, "the health change did not show", out)
        check("Loading game..." in run.log(), "no Loading game... in the log", run.log()[-3000:])
        check(abs(bar_run(run.shot("loaded")) - BAR_WIDTH * 0.4) <= 2,
              "the bar is not back at the saved health (%d)" % bar_run(run.shot("loaded")), out)
    finally:
        game.close()


def controls_maplist_and_letterbox(binary, demo):
    game = Game(binary, demo)
    try:
        journal = Journal()
        journal.console(IN_GAME, "pushmenu controls")
        journal.screenshot(IN_GAME + 1200, "controls")
        journal.console(IN_GAME + 1500, "popmenu")
        journal.console(IN_GAME + 2000, "cmd setstat 16 8192")
        journal.screenshot(IN_GAME + 3000, "letterbox")
        journal.console(IN_GAME + 3200, "cmd setstat 16 0")
        # In game the mouse turns the view: the console window (backquote) hands it to the UI, as
        # a player typing maplist there has it.
        journal.press(IN_GAME + 3300, K_BACKQUOTE, "`")
        journal.console(IN_GAME + 3500, "maplist")
        journal.screenshot(IN_GAME + 4300, "maplist")
        # The picker's window stands at (100, 50); its first row below the title and the header.
        t = journal.click(IN_GAME + 4600, 130, 92)
        journal.click(t + 50, 130, 92)
        run = replay(game, journal, IN_GAME + 14000, ["+set", "ui_console", "1", "+devmap", "demo1"])
        out = run.output
        check(run.status == 0, "exit status %d" % run.status, out)
        controls = run.shot("controls")
        rows = sum(1 for y in range(60, 320, 24) if controls.count(30, y, 560, y + 20, lambda c: min(c) > 170) > 20)
        check(rows >= 8, "the controls menu shows %d rows of the bind script" % rows, out)
        letterbox = run.shot("letterbox")
        # The strip of recent console lines (500 by 100 at the top right) is drawn over the game
        # view, bars and all: the top bar's rows under it are looked at left of it only.
        for y in (2, 60, 118, 362, 420, 477):
            width = 140 if y < 100 else 640
            check(letterbox.count(0, y, width, y + 1, black) == width, "row %d is not black" % y, out)
        check(letterbox.count(0, 140, 640, 340, lambda c: not black(c), step=8) > 500, "no world between the bars", out)
        check(not near(letterbox.pixel(BAR_X + 20, BAR_Y), HEALTH_BAR, 40), "the HUD is not hidden", out)
        maplist = run.shot("maplist")
        dark = maplist.count(104, 86, 490, 99, lambda c: max(c) < 90)
        check(dark > 20, "the map picker lists nothing", out)
        check(out.count("Server: demo1") >= 2, "the double click did not run map demo1", out)
    finally:
        game.close()

# Pictures the engine itself asks for by name: the damaged-save dialog's (the label says what the
# dialog asks, the buttons say Ok and Cancel), the loading and intro pictures, the value
# selector's and slider's pictures, the key cells and the corona of a flare.
ENGINE_PICTURES = ("textures/menu/invalid", "textures/menu/okbutton", "textures/menu/cancelbutton",
                   "textures/menu/loading", "textures/menu/zelvar", "textures/menu/gathering",
                   "textures/menu/arrow_left", "textures/menu/arrow_left_sel", "textures/menu/arrow_right",
                   "textures/menu/arrow_right_sel", "textures/menu/slider_thumb", "textures/menu/slider_thumb_sel",
                   "textures/menu/presskey", "textures/bind/emptykey", "textures/sprites/corona",
                   "gfx/2d/arrow_left", "gfx/2d/arrow_right", "gfx/2d/mouse_arrow")
PICTURE_EXTENSIONS = (".tga", ".jpg")


def shader_definitions(text):
    """The names a shader script defines: the words at the outer level that a brace follows."""
    names, depth, last = set(), 0, None
    for word in re.sub(r"//[^\n]*", "", text).replace("{", " { ").replace("}", " } ").split():
        if word == "{":
            if depth == 0 and last:
                names.add(last.lower())
            depth += 1
        elif word == "}":
            depth = max(0, depth - 1)
        last = word
    return names


def pack_holds_every_named_picture(binary, demo):
    # Every picture a layout, a script or a shader of the pack names, and every one the engine
    # names itself, is in the pack: as a picture file, or as a shader one of its scripts defines
    # (whose own pictures are named, and so checked, by the script).
    pack, names = pack_members(demo)
    lowered = {n.lower() for n in names}
    defined, named = set(), {}
    for member in names:
        if not member.endswith((".urc", ".txt", ".scr", ".shader", ".tik")):
            continue
        text = pack.read(member).decode("latin-1")
        if member.endswith(".shader"):
            defined |= shader_definitions(text)
        for word in re.sub(r"//[^\n]*", "", text).replace("\\", "/").split():
            word = word.strip('"').lower()
            if word.startswith(("textures/", "gfx/")) and not word.endswith("/"):
                named.setdefault(word, member)
    for picture in ENGINE_PICTURES:
        named.setdefault(picture, "the engine")
    check(len(named) > len(ENGINE_PICTURES), "no picture named by the pack's scripts", str(sorted(named)))

    def found(name):
        stem = os.path.splitext(name)[0] if name.endswith(PICTURE_EXTENSIONS) else name
        return name in lowered or stem in defined or any(stem + e in lowered for e in PICTURE_EXTENSIONS)
    missing = sorted("%s (named by %s)" % (n, by) for n, by in named.items() if not found(n))
    check(not missing, "pictures named but not in the pack: %s" % ", ".join(missing), "")



READY = (pack_holds_the_content_data, pack_holds_every_named_picture, health_bar_follows_health, inventory_opens_uses_the_medkit_and_closes,
         save_menu_saves_and_loads, controls_maplist_and_letterbox)
WAITING = ()

if __name__ == "__main__":
    sys.exit(main(READY, WAITING))
