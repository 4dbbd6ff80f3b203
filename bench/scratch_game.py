"""A scratch copy of the demo game directory for the whole-process benchmarks.

The engine writes its player's files (config.cfg, screenshots, saved games, logs) into the game
directory under fs_basepath, so a run on the build tree's demo folder would leave them there.
Each script runs the engine on a copy in a folder of its own under the temporary directory and
removes that folder when it ends, however it ends.
"""
import atexit, os, shutil, tempfile

GAME_FILES = ("pak0.pk3", "default.cfg", "gamex86.so", "cgamex86.so")


def scratch_game(demo, prefix="oxil-bench-"):
    """Returns a new folder holding oxil/ with the demo's game files (those that exist)."""
    base = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, base, ignore_errors=True)
    game = os.path.join(base, "oxil")
    os.makedirs(game)
    for name in GAME_FILES:
        source = os.path.join(demo, "oxil", name)
        if os.path.exists(source):
            shutil.copy(source, game)
    return base
