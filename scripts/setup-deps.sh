#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent: does nothing (and prints nothing) when everything is present.
# With --optional it also installs the profilers the benchmarks' notes use
# (perf record, callgrind, apitrace) and the peer runtimes the benchmarks compare with
# (love, lua5.4), zenity, which the runner's file choosers start when present, and clang-15
# with libFuzzer, which `make fuzz` builds its targets with; nothing else needs them.
set -euo pipefail

packages=(
  locales build-essential cmake ninja-build pkg-config ccache python3 lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libfreetype-dev libjson-c-dev libpcre3-dev
  libzip-dev libogg-dev libvorbisidec-dev libbox2d-dev libdouble-conversion-dev libsdl2-dev
  libepoxy-dev libcurl4-openssl-dev libmpg123-dev nlohmann-json3-dev xvfb xauth libgl1-mesa-dri
  libegl-mesa0 mesa-utils xdotool
  x11-utils openbox libx11-dev wmctrl
  x11-apps
  sox libsox-fmt-base vorbis-tools lame
  python3-pil
  python3-numpy
  fonts-dejavu-core
  tzdata
  strace
)
optional=(linux-perf valgrind apitrace love lua5.4 zenity clang-15 libfuzzer-15-dev)
if [ "${1:-}" = "--optional" ]; then
  packages+=("${optional[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: setup-deps.sh [--optional]" >&2
  exit 2
fi

# One query for the whole list: a query per package takes seconds on a busy machine.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A decimal-comma locale for the tests that read and write numbers under one.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
