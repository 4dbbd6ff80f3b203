#!/usr/bin/env python3
"""Whole-program tests of hostile files in the game folder: damaged or oddly named shader scripts
in packs, a configuration that makes too many variables, a FIFO named like a pack, a recording
killed in the middle (kept up to its last whole record), demo names that leave the demos folder,
an empty demo and a screenshot on a full disk. None of them keeps the game from starting or
leaves it silent. Uses the harness of client_e2e.py.

Usage: hostile_files_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, in_game, run_case, wait_for_file  # noqa: E402
from first_minutes_e2e import wait_for_main_menu  # noqa: E402

SHADER_TEXT = b"hostile { surfaceparm nodraw }\n" * 4

# Byte offsets in a central-directory record.
CD_FLAG, CD_METHOD, CD_CRC, CD_COMPRESSED, CD_SIZE, CD_OFFSET = 8, 10, 16, 20, 24, 42


def central_record(data, name):
    """The offset of the central-directory record of the member called name."""
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == name:
            return at
        at = data.find(b"PK\x01\x02", at + 4)
    raise Failure("no central record for %r" % name)


def put32(data, at, value):
    struct.pack_into("<I", data, at, value)


def patched(how):
    """A change of one field of the member's central record: (offset, value) or a function."""
    def apply(data, at):
        if callable(how):
            how(data, at)
        else:
            put32(data, at + how[0], how[1])
    return apply


def set_flag(data, at):
    data[at + CD_FLAG] |= 1


def method_99(data, at):
    struct.pack_into("<H", data, at + CD_METHOD, 99)


def into_the_data(data, at):
    put32(data, at + CD_OFFSET, struct.unpack_from("<I", data, at + CD_OFFSET)[0] + 7)


def grow_stored_size(data, at):
    put32(data, at + CD_COMPRESSED, struct.unpack_from("<I", data, at + CD_COMPRESSED)[0] + 1)


def flip_crc(data, at):
    put32(data, at + CD_CRC, struct.unpack_from("<I", data, at + CD_CRC)[0] ^ 0x5A5A5A5A)


# Each damaged member in a pack of its own: (pack, member name, deflated, damage or None).
DAMAGED_MEMBERS = [
    ("zz_size.pk3", "scripts/size.shader", True, patched((CD_SIZE, 0x7FFFFFF0))),
    ("zz_compressed.pk3", "scripts/compressed.shader", True, patched((CD_COMPRESSED, 0x7FFFFFF0))),
    ("zz_method.pk3", "scripts/method.shader", True, method_99),
    ("zz_encrypted.pk3", "scripts/encrypted.shader", True, set_flag),
    ("zz_offset_far.pk3", "scripts/offset_far.shader", True, patched((CD_OFFSET, 0x7FFFFFF0))),
    ("zz_offset_inside.pk3", "scripts/offset_inside.shader", True, into_the_data),
    ("zz_stored_size.pk3", "scripts/stored_size.shader", False, grow_stored_size),
    ("zz_crc.pk3", "scripts/crc.shader", True, flip_crc),
    ("zz_dots.pk3", "scripts/a..b.shader", True, None),
    ("zz_colons.pk3", "scripts/a::b.shader", True, None),
    ("zz_control.pk3", "scripts/a\x01b.shader", True, None),
]


def write_damaged_pack(game, pack, member, deflated, damage):
    path = os.path.join(game.game, pack)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo(member), SHADER_TEXT,
                   compress_type=zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)
    if damage:
        with open(path, "rb") as f:
            data = bytearray(f.read())
        damage(data, central_record(data, member.encode()))
        with open(path, "wb") as f:
            f.write(data)


def shown(name):
    """A member name as the warnings print it: control characters as \\xNN."""
    return "".join("\\x%02x" % ord(c) if ord(c) < 32 else c for c in name)


