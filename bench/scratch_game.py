"""A scratch copy of the demo game directory for the whole-process benchmarks.

The engine writes its player's files (config.cfg, screenshots, saved games, logs) into the game
directory under fs_basepath, so a run on the build tree's demo folder would leave them there.
Each script runs the engine on a copy in a folder of its own under the temporary directory and
removes that folder when it ends, however it ends. The libraries under the engine keep their
files there too (the sound library's runtime folder would otherwise be a new /tmp/pulse-* each
run).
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


def scratch_env(home, **extra):
    """The engine's environment for a run in `home`: its home, configuration and runtime folders."""
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "xdg"), XDG_RUNTIME_DIR=runtime, **extra)
