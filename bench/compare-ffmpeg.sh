#!/usr/bin/env bash
# Decodes the benchmark animation (640 x 480, 300 frames and a ring frame)
# with ffmpeg and with our decoder, one after the other, and prints both
# frame rates and their ratios.
#   bench/compare-ffmpeg.sh [BUILD_DIR]      (default: build)
# Each decoder runs RUNS times (default 5) and its best run counts, so that a
# busy machine disturbs the comparison less. ffmpeg's rate is the number of
# frames it reports over the real time its -benchmark option measures; ours
# is the decoder benchmark's frames/s on the very same file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-5}

if ! command -v ffmpeg >/dev/null 2>&1; then
  "$root/scripts/setup-deps.sh" build ffmpeg
fi
for program in korvelin-benchgen bench_decoder; do
  if [ ! -x "$build/bench/$program" ]; then
    echo "error: $build/bench/$program is not built; run 'make build' first" >&2
    exit 1
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/bench.flc
"$build/bench/korvelin-benchgen" "$file"

# Best frame rate of ffmpeg over $runs runs, with the given input options.
ffmpeg_rate() {
  local best=0 out frames rtime rate
  for _ in $(seq "$runs"); do
    out=$(ffmpeg -hide_banner -nostdin -benchmark "$@" -i "$file" -f null - 2>&1 | tr '\r' '\n')
    frames=$(printf '%s\n' "$out" | grep -o 'frame= *[0-9]*' | tail -1 | grep -o '[0-9]*$')
    rtime=$(printf '%s\n' "$out" | grep -o 'rtime=[0-9.]*' | tail -1 | cut -d= -f2)
    if [ -z "$frames" ] || [ -z "$rtime" ]; then
      echo "error: could not read ffmpeg's frame count or time:" >&2
      printf '%s\n' "$out" | tail -5 >&2
      exit 1
    fi
    rate=$(awk -v f="$frames" -v t="$rtime" 'BEGIN { printf "%.0f", (t > 0 ? f / t : 0) }')
    best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}

ffmpeg_one=$(ffmpeg_rate -threads 1)
ffmpeg_default=$(ffmpeg_rate)
ours=$(KORVELIN_BENCH_FILE=$file "$build/bench/bench_decoder" --benchmark_filter='^decode_file/' --benchmark_repetitions="$runs" \
         --benchmark_format=json 2>/dev/null |
       grep -o '"frames/s": [0-9.eE+-]*' | awk 'BEGIN { best = 0 } { v = $2 + 0; if (v > best) best = v } END { printf "%.0f", best }')
if [ -z "$ours" ] || [ "$ours" = 0 ]; then
  echo "error: the decoder benchmark gave no frame rate" >&2
  exit 1
fi

echo
printf '%-34s %8s frames/s\n' "ffmpeg -threads 1:" "$ffmpeg_one"
printf '%-34s %8s frames/s\n' "ffmpeg (default threads):" "$ffmpeg_default"
printf '%-34s %8s frames/s\n' "korvelin decoder:" "$ours"
awk -v o="$ours" -v a="$ffmpeg_one" -v b="$ffmpeg_default" 'BEGIN {
  printf "%-34s %8.2f x   (goal: 2 x or more)\n", "ratio to ffmpeg -threads 1:", o / a
  printf "%-34s %8.2f x\n", "ratio to ffmpeg (default threads):", o / b
}'
