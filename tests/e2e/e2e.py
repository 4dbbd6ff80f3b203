#!/usr/bin/env python3
"""Whole-program tests of oxil2: each case builds a small game directory in a scratch folder,
starts the real binary on it, drives it through its command line, standard input and signals,
and checks what it prints, how it exits and the files it leaves.

Usage: e2e.py <path to oxil2> <case>     (e2e.py <path> --list names the cases)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BANNER_START = "OXIL2 1.02 win-x86 "
COMPLETE = "--- Common Initialization Complete ---"


class Failure(Exception):
    pass


def check(condition, message, output=None):
    if not condition:
        if output is not None:
            message += "\n----- output -----\n" + output
        raise Failure(message)


class Game:
    """A scratch base directory holding the game directory "oxil" and whatever a case adds."""

    def __init__(self, binary):
        self.binary = binary
        self.base = tempfile.mkdtemp(prefix="oxil-e2e-")
        self.put("oxil/default.cfg", "echo default.cfg ran\n")

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def put(self, name, text, mode="w"):
        path = os.path.join(self.base, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, mode) as f:
            f.write(text)

    def path(self, name):
        return os.path.join(self.base, name)

    def env(self):
        env = dict(os.environ)
        env["HOME"] = self.base
        env["XDG_CONFIG_HOME"] = os.path.join(self.base, "xdg")
        # Leaks are checked: the program frees what it owns when it quits. A run ended by a fatal
        # error or a signal's default action exits without unwinding and is not held to that.
        env["ASAN_OPTIONS"] = "detect_leaks=1"
        return env

    def args(self, *extra, dedicated=True):
        args = [self.binary, "+set", "fs_basepath", self.base, "+set", "net_noudp", "1"]
        if dedicated:
            args += ["+set", "dedicated", "1"]
        return args + list(extra)

    def start(self, *extra, dedicated=True, stdin=subprocess.PIPE):
        return subprocess.Popen(self.args(*extra, dedicated=dedicated), cwd=self.base, env=self.env(),
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, *extra, stdin_text="quit\n", dedicated=True, timeout=20):
        """Runs to the end; answers (exit status, stdout, stderr, seconds)."""
        proc = self.start(*extra, dedicated=dedicated)
        began = time.monotonic()
        try:
            out, err = proc.communicate(stdin_text, timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise Failure("oxil2 did not end within %ds\n%s\n%s" % (timeout, out, err))
        return proc.returncode, out, err, time.monotonic() - began


def lines_after(text, marker):
    lines = text.splitlines()
    check(marker in lines, "missing %r" % marker, text)
    return lines[lines.index(marker) + 1:]


def command_output(text):
    """The lines commands printed, without the console's echo of typed lines."""
    return [l.rstrip() for l in text.splitlines() if l and not l.startswith("]")]


# --- cases ---------------------------------------------------------------------------------------

def case_banner_and_completion(game):
    status, out, err, _ = game.run()
    lines = out.splitlines()
    check(lines and lines[0].startswith(BANNER_START), "the first line is the banner", out)
    check(COMPLETE in lines, "start-up completes", out)
    check(status == 0, "quit exits 0, got %d" % status, out + err)


def case_startup_sets_before_files(game):
    # fs_game must be set before the search path is built, or mymod's script is never found.
    game.put("mymod/autoexec.cfg", "echo mymod autoexec ran\n")
    status, out, err, _ = game.run("+set", "fs_game", "mymod", "+echo", "first frame")
    check("mymod autoexec ran" in command_output(out), "fs_game applied before the file system", out)
    check(game.path("mymod") in out.split("----------------------")[0], "mymod on the search path", out)
    after = lines_after(out, COMPLETE)
    check("first frame" in [l.rstrip() for l in after], "command-line commands run after start-up", out)
    check(status == 0, "exit 0", out + err)


def case_startup_sets_win_over_the_scripts(game):
    # The command line's set lines are applied again after the scripts ran.
    game.put("oxil/autoexec.cfg", "set mine fromscript\nset other fromscript\n")
    status, out, err, _ = game.run("+set", "mine", "fromcmd",
                                   stdin_text="cvarlist mine\ncvarlist other\nquit\n")
    lines = out.splitlines()
    check(any(l.endswith(' mine "fromcmd"') for l in lines), "the command line's value wins", out)
    check(any(l.endswith(' other "fromscript"') for l in lines), "the script's own variable stays", out)


