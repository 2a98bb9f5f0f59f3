#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/targets/ (every one, or FUZZ=name) for FUZZ_SECONDS
# each (default 60) on FUZZ_JOBS cores (default all), and prints per target its
# executions, coverage (libFuzzer's cov and ft), the inputs added to its corpus and
# the faults found. New inputs are merged (minimised) into fuzz/corpus/<name>/; a
# fault's input is kept there as crash-<sha1> (or leak-, timeout-, oom-) with a
# .repro file beside it holding the one-line command that reproduces it, so the
# corpus replay of the test build fails until it is mended.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}

if ! command -v clang++-15 >/dev/null || ! compgen -G "/usr/lib/llvm-15/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "fuzz: needs clang-15 and libfuzzer-15-dev; scripts/setup-deps.sh --optional installs them" >&2
  exit 2
fi

if [ -n "${FUZZ:-}" ]; then
  names=("$FUZZ")
  if [ ! -f "$root/fuzz/targets/$FUZZ.cpp" ]; then
    echo "fuzz: no target $FUZZ (fuzz/targets/$FUZZ.cpp)" >&2
    exit 2
  fi
else
  names=()
  for source in "$root"/fuzz/targets/*.cpp; do names+=("$(basename "$source" .cpp)"); done
fi

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${names[@]/#/fuzz_}"

# The targets' private folders are fuzz_area_<pid>_XXXXXX in /dev/shm (or /tmp); the
# children fork mode kills or that crash never remove theirs, so those whose process
# is gone are removed when the run ends.
remove_dead_areas() {
  local area pid
  for area in /dev/shm/fuzz_area_* /tmp/fuzz_area_*; do
    [ -d "$area" ] || continue
    pid=${area##*/fuzz_area_}
    pid=${pid%%_*}
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    [ -d "/proc/$pid" ] || rm -rf "$area"
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_run_XXXXXX")
trap 'rm -rf "$work"; remove_dead_areas' EXIT
status=0
summary=()
for name in "${names[@]}"; do
  program="$root/build/fuzz/fuzz/$name"
  corpus="$root/fuzz/corpus/$name"
  mkdir -p "$corpus" "$work/$name/new" "$work/$name/faults"
  options=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds"
           -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$work/$name/faults/")
  if [ -f "$root/fuzz/dict/$name.dict" ]; then options+=(-dict="$root/fuzz/dict/$name.dict"); fi
  # fuzz/options/<name>.options: libFuzzer flags of the target, one a line ('#' comments).
  if [ -f "$root/fuzz/options/$name.options" ]; then
    while read -r flag || [ -n "$flag" ]; do
      case "$flag" in ''|'#'*) ;; *) options+=("$flag") ;; esac
    done <"$root/fuzz/options/$name.options"
  fi
  echo "fuzz: $name for ${seconds}s on $jobs cores"
  "$program" "${options[@]}" "$work/$name/new" "$corpus" >"$work/$name/log" 2>&1 || true
  # The last status line: "#<execs>: cov: C ft: F corp: N ...".
  line=$(grep -aE '^#[0-9]+: cov: ' "$work/$name/log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+): .*/\1/p' <<<"$line")
  cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$line")
  ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$line")
  before=$(find "$corpus" -maxdepth 1 -type f ! -name '*.repro' ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' ! -name 'oom-*' | wc -l)
  # Only inputs that add coverage go into the kept corpus.
  "$program" -merge=1 -rss_limit_mb=4096 -timeout=30 "$corpus" "$work/$name/new" >"$work/$name/merge.log" 2>&1 || true
  after=$(find "$corpus" -maxdepth 1 -type f ! -name '*.repro' ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' ! -name 'oom-*' | wc -l)
  # Fork mode finds one fault again and again: each is run once more and only the
  # smallest input of each kind of report (its sanitizer summary line) is kept.
  faults=0
  found=0
  declare -A seen=()
  slow=0
  while IFS= read -r fault; do
    [ -n "$fault" ] || continue
    # An input over libFuzzer's slow-unit mark (10 s) ran to its end: printed, not
    # kept; an input past the time limit is a timeout, kept as a fault.
    case "$(basename "$fault")" in slow-unit-*) slow=$((slow + 1)); echo "fuzz: $name: slow input $(basename "$fault")"; continue ;; esac
    found=$((found + 1))
    report=$("$program" -runs=1 -artifact_prefix="$work/$name/rerun-" "$fault" 2>&1 | grep -aE '^SUMMARY: |ERROR: libFuzzer: ' | head -n 1 || true)
    # Fork mode may leave an empty input behind when it shuts down; one that
    # reproduces nothing is no fault.
    if [ ! -s "$fault" ] && [ -z "$report" ]; then found=$((found - 1)); continue; fi
    key=${report:-$(basename "$fault" | cut -d- -f1)}
    [ -z "${seen[$key]:-}" ] || continue
    seen[$key]=1
    file=$(basename "$fault")
    cp "$fault" "$corpus/$file"
    repro="build/fuzz/fuzz/$name fuzz/corpus/$name/$file"
    echo "$repro" >"$corpus/$file.repro"
    echo "fuzz: $name: fault $file (${report:-no report}); reproduce with: $repro"
    faults=$((faults + 1))
    status=1
  done < <(find "$work/$name/faults" -maxdepth 1 -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-)
  unset seen
  summary+=("$(printf '%-10s executions %-10s cov %-6s ft %-7s corpus %s -> %s (+%s new)  faults %s (%s inputs)  slow %s' \
    "$name" "${execs:-0}" "${cov:-0}" "${ft:-0}" "$before" "$after" "$((after - before))" "$faults" "$found" "$slow")")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
