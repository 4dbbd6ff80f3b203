#!/usr/bin/env python3
"""Whole-program tests of errors raised inside the game module's calls, on the demo data with the
harness of client_e2e.py and maps made by the project's map builder: a level the module cannot
spawn (every model slot taken by inline models, or more looping sounds than there are sound
slots) and a model a player asks for that the map does not have end the level with their error,
never the process. The remote players of the failed level are sent to the main menu at once with
the error in the "Disconnected" dialog (a datagram forged from another address ends no game), and
while no level runs the dedicated server still answers queries and its remote console, from which
an operator elsewhere starts the next level.

Usage: server_errors_e2e.py <oxil2> <demo game dir> <oxil_mapc> <case>
"""
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_e2e import (Failure, Game, Running, ask_out_of_band, check, in_game, in_game_after,  # noqa: E402
                        offline_again, opened_port, run_case)
from first_minutes_e2e import check_reason_dialog, wait_for_main_menu  # noqa: E402

MARKER = b"\xff\xff\xff\xff"
RCON_PASSWORD = "opensesame"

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


def answers_queries_while_no_level_runs(server, port):
    """A server browser's getinfo and getstatus are answered, and the remote console too."""
    info = ask_out_of_band(port, "getinfo probe")
    check(info.startswith("infoResponse\n") and "\\challenge\\probe" in info, "getinfo unanswered: %r" % info,
          server.output())
    status = ask_out_of_band(port, "getstatus probe")
    check(status.startswith("statusResponse\n"), "getstatus unanswered: %r" % status, server.output())
    wrong = ask_out_of_band(port, "rcon wrongpassword status")
    check(wrong == "print\nBad rconpassword.\n", "a wrong remote console password: %r" % wrong, server.output())


def level_starts(server, command, name):
    """Types the command and waits for the start of one more level of that name."""
    begun = server.output().count("Server: %s\n" % name)
    server.type(command)
    server.wait_for("Server: %s\n" % name, count=begun + 1, timeout=120)
    server.wait_for_level(name)


def level_fails(server, command, error, run=None):
    """Types the command (on the console of run, the server by default) and waits for the
    level's error and the server's stop after it."""
    stops = server.output().count("----- Server Shutdown -----")
    (run or server).type(command)
    server.wait_for("ERROR: " + error, timeout=120)
    server.wait_for("----- Server Shutdown -----", count=stops + 1, timeout=60)
    server_answers(server)


def dedicated_server(game, base, extra=()):
    server = Running(game.start(["+set", "dedicated", "1", "+set", "sv_maxclients", "4", "+set", "net_port",
                                 str(base), "+set", "rconPassword", RCON_PASSWORD] + list(extra) +
                                ["+devmap", "demo1"]))
    server.wait_for_level("demo1")
    port = int(opened_port(server.output()))
    return server, port


def player_of(game, port, server_port, name, extra=()):
    """A client in the game on the server, set up for the remote console of that server."""
    player = Running(game.start(["+set", "net_port", str(port), "+set", "name", name,
                                 "+set", "rconPassword", RCON_PASSWORD,
                                 "+set", "rconAddress", "127.0.0.1:%d" % server_port] + list(extra) +
                                ["+connect", "127.0.0.1:%d" % server_port]))
    in_game(player)
    return player, int(opened_port(player.output()))


