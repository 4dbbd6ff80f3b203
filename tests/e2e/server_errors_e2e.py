#!/usr/bin/env python3
"""Whole-program tests of errors raised inside the game module's calls, on the demo data with the
harness of client_e2e.py and maps made by the project's map builder: a level the module cannot
spawn (every model slot taken by inline models, or more looping sounds than there are sound
slots) and a model a player asks for that the map does not have end the level with their error,
never the process; the server goes on and starts the next level, and a remote player of the
failed level leaves it by its own timeout.

Usage: server_errors_e2e.py <oxil2> <demo game dir> <oxil_mapc> <case>
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import Failure, Game, Running, check, in_game, in_game_after, opened_port, run_case  # noqa: E402

SHADERS = "shader textures/demo/wall\nshader textures/demo/floor\nshader textures/demo/ceiling\n" \
          "shader textures/demo/door\n"
ROOM_PAIR = ("room 0 0 0 512 512 256 16 textures/demo/wall textures/demo/floor textures/demo/ceiling\n"
             "room 528 0 0 1040 512 256 16 textures/demo/wall textures/demo/floor textures/demo/ceiling\n"
             "light 256 256 200 1 1 1 520\n"
             "entity classname info_player_start origin \"128 256 40\" angle 0\n")


def many_doors_scene():
    """Two rooms and, in the wall between them, 382 openings each closed by a door: with the world,
    383 inline models, as many as a map holds. Their names take all but one of the level's model
    slots, and the module registers the models of two props as it spawns the level."""
    lines = [SHADERS, ROOM_PAIR]
    for n, model in enumerate(("actor", "banner")):
        lines.append("entity classname script_model origin \"%d 128 0\" model models/demo/%s.tik anim idle\n" % (
            300 + 60 * n, model))
    for n in range(382):
        y, z = 8 + (n % 20) * 24, 4 + (n // 20) * 12
        box = "512 %d %d 528 %d %d" % (y, z, y + 16, z + 8)
        lines.append("carve %s\n" % box)
        lines.append("door %s textures/demo/door targetname door%d speed 100 wait 3\n" % (box, n))
    return "".join(lines)


def many_sounds_scene():
    """Two rooms joined by an opening, with 300 speakers of sounds of their own: more than the 255
    sound slots of a level."""
    lines = [SHADERS, ROOM_PAIR, "carve 512 224 0 528 288 128\n"]
    for n in range(300):
        lines.append("entity classname speaker origin \"%d %d 64\" loopsound sound/level/hum%d.wav\n" % (
            32 + (n % 20) * 22, 32 + (n // 20) * 28, n))
    return "".join(lines)


def build_map(game, mapc, name, scene):
    """Compiles the scene with the map builder into the game directory's maps folder."""
    maps = os.path.join(game.game, "maps")
    os.makedirs(maps, exist_ok=True)
    source = os.path.join(game.base, name + ".scene")
    with open(source, "w") as f:
        f.write(scene)
    done = subprocess.run([mapc, source, os.path.join(maps, name + ".bsp")], capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0:
        raise Failure("the map builder refused %s: %s%s" % (name, done.stdout, done.stderr))


def server_answers(server):
    """The console still runs commands: an echo of a marker comes back."""
    server.ask("status")


def level_starts(server, command, name):
    """Types the command and waits for the start of one more level of that name."""
    begun = server.output().count("Server: %s\n" % name)
    server.type(command)
    server.wait_for("Server: %s\n" % name, count=begun + 1, timeout=120)
    server.wait_for_level(name)


def level_fails(server, command, error):
    """Types the command and waits for the level's error and the server's stop after it."""
    stops = server.output().count("----- Server Shutdown -----")
    server.type(command)
    server.wait_for("ERROR: " + error, timeout=120)
    server.wait_for("----- Server Shutdown -----", count=stops + 1, timeout=60)
    server_answers(server)


def dedicated_server(game, base, extra=()):
    server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4", "+set", "net_port",
                                 str(base)] + list(extra) + ["+devmap", "demo1"]))
    server.wait_for_level("demo1")
    return server, "127.0.0.1:%s" % opened_port(server.output())


def failed_map_change_leaves_the_server_running_and_its_player_times_out(binary, demo, mapc):
    game = Game(binary, demo)
    try:
        build_map(game, mapc, "manydoors", many_doors_scene())
        build_map(game, mapc, "manysounds", many_sounds_scene())
        base = 30000 + (os.getpid() + 41) % 20000
        server, address = dedicated_server(game, base)
        timeout = 15
        player = Running(game.start(["+set", "net_port", str(base + 17), "+set", "name", "stays",
                                     "+set", "cl_timeout", str(timeout), "+connect", address]))
        in_game(player)
        # The operator's map change fails inside the module's spawn: the server stops the level
        # with the error and takes the next command, a good map.
        level_fails(server, "map manydoors", "SV_FindIndex: overflow")
        failed = time.monotonic()
        level_starts(server, "map demo1", "demo1")
        began = time.monotonic()
        # The failed level sent its player no parting message, and the new level answers its
        # packets out of band only: that must not keep the player in a game that is gone.
        player.wait_for("Server connection timed out.", timeout=90)
        left = time.monotonic()
        check(began < left, "the player left before the next level began: nothing answered it", player.output())
        check(left - failed < timeout + 10, "the player left %.1f s after the failure (cl_timeout %d)" % (
            left - failed, timeout), player.output())
        player.quit()
        # More looping sounds than a level has sound slots: the same, from the next level.
        level_fails(server, "map manysounds", "SV_FindIndex: overflow")
        level_starts(server, "map demo1", "demo1")
        out = server.quit()
        check("AddressSanitizer" not in out, "the server reported a memory fault", out)
        print("the player of the failed level left %.1f s after the failure, %.1f s after the next level "
              "began (cl_timeout %d)" % (left - failed, left - began, timeout))
    finally:
        game.close()


def remote_viewspawn_of_a_missing_model_ends_the_level_not_the_server(binary, demo, _):
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 53) % 20000
        server, address = dedicated_server(game, base)
        player = Running(game.start(["+set", "net_port", str(base + 19), "+set", "name", "asker", "+connect",
                                     address]))
        in_game(player)
        stops = server.output().count("----- Server Shutdown -----")
        player.type("cmd viewspawn *99")
        server.wait_for("ERROR: CM_InlineModel: bad number", timeout=60)
        server.wait_for("----- Server Shutdown -----", count=stops + 1, timeout=60)
        server_answers(server)
        level_starts(server, "map demo1", "demo1")
        player.quit()
        server.quit()
    finally:
        game.close()


def listen_game_survives_a_viewspawn_of_a_missing_model(binary, demo, _):
    game = Game(binary, demo)
    try:
        run = Running(game.start(["+set", "net_noudp", "1", "+devmap", "demo1"]))
        in_game(run)
        run.type("cmd viewspawn *99")
        run.wait_for("ERROR: CM_InlineModel: bad number", timeout=60)
        run.type("map demo1")
        in_game_after(run, "map demo1")
        run.quit()
    finally:
        game.close()


CASES = {f.__name__: f for f in (failed_map_change_leaves_the_server_running_and_its_player_times_out,
                                 remote_viewspawn_of_a_missing_model_ends_the_level_not_the_server,
                                 listen_game_survives_a_viewspawn_of_a_missing_model)}


def main():
    return run_case(CASES, sys.argv[1:5])


if __name__ == "__main__":
    sys.exit(main())