def case_scripts_in_order(game):
    for name in ("menu.cfg", "config.cfg", "localized.cfg", "autoexec.cfg"):
        game.put("oxil/" + name, "echo %s ran\n" % name)
    status, out, err, _ = game.run()
    ran = [l for l in command_output(out) if l.endswith(" ran")]
    check(ran == ["default.cfg ran", "menu.cfg ran", "config.cfg ran", "localized.cfg ran",
                  "autoexec.cfg ran"], "scripts run in order: %s" % ran, out)
    check("Config: config.cfg " in out.splitlines(), "the default configuration name", out)


def case_safe_skips_only_user_config(game):
    for name in ("menu.cfg", "config.cfg", "localized.cfg", "autoexec.cfg"):
        game.put("oxil/" + name, "echo %s ran\n" % name)
    for word in ("safe", "SAFE"):
        status, out, err, _ = game.run("+" + word)
        ran = [l for l in command_output(out) if l.endswith(" ran")]
        check(ran == ["default.cfg ran", "menu.cfg ran", "localized.cfg ran", "autoexec.cfg ran"],
              "+%s skips config.cfg only: %s" % (word, ran), out)
        check("Config: config.cfg " in out.splitlines(), "the name is still reported", out)


def case_config_from_registry(game):
    status, out, err, _ = game.run("+set", "config", "mine.cfg")
    check("Saving Config in Registry." in out.splitlines(), "a named config is stored", out)
    check("Config: mine.cfg " in out.splitlines(), "and used", out)
    # The next start without config takes the stored name.
    game.put("oxil/mine.cfg", "echo mine.cfg ran\n")
    status, out, err, _ = game.run()
    check("Config: mine.cfg " in out.splitlines(), "the stored name is used", out)
    check("mine.cfg ran" in command_output(out), "and executed", out)


REGISTRY_CONFIG = "xdg/oxil2/registry/user/Software/Zelvar/OXIL2/config"


def case_unsafe_registry_config_is_refused(game):
    # The stored name is outside input: one that is not a plain game path is neither executed
    # nor used as the name the configuration is written back to.
    for bad in ('x.cfg";echo injected;"', "x.cfg;echo injected", "../outside.cfg", "/etc/passwd",
                "a b.cfg"):
        game.put("oxil/config.cfg", "// the default user configuration\n")
        data = bad.encode().ljust(128, b"\0")
        game.put(REGISTRY_CONFIG, data, mode="wb")
        status, out, err, _ = game.run()
        check("injected" not in command_output(out), "no command injected through %r" % bad, out)
        check("Config: config.cfg " in out.splitlines(), "falls back to config.cfg for %r" % bad, out)
        check("execing config.cfg" in out.splitlines(), "the default configuration runs", out)
        check(status == 0, "exit 0", out + err)


def case_arguments_become_one_command_line(game):
    # An argument holding blanks stays one argument; the whole line is cut to 1023 characters.
    status, out, err, _ = game.run("+echo", "spaced   out  words", "+echo", "x" * 2000)
    printed = command_output(out)
    check("spaced   out  words" in printed, "a quoted argument keeps its blanks", out)
    prefix = " ".join(game.args("+echo", "spaced   out  words")[1:]).replace(
        "spaced   out  words", '"spaced   out  words"') + " +echo "
    xs = [l for l in printed if l and set(l) == {"x"}]
    check(len(xs) == 1 and len(xs[0]) == 1023 - len(prefix),
          "the command line is cut to 1023 characters (%d x's, expected %d)" %
          (len(xs[0]) if xs else -1, 1023 - len(prefix)), out)
    check("WARNING: the command line is longer than 1023 characters: the rest is cut off" in out.splitlines(),
          "the cut is announced with its limit", out)
    status, out, err, _ = game.run("+echo", "short")
    check("command line is longer" not in out, "a line that fits is not announced", out)


def case_stray_arguments_print_the_usage(game):
    # Words before the first +command are no command: a usage line says so and start-up goes on.
    args = [game.binary, "--help", "foo"] + game.args("+echo", "went on")[1:]
    done = subprocess.run(args, cwd=game.base, env=game.env(), input="quit\n", stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=20)
    usage = [l for l in done.stdout.splitlines() if l.startswith("usage: oxil2 ")]
    check(len(usage) == 1, "one usage line", done.stdout)
    check("+command" in usage[0] and "oxil2 +map demo1" in usage[0] and "oxil2 +connect 127.0.0.1" in usage[0]
          and usage[0].endswith("ignored: --help foo"), "the usage names the forms and the ignored words",
          done.stdout)
    check("went on" in command_output(done.stdout) and done.returncode == 0, "start-up goes on", done.stdout)
    status, out, err, _ = game.run("+echo", "plain")
    check("usage:" not in out, "no usage line for a command line of +commands", out)


