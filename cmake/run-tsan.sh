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
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 log_path=$reports/report"
export SDL_VIDEODRIVER=offscreen
# A death test forks; a forked child of a process with running threads (the software GL driver's)
# hangs in ThreadSanitizer's exit, so death tests start the binary afresh instead.
export GTEST_DEATH_TEST_STYLE=threadsafe
labels="^($(IFS='|'; echo "${suites[*]}"))\$"
# The whole-program cases: the engine's own sound output on the disk driver, a listen server with
# its client, and demo recording and playback.
programs='^(sound_e2e\.soundinfo_and_output|e2e\.client\.listen_server_reaches_the_game|e2e\.client\.demo_records_and_plays_back)$'
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" -L "$labels") || status=1
(cd "$build" && ctest --output-on-failure -R "$programs") || status=1
if compgen -G "$reports/report*" > /dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$reports"/report*
  status=1
fi
exit $status
