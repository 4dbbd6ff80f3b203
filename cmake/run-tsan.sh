#!/usr/bin/env bash
# Runs the suites that start threads (render thread, MIDI input, sound output, console window,
# event ring) and a few whole-program cases in a ThreadSanitizer build, and fails on any report.
# Reports go to files under <build>/tsan-reports as well as failing the process that made them
# (halt_on_error), so a report from a child process that its test does not look at still counts.
# Usage: cmake/run-tsan.sh <build dir> <jobs> <suite binaries...>
set -euo pipefail
build="$1"; jobs="$2"; shift 2
suites=("$@")
reports="$PWD/$build/tsan-reports"
rm -rf "$reports"; mkdir -p "$reports"
here="$(cd "$(dirname "$0")" && pwd)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 log_path=$reports/report suppressions=$here/tsan.supp"
export SDL_VIDEODRIVER=offscreen
# A death test forks; a forked child of a process with running threads (the software GL driver's)
# spun for ever at its exit under ThreadSanitizer, so death tests start the binary afresh instead.
export GTEST_DEATH_TEST_STYLE=threadsafe
labels="^($(IFS='|'; echo "${suites[*]}"))\$"
# The one death test whose child must write to the scratch file its parent named: only a forked
# child shares that name, and a forked child hangs as said above.
forked_only='^GammaTest\.ProcessExitPutsTheDesktopRampBack$'
# The whole-program cases: the engine's own sound output on the disk driver, and a listen server
# with its client. (The timed demo cases are too slow under the sanitizer for their waits.)
programs='^(sound_e2e\.soundinfo_and_output|e2e\.client\.listen_server_reaches_the_game)$'
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -L "$labels" -E "$forked_only") || status=1
(cd "$build" && ctest --output-on-failure -R "$programs") || status=1
if compgen -G "$reports/report*" > /dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$reports"/report*
  status=1
fi
exit $status