def case_startup_sets_of_protected_variables_warn_of_nothing(game):
    # fs_basepath is set on every test's command line; its set runs again in the first frame.
    status, out, err, _ = game.run(stdin_text="set fs_basepath /elsewhere\nquit\n")
    lines = command_output(out)
    check(lines.count("fs_basepath is write protected.") == 1, "only the typed change is refused", out)


def case_platform_variables(game):
    status, out, err, _ = game.run("+set", "sys_cpustring", "MMX",
                                   stdin_text="cvarlist sys_cpu*\ncvarlist username\nquit\n")
    lines = out.splitlines()
    check("...forcing CPU type to MMX" in lines, "a forced type is announced with the word", out)
    check(any(l.endswith(' sys_cpuid "34"') for l in lines), "MMX forces type 34", out)
    check(any(l.endswith(' sys_cpustring "MMX"') for l in lines), "the word stays as typed", out)
    status, out, err, _ = game.run("+set", "sys_cpustring", "z80", stdin_text="cvarlist sys_cpu*\nquit\n")
    lines = out.splitlines()
    check("WARNING: unknown sys_cpustring 'z80'\n" in out, "an unknown word warns", out)
    check(any(l.endswith(' sys_cpuid "0"') for l in lines), "and gives 0", out)
    # The read-only platform facts are set forced: a command-line value does not stand in for
    # them (the set lines run again as commands in the first frame, and are refused then).
    status, out, err, _ = game.run("+set", "win_hinstance", "77", "+set", "win_wndproc", "78",
                                   stdin_text="cvarlist win_*\nquit\n")
    lines = out.splitlines()
    check(any(l.startswith("...detecting CPU, found ") for l in lines), "detection", out)
    for name, value in (("win_hinstance", "0"), ("win_wndproc", "0")):
        check(any(l.endswith(' %s "%s"' % (name, value)) for l in lines),
              "%s is set to %s whatever the command line said" % (name, value), out)


def case_typed_commands_run(game):
    proc = game.start()
    # Two lines in one write, then a line cut in two writes.
    proc.stdin.write("echo one\necho two\n")
    proc.stdin.flush()
    time.sleep(0.3)
    proc.stdin.write("echo thr")
    proc.stdin.flush()
    time.sleep(0.3)
    proc.stdin.write("ee\nquit\n")
    proc.stdin.flush()
    out, err = proc.communicate(timeout=20)
    printed = command_output(out)
    check(["one", "two", "three"] == [l for l in printed if l in ("one", "two", "three")],
          "typed lines run in order", out)
    check(proc.returncode == 0, "quit exits 0", out + err)


def case_overlong_typed_lines_are_refused(game):
    # A typed line runs whole or not at all: one that fits what one Enter may add to the pending
    # buffer (507 characters) runs, a longer one is refused with a warning instead of running cut.
    lines = {length: "echo " + chr(ord("a") + i) * (length - 5) for i, length in enumerate((507, 508, 1023, 1100))}
    status, out, err, _ = game.run(stdin_text="".join(l + "\n" for l in lines.values()) + "echo after\nquit\n")
    printed = command_output(out)
    check(lines[507][5:] in printed, "a line of 507 characters runs whole", out)
    for length in (508, 1023, 1100):
        letter = lines[length][5]
        check(not any(l and set(l) == {letter} for l in printed), "a line of %d characters ran cut" % length, out)
        check("WARNING: an input line of %d characters is over the limit of 507: not run" % length in printed,
              "the refusal of a line of %d characters" % length, out)
    check("after" in printed and status == 0, "the lines after it run", out + err)


def case_end_of_input_is_not_quit(game):
    # Standard input closed at once: the server keeps running until it is told to stop.
    proc = game.start(stdin=subprocess.DEVNULL)
    early = wait_for_line(proc, COMPLETE)
    time.sleep(1.0)
    check(proc.poll() is None, "still running after end of input")
    proc.send_signal(signal.SIGTERM)
    out, err = proc.communicate(timeout=10)
    out = early + out
    check(proc.returncode == 0, "SIGTERM exits 0, got %s" % proc.returncode, out + err)