def damaged_shader_members_leave_the_main_menu(binary, demo):
    game = Game(binary, demo)
    try:
        for pack, member, deflated, damage in DAMAGED_MEMBERS:
            write_damaged_pack(game, pack, member, deflated, damage)
        run = Running(game.start(["+set", "net_noudp", "1"]))
        wait_for_main_menu(run, game)
        out = run.quit()
        check("Error during initialization" not in out and "Couldn't load" not in out, "an error", out)
        for pack, member, _, _ in DAMAGED_MEMBERS:
            name = shown(member)
            warned = [line for line in out.splitlines() if line.startswith("WARNING") and name in line]
            check(warned, "no warning names %s (in %s)" % (name, pack), out)
    finally:
        game.close()


def start_to_the_console(game):
    """Starts the client without a level and waits until start-up is over: it answers a typed
    command."""
    run = Running(game.start(["+set", "net_noudp", "1"]))
    run.ask("echo started", timeout=120)
    return run


def too_many_variables_are_refused_and_named(binary, demo):
    game = Game(binary, demo)
    try:
        with open(os.path.join(game.game, "autoexec.cfg"), "w") as f:
            for i in range(2000):
                f.write("seta hostile_var%d %d\n" % (i, i))
            f.write("echo autoexec ran to its end\n")
        run = start_to_the_console(game)
        out = run.quit()
        check("recursive error" not in out and "Error during initialization" not in out, "an error", out)
        check("autoexec ran to its end" in out, "the rest of the file did not run", out)
        refused = [line for line in out.splitlines()
                   if line.startswith("WARNING: autoexec.cfg: no room for the new variable hostile_var")]
        check(len(refused) == 1, "one message naming the file: %s" % refused, out)
        check("1024 console variables" in refused[0], "the message names the limit", out)
    finally:
        game.close()


def fifo_named_like_a_pack_does_not_delay_start(binary, demo):
    game = Game(binary, demo)
    try:
        os.mkfifo(os.path.join(game.game, "zz.pk3"))
        run = start_to_the_console(game)
        out = run.quit()
        check("zz.pk3 is not a regular file, skipped" in out, "the FIFO is not named", out)
    finally:
        game.close()


MAX_MSGLEN = 49152


def record_starts(data):
    """The offsets of the whole records of a demo's bytes, up to its end marker or to the first
    record cut short or of a length no record has."""
    starts, at = [], 0
    while at + 8 <= len(data):
        sequence, length = struct.unpack_from("<ii", data, at)
        if (sequence, length) == (-1, -1) or not 0 <= length <= MAX_MSGLEN or at + 8 + length > len(data):
            break
        starts.append(at)
        at += 8 + length
    return starts


