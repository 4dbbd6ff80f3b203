#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the fuzzers need,
# only when one is missing, so a machine that has just the toolchain can build everything.
set -euo pipefail
packages=(make cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config python3 zip unzip
          libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libminizip-dev
          libsdl2-dev libx11-dev libmpg123-dev libmp3lame-dev libasound2-dev
          libsdl2-ttf-dev fonts-dejavu-core
          libgl1 libgl1-mesa-dri libegl1 libegl-mesa0
          xvfb xauth libxtst6)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