def case_signals_quit_cleanly(game):
    for sig in (signal.SIGTERM, signal.SIGINT):
        proc = game.start()
        out = wait_for_startup(proc)
        time.sleep(0.2)
        began = time.monotonic()
        proc.send_signal(sig)
        rest, err = proc.communicate(timeout=10)
        took = time.monotonic() - began
        check(proc.returncode == 0, "%s exits 0, got %s" % (sig.name, proc.returncode), out + rest + err)
        check(took < 2.0, "%s ends within 2 s (took %.2f)" % (sig.name, took))


def wait_for_startup(proc):
    out = ""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        out += line
        if line.strip() == COMPLETE or not line:
            break
    return out


def case_dedicated_wait_passes(game):
    status, out, err, took = game.run("+wait", "200", "+echo", "x", "+quit", stdin_text="")
    check("x" in command_output(out), "the echo after the wait runs", out)
    check(status == 0, "quit exits 0, got %d" % status, out + err)


def case_signal_ends_a_held_buffer(game):
    # The buffer holds the quit line behind a ten-minute wait: the signal must not wait for it.
    for sig in (signal.SIGTERM, signal.SIGINT):
        proc = game.start("+wait", "600000", "+echo", "never")
        out = wait_for_startup(proc)
        time.sleep(0.3)
        began = time.monotonic()
        proc.send_signal(sig)
        try:
            rest, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            rest, err = proc.communicate()
        took = time.monotonic() - began
        check(proc.returncode == 0, "%s exits 0, got %s" % (sig.name, proc.returncode), out + rest + err)
        # The held wait is ten minutes; a few seconds leave room for a sanitizer build's exit
        # (the leak check) on a loaded machine.
        check(took < 5.0, "%s ends within seconds (took %.2f)" % (sig.name, took))
        check("never" not in command_output(out + rest), "the held line never ran", out + rest)


def case_second_signal_ends_a_stuck_program(game):
    # freeze keeps the frame busy, so the first signal is not acted on; the second one is the
    # default action.
    proc = game.start("+freeze", "30")
    out = wait_for_startup(proc)
    time.sleep(0.5)
    proc.send_signal(signal.SIGTERM)
    time.sleep(0.3)
    check(proc.poll() is None, "still frozen after the first signal")
    began = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        rest, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        rest, err = proc.communicate()
    took = time.monotonic() - began
    check(proc.returncode == -signal.SIGTERM, "killed by the signal, got %s" % proc.returncode, out + rest + err)
    check(took < 1.0, "at once (took %.2f)" % took)


def case_self_executing_script_lets_startup_finish(game):
    game.put("oxil/autoexec.cfg", "exec autoexec.cfg")  # no final newline
    status, out, err, took = game.run(timeout=20)
    check(COMPLETE in out.splitlines(), "start-up completes", out[-3000:])
    check("EXEC_LOOP_COUNT: couldn't exec autoexec.cfg" in out.splitlines(), "the loop is reported", out[-3000:])
    check(len(out) < 100000, "a bounded output (%d bytes)" % len(out))
    check(status == 0, "quit exits 0, got %d" % status, out[-3000:] + err)


def case_fs_debug_with_logfile_logs(game):
    status, out, err, _ = game.run("+set", "fs_debug", "1", "+set", "logfile", "1",
                                   stdin_text="echo logged line\nquit\n")
    check(status == 0, "exit 0, got %d" % status, out + err)
    log = open(game.path("oxil/kconsole.log")).read()
    check(log.startswith("logfile opened on "), "the log starts with its opening line", log)
    check("logged line" in log, "later prints reach the log", log)


def case_fifos_named_like_loose_files_are_skipped(game):
    # A FIFO opened for reading or writing waits for its other end for ever: the autoexec.cfg of
    # start-up, a script execed on the running server and the temporary of a configuration write.
    fifos = ("autoexec.cfg", "ff.cfg", "mine.cfg.tmp")
    for name in fifos:
        os.mkfifo(game.path("oxil/" + name))
    status, out, err, _ = game.run(stdin_text="exec ff\nwriteconfig mine\necho still answering\nquit\n")
    printed = command_output(out)
    for name in fifos:
        check("WARNING: %s is not a regular file, skipped" % game.path("oxil/" + name) in printed,
              "no warning names the FIFO %s" % name, out)
    check("couldn't exec ff" in printed, "the exec of a FIFO is not refused", out)
    check("Couldn't write mine.cfg." in printed, "the write over a FIFO is not refused", out)
    check("still answering" in printed and status == 0, "the server does not go on", out + err)


