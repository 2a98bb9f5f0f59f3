#!/usr/bin/env bash
# Runs the benchmarks built in <build dir>/bench (all, or only $BENCH).
# Offscreen ones draw with SDL's windowless driver; display ones run under Xvfb.
set -euo pipefail
build=${1:-build/release}
manifest="$build/bench/benchmarks.txt"
[ -f "$manifest" ] || { echo "no benchmarks built in $build" >&2; exit 1; }
found=0
while read -r name mode; do
  [ -z "$name" ] && continue
  if [ -n "${BENCH:-}" ] && [ "$BENCH" != "$name" ]; then continue; fi
  found=1
  program="$build/bench/bench_$name"
  if [ "$mode" = display ]; then
    env -u SDL_VIDEODRIVER xvfb-run -a -s "-screen 0 1280x720x24" "$program"
  else
    SDL_VIDEODRIVER=offscreen "$program"
  fi
done < "$manifest"
if [ "$found" = 0 ]; then echo "no benchmark named ${BENCH:-}" >&2; exit 1; fi
