#!/usr/bin/env bash
# Runs the fuzz harnesses, each for SECONDS, one after the other (or all at
# once with --parallel, one core each), and prints each one's rate.
#   scripts/run-fuzz.sh [--parallel] BUILD_DIR SECONDS [HARNESS...]
# Harnesses: flic (the decoder and the scanner), player (the whole player on
# the capture host), export (the GIF and PNG encoders), vga (the emulated
# adapter); all four when none is named.
#
# Each starts from its seeds: the files the seed writer makes, the minimised
# set kept in fuzz/seeds/HARNESS, and, for the decoder and the player, the
# shared test corpus when it is there. What libFuzzer grows is kept in
# BUILD_DIR/fuzz-corpus/HARNESS between runs and never goes into git; a
# crashing input lands in BUILD_DIR/fuzz-artifacts/HARNESS-* and the script
# fails.
set -euo pipefail

parallel=false
if [ "${1:-}" = "--parallel" ]; then
  parallel=true
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--parallel] BUILD_DIR SECONDS [HARNESS...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(flic player export vga)
root=$(cd "$(dirname "$0")/.." && pwd)
seed_writer=$build/fuzz/fuzz_seeds
shared=${KORVELIN_CORPUS_DIR:-$root/../shared/corpus}/files

# Per harness: the longest input, and the time one input may take. The
# decoder's inputs are kept short: a few KiB reach every chunk type and
# every cut, and each byte more costs every execution (the scanner and the
# fuzzer's own bookkeeping are linear in it).
max_len_of() {
  case $1 in
    flic) echo 4096 ;;
    player) echo 16384 ;;
    export) echo 8192 ;;
    vga) echo 8192 ;;
  esac
}

for h in "${harnesses[@]}"; do
  case $h in
    flic | player | export | vga) ;;
    *) echo "error: no harness '$h' (flic, player, export, vga)" >&2; exit 2 ;;
  esac
  if [ ! -x "$build/fuzz/fuzz_$h" ]; then
    echo "error: $build/fuzz/fuzz_$h is not built; 'make fuzz' configures and builds it" >&2
    exit 1
  fi
done
if [ ! -x "$seed_writer" ]; then
  echo "error: $seed_writer is not built; 'make fuzz' configures and builds it" >&2
  exit 1
fi

artifacts=$build/fuzz-artifacts
logs=$build/fuzz-logs
mkdir -p "$artifacts" "$logs"

# Runs one harness; its log goes to $logs/HARNESS.log.
run_one() {
  local h=$1
  local seeds=$build/fuzz-seeds/$h corpus=$build/fuzz-corpus/$h
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  "$seed_writer" "$h" "$seeds"
  if [ -d "$root/fuzz/seeds/$h" ]; then
    cp "$root/fuzz/seeds/$h"/* "$seeds"/ 2>/dev/null || true
  fi
  if [ "$h" = flic ] || [ "$h" = player ]; then
    if [ -d "$shared" ]; then
      for f in "$shared"/*; do cp "$f" "$seeds/shared-$(basename "$f")"; done
    fi
  fi
  local dict=()
  [ -f "$root/fuzz/$h.dict" ] && dict=(-dict="$root/fuzz/$h.dict")
  [ "$h" = player ] && dict=(-dict="$root/fuzz/flic.dict")
  # Allocation stacks of 4 frames: recording the whole stack at every
  # allocation costs the decoder's harness a tenth of its rate, and a crash's
  # own stack stays whole (run the artifact again for the allocation's).
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=4} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
      -max_len="$(max_len_of "$h")" "${dict[@]}" -artifact_prefix="$artifacts/$h-" -print_final_stats=1 \
      "$corpus" "$seeds" >"$logs/$h.log" 2>&1
}

rate_of() {
  sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$1.log" | tail -n 1
}

declare -A status
if $parallel; then
  echo "Fuzzing ${harnesses[*]} at once for $seconds s each (logs in $logs)"
  declare -A pids
  for h in "${harnesses[@]}"; do
    run_one "$h" &
    pids[$h]=$!
  done
  for h in "${harnesses[@]}"; do
    if wait "${pids[$h]}"; then status[$h]=0; else status[$h]=$?; fi
  done
else
  for h in "${harnesses[@]}"; do
    echo "Fuzzing $h for $seconds s (log: $logs/$h.log)"
    if run_one "$h"; then status[$h]=0; else status[$h]=$?; fi
  done
fi

failed=0
echo
printf '%-8s %10s %8s  %s\n' harness "exec/s" corpus result
for h in "${harnesses[@]}"; do
  result=ok
  if [ "${status[$h]}" -ne 0 ]; then
    result="FAILED (status ${status[$h]}; see $logs/$h.log)"
    failed=1
  fi
  printf '%-8s %10s %8s  %s\n' "$h" "$(rate_of "$h")" "$(ls "$build/fuzz-corpus/$h" | wc -l)" "$result"
done
if [ "$failed" -ne 0 ]; then
  for h in "${harnesses[@]}"; do
    [ "${status[$h]}" -ne 0 ] && grep -E 'ERROR|SUMMARY|fuzz_[a-z]+:|Test unit written' "$logs/$h.log" | head -n 20
  done
  exit 1
fi