def killed_recording_is_recovered_and_plays(binary, demo):
    game = Game(binary, demo)
    try:
        demos = os.path.join(game.game, "demos")
        tmp = os.path.join(demos, "killed.dm3.tmp")
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "g_syncronousClients", "1",
                                  "+set", "cg_logsnapshots", "1", "+map", "demo1"]))
        in_game(run)
        run.type("record killed")
        run.wait_for("recording to demos/killed.dm3.", timeout=30)

        def recorded():
            if not os.path.exists(tmp):
                return False
            with open(tmp, "rb") as f:
                return len(record_starts(f.read())) >= 40
        # The game state and a few seconds of play reached the file.
        run.wait_until(recorded, 60, "40 records in %s" % tmp)
        run.proc.send_signal(signal.SIGKILL)
        run.proc.wait()
        recorded_live = run.output()
        with open(tmp, "rb") as f:
            data = f.read()
        # A kill in the middle of a write leaves the last record torn: it is torn here whatever
        # the moment of the kill was.
        starts = record_starts(data)
        last = starts[-1]
        length = struct.unpack_from("<i", data, last + 4)[0]
        with open(tmp, "wb") as f:
            f.write(data[:last + 8 + length // 2])
        whole = data[:last] + struct.pack("<ii", -1, -1)
        # Beside it: one whose end was written (a kill before its rename) and one without a whole
        # record (a kill inside the first).
        with open(os.path.join(demos, "ended.dm3.tmp"), "wb") as f:
            f.write(whole)
        with open(os.path.join(demos, "torn.dm3.tmp"), "wb") as f:
            f.write(data[:5])

        again = Running(game.start(["+set", "net_noudp", "1", "+set", "cg_logsnapshots", "1",
                                    "+set", "timedemo", "1"]))
        again.wait_for("Recovered demos/killed.dm3", timeout=60)
        again.type("demo killed")
        again.wait_for(" fps", timeout=120)
        out = again.quit()
        check("Removed demos/torn.dm3.tmp, left by a recording that did not finish." in out, "no removal said", out)
        check(sorted(os.listdir(demos)) == ["ended.dm3", "killed.dm3"], "demos: %s" % os.listdir(demos), out)
        for name in ("killed.dm3", "ended.dm3"):
            with open(os.path.join(demos, name), "rb") as f:
                check(f.read() == whole, "%s is not the whole records before the torn one and the end" % name, out)
        check("Demo file was truncated." not in out, "the torn record was played", out)
        played = [l for l in out.splitlines() if l.startswith("cg snapshot ")]
        check(played and all(l in recorded_live for l in played),
              "the demo did not play the snapshots recorded: %d played" % len(played), out)
        print("killed with %d records written; %d recovered, %d snapshots played" % (
            len(starts), len(starts) - 1, len(played)))
    finally:
        game.close()


def refused_demo_names_make_nothing(binary, demo):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+set", "g_syncronousClients", "1", "+map", "demo1"]))
        in_game(run)
        for name in ("/some/abs/path", "../../escape", "a\\b", "sub/../../escape"):
            said = [l for l in run.ask("record " + name) if '"%s"' % name in l or l.startswith("recording to")]
            check(said == ['WARNING: record: refused file name "%s"' % name], "record %s: %r" % (name, said),
                  run.output())
        check(not os.path.exists(os.path.join(game.game, "demos")), "a demo folder was made", run.output())
        check(not os.path.exists(os.path.join(game.base, "escape.dm3")), "a demo escaped", run.output())
        run.type("record fine")
        run.wait_for("recording to demos/fine.dm3.", timeout=30)
        run.type("stoprecord")
        run.wait_for("Stopped demo.", timeout=30)
        run.quit()
    finally:
        game.close()


def empty_demo_says_so(binary, demo):
    game = Game(binary, demo)
    try:
        os.makedirs(os.path.join(game.game, "demos"))
        open(os.path.join(game.game, "demos", "empty.dm3"), "wb").close()
        run = start_to_the_console(game)
        run.type("demo empty")
        run.wait_for("Demo file was empty.", timeout=30)
        run.quit()
    finally:
        game.close()


def mounted_tmpfs(path, size):
    """Mounts a tmpfs of size bytes on path; false where the machine does not allow it."""
    try:
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0


def screenshot_on_a_full_disk_names_the_file_and_the_failure(binary, demo):
    game = Game(binary, demo)
    full = os.path.join(game.base, "full")
    os.makedirs(full)
    held = sum(os.path.getsize(os.path.join(game.game, n)) for n in os.listdir(game.game))
    # Room for the game's files and a little more: the log and the configuration fit, a 640 by
    # 480 screenshot does not.
    if not mounted_tmpfs(full, held + (256 << 10)):
        game.close()
        print("no tmpfs can be mounted here: skipped")
        sys.exit(77)
    try:
        for name in os.listdir(game.game):
            shutil.copy(os.path.join(game.game, name), full)
        shutil.rmtree(game.game)
        os.symlink(full, game.game)
        run = start_to_the_console(game)
        run.type("screenshot")
        run.wait_for("ScreenShot: couldn't write screenshots/shot0000.tga", timeout=60)
        out = run.quit()
        check("couldn't write screenshots/shot0000.tga: No space left on device" in out,
              "the failure does not name the file and the reason", out)
        check("FS_Write: 0 bytes written" not in out, "the bare message is still printed", out)
    finally:
        subprocess.run(["umount", full], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        game.close()


CASES = {f.__name__: f for f in (damaged_shader_members_leave_the_main_menu, too_many_variables_are_refused_and_named,
                                 fifo_named_like_a_pack_does_not_delay_start, killed_recording_is_recovered_and_plays,
                                 refused_demo_names_make_nothing,
                                 empty_demo_says_so, screenshot_on_a_full_disk_names_the_file_and_the_failure)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