def case_cvar_names_that_do_not_read_back_are_refused(game):
    # A saved variable is written back as `seta <name> "<value>"`: a name with a blank or a
    # comment start would split that line, and every later start would refuse it. Each way a
    # name comes in refuses such a name, and the configuration written afterwards reads back
    # without a complaint.
    typed = {'seta "my var" 2': "my var", 'set "a//b" 3': "a//b", 'sets "c/*d" 4': "c/*d",
             'setu "e\tf" 5': "e\tf", 'toggle "g h"': "g h"}
    status, out, err, _ = game.run("+set", "from the command line", "1",
                                   stdin_text="".join(line + "\n" for line in typed) + "writeconfig mine\nquit\n")
    check(status == 0, "exit 0, got %d" % status, out + err)
    printed = command_output(out)
    for name in list(typed.values()) + ["from the command line"]:
        check("invalid cvar name string: %s" % name in printed, "the name %r is not refused" % name, out)
    written = open(game.path("oxil/mine.cfg")).read()
    for name in typed.values():
        check(name not in written, "%r was written" % name, written)
    status, out, err, _ = game.run(stdin_text="exec mine\nquit\n")
    check("execing mine" in out and not any(l.startswith("usage:") for l in command_output(out)),
          "the written configuration does not read back", out)


def case_write_names_are_refused_before_anything_is_written(game):
    # Names that leave the game folder or hold a backslash are refused with one message, before
    # the command says what it writes, and nothing is made anywhere.
    names = ["a\\b.cfg", "../up", "/abs/x", "sub/../../up"]
    status, out, err, _ = game.run(stdin_text="".join("writeconfig %s\n" % n for n in names) + "quit\n")
    check(status == 0, "exit 0, got %d" % status, out + err)
    printed = command_output(out)
    check(not [l for l in printed if l.startswith("Writing ")], "a refused name was announced", out)
    for name in names:
        said = [l for l in printed if '"%s"' % name in l or l.startswith("Couldn't write %s" % name)]
        check(said == ['WARNING: writeconfig: refused file name "%s"' % name], "%r: %s" % (name, said), out)
    made = sorted(os.path.relpath(os.path.join(d, f), game.base) for d, _, files in os.walk(game.base)
                  for f in files)
    check(all(f.startswith("oxil/") or f.startswith("xdg/") for f in made) and
          not [f for f in made if f.startswith("oxil/a") or "up" in f or "abs" in f], "files were made: %s" % made)


def case_fatal_error_exits_at_once(game):
    status, out, err, took = game.run("+error", stdin_text="")
    check(status == 1, "a fatal error exits 1, got %d" % status, out + err)
    check("Testing fatal error" in err, "the text is on stderr", err)
    check(took < 5.0, "ends at once (took %.2f s)" % took)


def case_fatal_error_within_a_second(game):
    proc = game.start()
    out = ""
    while True:
        line = proc.stdout.readline()
        out += line
        if line.strip() == COMPLETE or not line:
            break
    began = time.monotonic()
    proc.stdin.write("error\n")
    proc.stdin.flush()
    rest, err = proc.communicate(timeout=10)
    took = time.monotonic() - began
    check(proc.returncode == 1, "exit 1, got %s" % proc.returncode, out + rest + err)
    check("Testing fatal error" in err, "text on stderr", err)
    check(took < 1.0, "within a second (took %.2f s)" % took)


def case_missing_default_cfg_is_fatal(game):
    os.remove(game.path("oxil/default.cfg"))
    status, out, err, _ = game.run(stdin_text="")
    check(status == 1, "exit 1, got %d" % status, out + err)
    check("Couldn't load default.cfg" in err, "the file system's message on stderr", err)
    check(COMPLETE not in out, "start-up does not complete", out)


def case_drop_error_keeps_running(game):
    status, out, err, _ = game.run(stdin_text="error drop\necho still alive\nquit\n")
    check("Testing drop error" in out, "the drop error is printed", out)
    check("still alive" in command_output(out), "the next frames run", out)
    check(status == 0, "quit exits 0", out + err)


def case_journal_replays_the_session(game):
    for name in ("menu.cfg", "config.cfg", "localized.cfg"):
        game.put("oxil/" + name, "echo %s ran\n" % name)
    journal_session(game)


