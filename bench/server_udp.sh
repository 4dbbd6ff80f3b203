#!/usr/bin/env bash
# Whole-process figure of the server over UDP: the soak program (tests/server/server_soak) with 32
# clients on 127.0.0.1 for 60 s at 20% loss; prints the server's CPU time per frame, the bytes
# each client received per second, and the zone blocks at the first minute and the end.
# Usage: bench/server_udp.sh [build dir] [seconds] [clients]   (default build/release, 60, 32;
# builds the soak program there when it is missing)
set -euo pipefail
BUILD="${1:-build/release}"
SECONDS_RUN="${2:-60}"
CLIENTS="${3:-32}"
SOAK="$BUILD/tests/server/server_soak"
[ -x "$SOAK" ] || cmake --build "$BUILD" --target server_soak >/dev/null
echo "ServerUdp (${CLIENTS} clients, ${SECONDS_RUN} s, 20% loss):"
"$SOAK" "$SECONDS_RUN" "$CLIENTS" 20 | tail -n 3 | sed 's/^/  /'