def forge_at(port):
    """From an address that is not the server's: an out-of-band "disconnect" and a sequenced
    message whose reliable commands print a reason and disconnect."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.7", 0))
    try:
        s.sendto(MARKER + b"disconnect", ("127.0.0.1", port))
        text = b'print "forged reason\n"\x00'
        # Sequence, then what a server message would hold: its acknowledge and two commands.
        s.sendto(struct.pack("<ii", 99999, 1) + b"\x05" + struct.pack("<i", 1000) + text + b"\x05" +
                 struct.pack("<i", 1001) + b"disconnect\x00", ("127.0.0.1", port))
    finally:
        s.close()


def left_with(player, game, reason, since, bound, shot):
    """Waits for the player to be out of the game within bound seconds of since, and checks the
    reason in the "Disconnected" dialog over the main menu; answers the seconds it took."""
    offline_again(player)
    took = time.monotonic() - since
    check(took < bound, "the player left %.1f s after the failure" % took, player.output())
    held = " ".join(player.ask("cl_dropReason"))
    check(reason in held, "the dialog does not give the reason %r: %s" % (reason, held), player.output())
    check_reason_dialog(wait_for_main_menu(player, game, timeout=60, name=shot), player)
    return took


def failed_map_change_sends_its_players_to_the_menu_with_the_reason(binary, demo, mapc):
    game = Game(binary, demo)
    try:
        build_map(game, mapc, "manydoors", many_doors_scene())
        build_map(game, mapc, "manysounds", many_sounds_scene())
        base = 30000 + (os.getpid() + 41) % 20000
        server, server_port = dedicated_server(game, base)
        player, player_port = player_of(game, base + 17, server_port, "stays")
        # A datagram that only claims to come from the server ends no game.
        forge_at(player_port)
        player.ask("clientinfo")
        check("state: 8" in player.ask("clientinfo"), "a forged datagram ended the game", player.output())
        # The operator's map change fails inside the module's spawn: the server stops the level
        # with the error, and the player is told at once, not after cl_timeout (125 s).
        level_fails(server, "map manydoors", "SV_FindIndex: overflow")
        took = left_with(player, game, "Server crashed: SV_FindIndex: overflow", time.monotonic(), 15, "failed")
        # No level runs, and the server answers from afar: the operator's remote console starts
        # the next one.
        answers_queries_while_no_level_runs(server, server_port)
        # The level starts before the answer is sent, which holds what the start printed (the
        # server's own console does not show it).
        reply = ask_out_of_band(server_port, "rcon %s map demo1" % RCON_PASSWORD, tries=1, wait=120)
        check(reply.startswith("print\n") and "Server: demo1\n" in reply, "the remote console did not start the "
              "level: %r" % reply, server.output())
        info = ask_out_of_band(server_port, "getinfo again")
        check("\\mapname\\demo1" in info, "the level the remote console started: %r" % info, server.output())
        player.quit()
        # More looping sounds than a level has sound slots: the same, from the next level.
        level_fails(server, "map manysounds", "SV_FindIndex: overflow")
        level_starts(server, "map demo1", "demo1")
        out = server.quit()
        check("AddressSanitizer" not in out, "the server reported a memory fault", out)
        print("the player of the failed level was at the main menu %.1f s after the failure" % took)
    finally:
        game.close()


def remote_viewspawn_of_a_missing_model_ends_the_level_not_the_server(binary, demo, _):
    game = Game(binary, demo)
    try:
        base = 30000 + (os.getpid() + 53) % 20000
        server, server_port = dedicated_server(game, base)
        player, _ = player_of(game, base + 19, server_port, "asker")
        level_fails(server, "cmd viewspawn *99", "CM_InlineModel: bad number", run=player)
        left_with(player, game, "CM_InlineModel: bad number", time.monotonic(), 15, "viewspawn")
        # The player's own remote console, from the main menu, starts the next level (its
        # answer holds what the start printed), and the player goes back into the game.
        answers_queries_while_no_level_runs(server, server_port)
        player.type("rcon map demo1")
        player.wait_for("Server: demo1", timeout=120)
        player.type("reconnect")
        in_game_after(player, "reconnect")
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


CASES = {f.__name__: f for f in (failed_map_change_sends_its_players_to_the_menu_with_the_reason,
                                 remote_viewspawn_of_a_missing_model_ends_the_level_not_the_server,
                                 listen_game_survives_a_viewspawn_of_a_missing_model)}


def main():
    return run_case(CASES, sys.argv[1:5])


if __name__ == "__main__":
    sys.exit(main())
