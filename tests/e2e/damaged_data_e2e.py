#!/usr/bin/env python3
"""Whole-program test of damaged game data: a second pack holds a cut flare picture, a shader
file whose name is 300 characters long and a shader file that inflates to 1 GiB from a few KB.
None of them stops start-up: the client reaches the game with a warning for each. Uses the
harness of client_e2e.py.

Usage: damaged_data_e2e.py <oxil2> <demo game dir> <case>
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Game, Running, check, in_game, run_case  # noqa: E402

FLARE_PICTURE = "textures/sprites/sunflare1.tga"
HUGE_SHADER_BYTES = 1 << 30


def write_damaged_pack(game):
    with zipfile.ZipFile(os.path.join(game.game, "pak0.pk3")) as demo:
        picture = demo.read(FLARE_PICTURE)
    with zipfile.ZipFile(os.path.join(game.game, "pak1.pk3"), "w", zipfile.ZIP_DEFLATED) as pack:
        pack.writestr(FLARE_PICTURE, picture[:len(picture) // 2])
        pack.writestr("scripts/%s.shader" % ("n" * 300), "long { surfaceparm nodraw }\n")
        with pack.open("scripts/huge.shader", "w") as member:
            chunk = b" " * (1 << 20)
            for _ in range(HUGE_SHADER_BYTES // len(chunk)):
                member.write(chunk)


def damaged_pictures_and_scripts_do_not_stop_startup(binary, demo):
    game = Game(binary, demo)
    try:
        write_damaged_pack(game)
        run = Running(game.start(["+set", "net_noudp", "1", "+map", "demo1"]))
        in_game(run)
        out = run.quit()
        check("WARNING: LoadTGA: file '%s' is truncated" % FLARE_PICTURE in out, "the cut picture warns", out)
        check("WARNING: skipping shader file scripts/%s...: name longer than 127 characters" % ("n" * 32) in out,
              "the long name warns", out)
        check("WARNING: scripts/huge.shader is %d bytes, over the limit of 8388608 bytes for .shader files: "
              "not read" % HUGE_SHADER_BYTES in out, "the huge script is refused", out)
        check("recursive error" not in out and "Error during initialization" not in out, "no error", out)
    finally:
        game.close()


CASES = {f.__name__: f for f in (damaged_pictures_and_scripts_do_not_stop_startup,)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, sys.argv[1:4]))
