#!/usr/bin/env bash
# Whole-process figure of the server over UDP: the soak program (tests/server/server_soak) with 32
# clients on 127.0.0.1 for 60 s at 20% loss; prints the server's CPU time per frame, the bytes
# each client received per second, and the zone blocks at the first minute and the end.
# Usage: bench/server_udp.sh [build dir] [seconds] [clients] [loss %]   (default build/release, 60,
# 32, 20). The soak program is built by `make build`; a tree without it (a CI build) is named and
# left alone: nothing is built inside the tree being measured. OXIL_SOAK_PORT sets the server's
# port (default: a free one), so that two runs on one machine do not collide.
set -euo pipefail
BUILD="${1:-build/release}"
SECONDS_RUN="${2:-60}"
CLIENTS="${3:-32}"
LOSS="${4:-20}"
SOAK="$BUILD/tests/server/server_soak"
if [ ! -x "$SOAK" ]; then
  echo "ServerUdp: skipped, $SOAK is missing (make build builds it; or: cmake --build $BUILD --target server_soak)"
  exit 0
fi
echo "ServerUdp (${CLIENTS} clients, ${SECONDS_RUN} s, ${LOSS}% loss, port ${OXIL_SOAK_PORT:-free}):"
"$SOAK" "$SECONDS_RUN" "$CLIENTS" "$LOSS" | tail -n 3 | sed 's/^/  /'
