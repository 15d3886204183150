#!/usr/bin/env bash
# The benchmark table (make bench): every figure next to its anchor, with the
# ratio. Ratios are figures to read, not tests.
#   bench/run.sh [BUILD_DIR]      (default: build)
#
# Decoding: every frame of a file, timed in-process as often as fits in
# SLICE seconds (default 0.3): ours (korvelin-decode-time), ffmpeg's
# libraries (ffmpeg-decode-time, one thread) and Pillow (one Python
# process). The three take turns, ROUNDS times (default 5); each figure is the
# best and the median of its rounds, in MB of file a second. Files: the
# corpus files over 10 KB and korvelin-benchgen's animations.
# Encoding: bench/encoders.sh adds its own rows (skip them with ENCODE=0).
# Playback: bench/cpu-playback.sh, the share of a core each host takes (skip
# it with CPU=0).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${ROUNDS:-5}
slice=${SLICE:-0.3}
python=/usr/bin/python3  # Debian's, which has python3-pil

"$root/scripts/setup-deps.sh" bench
ours=$build/bench/korvelin-decode-time
ffmpeg=$build/bench/ffmpeg-decode-time
benchgen=$build/bench/korvelin-benchgen
for program in "$ours" "$ffmpeg" "$benchgen"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is not built; build with the bench set-up installed (make bench)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The corpus the build was configured with, else the one beside the checkout.
corpus=${KORVELIN_CORPUS_DIR:-$(sed -n 's/^KORVELIN_CORPUS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)}
[ -n "$corpus" ] || corpus=$root/../shared/corpus
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "KORVELIN benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, ${cpu_model:-unknown CPU}; build: ${build_type:-unknown}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "each figure: best / median of $rounds interleaved rounds"
echo

files=()
if [ -d "$corpus/files" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(find "$corpus/files" -type f -size +10k | sort)
fi
"$benchgen" "$work/bench.flc" > /dev/null
"$benchgen" --sprites "$work/sprites.flc" > /dev/null
"$benchgen" --everywhere "$work/everywhere.flc" > /dev/null
"$benchgen" --everywhere --delta-fli "$work/everywhere-fli.flc" > /dev/null
files+=("$work/bench.flc" "$work/sprites.flc" "$work/everywhere.flc" "$work/everywhere-fli.flc")

# One timed run: MB of file a second (passes x bytes / seconds); "-" when
# the decoder cannot read the file (Pillow refuses some FLC files).
rate() {
  local line
  if line=$("$@" "$slice" 2>/dev/null); then
    awk '{ printf "%.1f\n", $1 * $3 / $2 / 1e6 }' <<< "$line"
  else
    echo -
  fi
}

# best and median of the numbers on standard input ("- -" if there are none).
best_median() {
  grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "- -"; else printf "%s %s\n", v[NR], v[int((NR + 1) / 2)] }'
}

printf '%-34s %17s %17s %17s %7s %7s\n' "decoding (MB/s of file)" "ours best/med" "ffmpeg best/med" "Pillow best/med" \
  "x ffm" "x Pil"
for f in "${files[@]}"; do
  : > "$work/o"; : > "$work/a"; : > "$work/p"
  for _ in $(seq "$rounds"); do
    rate "$ours" "$f" >> "$work/o"
    rate "$ffmpeg" "$f" >> "$work/a"
    rate "$python" "$root/bench/pillow_decode_time.py" "$f" >> "$work/p"
  done
  read -r ob om < <(best_median < "$work/o")
  read -r ab am < <(best_median < "$work/a")
  read -r pb pm < <(best_median < "$work/p")
  name=$(basename "$f")
  [[ $f == "$work"/* ]] && name="benchgen $name"
  awk -v n="$name" -v ob="$ob" -v om="$om" -v ab="$ab" -v am="$am" -v pb="$pb" -v pm="$pm" '
    function pair(b, m) { return b == "-" ? sprintf("%17s", "fails") : sprintf("%8.0f/%-8.0f", b, m) }
    function ratio(o, a) { return (o == "-" || a == "-") ? sprintf("%7s", "-") : sprintf("%6.2fx", o / a) }
    BEGIN { printf "%-34s %s %s %s %s %s\n", n, pair(ob, om), pair(ab, am), pair(pb, pm), ratio(om, am), ratio(om, pm) }'
done
echo "(ratios: our median over the anchor's; goals 3x ffmpeg, 2.5x Pillow, 1500 MB/s on the benchgen files)"

echo
if [ "${ENCODE:-1}" != 0 ]; then
  echo "encoding (bench/encoders.sh)"
  KORVELIN_CORPUS=$corpus/files "$root/bench/encoders.sh" "$build" "$rounds"
fi

if [ "${CPU:-1}" != 0 ]; then
  echo
  printf '%-34s %17s %8s\n' "playback (% of one core)" "ours best/med" "goal"
  TABLE=1 "$root/bench/cpu-playback.sh" "$build" | while read -r name median best goal _; do
    printf '%-34s %8s/%-8s %7s%%\n' "$name" "$best" "$median" "$goal"
  done
fi