def case_journal_replays_missing_configs(game):
    # menu.cfg, config.cfg and localized.cfg are missing, as they usually are.
    journal_session(game)


def wait_for_line(proc, marker):
    """Reads standard output up to the first line holding the marker; answers what was read."""
    seen = []
    for line in iter(proc.stdout.readline, ""):
        seen.append(line)
        if marker in line:
            return "".join(seen)
    proc.kill()
    raise Failure("%r never came on standard output\n%s" % (marker, "".join(seen)))


def journal_session(game):
    game.put("oxil/autoexec.cfg", "echo autoexec version one\n")
    proc = game.start("+set", "journal", "1")
    # The first line goes in once start-up is done, so that it is read alone however long
    # start-up takes on a busy machine.
    early = wait_for_line(proc, COMPLETE)
    # net_kport prints the client's port identifier: the replay must give the recorded one.
    proc.stdin.write("echo alpha\nnet_kport\n")
    proc.stdin.flush()
    time.sleep(0.3)
    proc.stdin.write("echo beta\necho gamma\n")
    proc.stdin.flush()
    time.sleep(0.3)
    proc.stdin.write("quit\n")
    proc.stdin.close()
    recorded = early + proc.stdout.read()
    err = proc.stderr.read()
    proc.wait(timeout=20)
    check(proc.returncode == 0, "recording run exits 0", recorded + err)
    check("Journaling events" in recorded.splitlines(), "journaling announced", recorded)
    size = os.path.getsize(game.path("oxil/journal.dat"))
    check(size >= 24, "journal.dat holds records (%d bytes)" % size)
    check(os.path.getsize(game.path("oxil/journaldata.dat")) > 0, "journaldata.dat written")

    # The replay takes the scripts from journaldata.dat, not from the changed files on disk.
    game.put("oxil/autoexec.cfg", "echo autoexec version two\n")
    status, replayed, err, _ = game.run("+set", "journal", "2", stdin_text="")
    check(status == 0, "the replayed quit exits 0, got %d" % status, replayed + err)
    check("Replaying journaled events" in replayed.splitlines(), "replay announced", replayed)
    first = [l for l in command_output(recorded) if l != "Journaling events"]
    second = [l for l in command_output(replayed) if l != "Replaying journaled events"]
    check(first == second, "the replay prints what the session printed:\n%s\n---\n%s" %
          ("\n".join(first), "\n".join(second)))
    check("autoexec version one" in second, "configuration files come from the journal", replayed)


def case_journal_ignores_packs(game):
    # A pack's journal.dat is not the session's record: replay finds no journal and says so.
    import zipfile
    with zipfile.ZipFile(game.path("oxil/pak0.pk3"), "w") as pack:
        pack.writestr("journal.dat", record(5, 5, 0, 0, 5) + b"quit\0")
        pack.writestr("journaldata.dat", b"")
    status, out, err, _ = game.run("+set", "journal", "2", stdin_text="echo typed\nquit\n")
    check("Couldn't open journal files" in out.splitlines(), "no journal from the pack", out + err)
    check("typed" in command_output(out), "the session runs from its input", out)
    check(status == 0, "exit 0, got %d" % status, out + err)


def record(time_, type_, value, value2, length):
    import struct
    return struct.pack("<6i", time_, type_, value, value2, length, 0)


def case_malformed_journal_is_the_journal_error(game):
    cases = {
        "type 9": record(5, 9, 0, 0, 0),
        "negative length": record(5, 1, 0, 0, -1),
        "short packet": record(5, 6, 0, 0, 8) + b"x" * 8,
        "unterminated text": record(5, 5, 0, 0, 4) + b"quit",
        "cut record": record(5, 0, 0, 0, 0)[:13],
    }
    for what, data in cases.items():
        game.put("oxil/journal.dat", data, mode="wb")
        game.put("oxil/journaldata.dat", b"", mode="wb")
        status, out, err, took = game.run("+set", "journal", "2", stdin_text="")
        check(status == 1, "%s: exit 1, got %d" % (what, status), out + err)
        check("Error reading from journal file" in err, "%s: the journal error" % what, out + err)
        check(took < 5.0, "%s: ends at once" % what)


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, name = sys.argv[1], sys.argv[2]
    if name == "--list":
        print("\n".join(CASES))
        return 0
    game = Game(os.path.abspath(binary))
    try:
        CASES[name](game)
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    finally:
        game.close()
    print("ok %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
