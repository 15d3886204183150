#!/usr/bin/env bash
# Export speed beside ffmpeg's: the 640x480, 300-frame benchmark animation
# to PNG frames and to an animated GIF, by korvelin-export and by ffmpeg
# (with its defaults and with -threads 1), in one run on one machine. Prints
# the best of RUNS wall times, the ratios (ffmpeg's time over ours: above 1,
# we are faster), and a table of sizes: our GIF, the same GIF after
# `gifsicle -O3`, ffmpeg's GIF, and our lossless animated WebP.
#
# Goals: PNG export at least as fast as ffmpeg's; GIF export at least 2x
# faster than ffmpeg's, with a file no larger.
#
#   bench/export-vs-ffmpeg.sh [BUILD_DIR] [RUNS]      (default: build, 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
exporter=$build/tools/export/korvelin-export
benchgen=$build/bench/korvelin-benchgen
for program in "$exporter" "$benchgen"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is missing; build first (make build)." >&2
    exit 1
  fi
done
command -v ffmpeg >/dev/null 2>&1 || "$root/scripts/setup-deps.sh" build ffmpeg
command -v gifsicle >/dev/null 2>&1 || "$root/scripts/setup-deps.sh" build gifsicle

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flc=$work/bench.flc
"$benchgen" "$flc"

now() { date +%s.%N; }

# best NAME OUTPUT COMMAND...: the shortest of $runs wall times, each run
# into an empty folder; the output of the last run is kept.
declare -A seconds
best() {
  local name=$1 output=$2
  shift 2
  local fastest= t0 t1 t
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    t0=$(now)
    "$@" > "$work/$name.log" 2>&1 || { echo "error: $name failed:" >&2; cat "$work/$name.log" >&2; exit 1; }
    t1=$(now)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$fastest" ] || awk -v t="$t" -v f="$fastest" 'BEGIN { exit !(t < f) }'; then fastest=$t; fi
  done
  seconds[$name]=$fastest
  if [ -n "$output" ]; then cp "$work/out/$output" "$work/$name.result"; fi
  printf '%-26s %8.3f s\n' "$name" "$fastest"
}

nproc_count=$(nproc 2>/dev/null || echo 1)
echo "input: 640x480, 300 frames ($(stat -c %s "$flc") bytes); best of $runs runs; $nproc_count cores"
echo

best korvelin-png "" "$exporter" "$flc" "$work/out/%04d.png"
best korvelin-png-1-thread "" "$exporter" --threads 1 "$flc" "$work/out/%04d.png"
best ffmpeg-png "" ffmpeg -nostdin -loglevel error -y -i "$flc" "$work/out/%04d.png"
best ffmpeg-png-threads-1 "" ffmpeg -nostdin -loglevel error -y -threads 1 -i "$flc" -threads 1 "$work/out/%04d.png"
best korvelin-gif out.gif "$exporter" "$flc" "$work/out/out.gif"
best korvelin-gif-1-thread "" "$exporter" --threads 1 "$flc" "$work/out/out.gif"
best ffmpeg-gif out.gif ffmpeg -nostdin -loglevel error -y -i "$flc" "$work/out/out.gif"
best ffmpeg-gif-threads-1 "" ffmpeg -nostdin -loglevel error -y -threads 1 -i "$flc" -threads 1 "$work/out/out.gif"
best korvelin-webp out.webp "$exporter" "$flc" "$work/out/out.webp"
best gifsicle-O3-of-our-gif out.gif gifsicle -O3 "$work/korvelin-gif.result" -o "$work/out/out.gif"

ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { printf "%.2fx", a / b }'; }
echo
echo "PNG: ffmpeg / korvelin-export = $(ratio ffmpeg-png korvelin-png) (defaults)," \
     "$(ratio ffmpeg-png-threads-1 korvelin-png) (ffmpeg -threads 1)," \
     "$(ratio ffmpeg-png-threads-1 korvelin-png-1-thread) (both on one thread); goal >= 1"
echo "GIF: ffmpeg / korvelin-export = $(ratio ffmpeg-gif korvelin-gif) (defaults)," \
     "$(ratio ffmpeg-gif-threads-1 korvelin-gif) (ffmpeg -threads 1)," \
     "$(ratio ffmpeg-gif-threads-1 korvelin-gif-1-thread) (both on one thread); goal >= 2"
k=$(stat -c %s "$work/korvelin-gif.result")
f=$(stat -c %s "$work/ffmpeg-gif.result")
awk -v k="$k" -v f="$f" 'BEGIN { printf "GIF size: korvelin-export %d bytes, ffmpeg %d bytes (%.1f%% of ffmpeg'"'"'s); goal <= 100%%\n", k, f, 100 * k / f }'
echo
echo "Sizes (bytes, and against our GIF):"
k=$(stat -c %s "$work/korvelin-gif.result")
for name in korvelin-gif gifsicle-O3-of-our-gif ffmpeg-gif korvelin-webp; do
  n=$(stat -c %s "$work/$name.result")
  awk -v name="$name" -v n="$n" -v k="$k" 'BEGIN { printf "  %-26s %10d  %6.1f%%\n", name, n, 100 * n / k }'
done
