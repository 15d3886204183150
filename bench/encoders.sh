#!/usr/bin/env bash
# The GIF and PNG encoders beside their anchors, in one run on one machine:
#   - speed: korvelin-export and ffmpeg timed as whole commands, the two run
#     in turn (A B A B ...) so that a drift of the machine hits both; best
#     and median wall time of RUNS pairs, and the ratio ffmpeg / ours (above
#     1: we are faster), on one thread and with 1, 2, 4 and 8 threads;
#   - GIF size on every corpus file and the benchmark animation: ours against
#     the smaller of `gifsicle -O3` run on our GIF and on ffmpeg's;
#   - PNG bytes of a whole sequence against ffmpeg's.
# Figures to read, not a test.
#
#   bench/encoders.sh [BUILD_DIR] [RUNS]      (default: build, 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
exporter=$build/tools/export/korvelin-export
benchgen=$build/bench/korvelin-benchgen
# The corpus the build was configured with, else the one beside the checkout
# (as in bench/run.sh); KORVELIN_CORPUS names a folder of files instead.
corpus_dir=${KORVELIN_CORPUS_DIR:-$(sed -n 's/^KORVELIN_CORPUS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)}
[ -n "$corpus_dir" ] || corpus_dir=$root/../shared/corpus
corpus=${KORVELIN_CORPUS:-$corpus_dir/files}
for program in "$exporter" "$benchgen"; do
  [ -x "$program" ] || { echo "error: $program is missing; build first (make build)." >&2; exit 1; }
done
command -v ffmpeg >/dev/null 2>&1 && command -v gifsicle >/dev/null 2>&1 ||
  "$root/scripts/setup-deps.sh" bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flc=$work/bench.flc
"$benchgen" "$flc" >/dev/null

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1); build: ${build_type:-unknown}"
echo "input: korvelin-benchgen, 640x480, 300 frames; $runs interleaved pairs per figure"
echo

now() { date +%s%N; }
# run_ms COMMAND...: wall milliseconds of one run, into an emptied folder.
run_ms() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  local t0 t1
  t0=$(now)
  "$@" >"$work/log" 2>&1 || { echo "error: $* failed:" >&2; cat "$work/log" >&2; exit 1; }
  t1=$(now)
  echo $(((t1 - t0) / 1000000))
}
stats() { sort -n | awk '{ v[NR] = $1 } END { printf "%d %d\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair NAME "OURS" "ANCHOR": prints best and median of both and the ratio of the medians.
printf '%-34s %17s %17s %7s\n' figure "ours best/median" "anchor best/med" ratio
pair() {
  local name=$1 ours=$2 anchor=$3 a=() b=()
  run_ms $ours >/dev/null
  run_ms $anchor >/dev/null  # warm-up
  for ((i = 0; i < runs; i++)); do
    a+=("$(run_ms $ours)")
    b+=("$(run_ms $anchor)")
  done
  read -r ab am < <(printf '%s\n' "${a[@]}" | stats)
  read -r bb bm < <(printf '%s\n' "${b[@]}" | stats)
  printf '%-34s %7d %6d ms %7d %6d ms %6.2fx\n' "$name" "$ab" "$am" "$bb" "$bm" "$(awk -v a="$am" -v b="$bm" 'BEGIN { print b / a }')"
}
ff1="ffmpeg -nostdin -loglevel error -y -threads 1 -i $flc -threads 1"
pair "GIF, 1 thread vs ffmpeg -threads 1" "$exporter --threads 1 $flc $work/out/a.gif" "$ff1 $work/out/a.gif"
for t in 2 4 8; do
  [ "$t" -le "$(nproc)" ] || continue
  pair "GIF, $t threads vs ffmpeg -threads 1" "$exporter --threads $t $flc $work/out/a.gif" "$ff1 $work/out/a.gif"
done
pair "PNG, 1 thread vs ffmpeg -threads 1" "$exporter --threads 1 $flc $work/out/%04d.png" "$ff1 $work/out/%04d.png"

# ffmpeg's GIF of some corpus files does not show the file's pictures, and
# gifsicle's smaller output of it is then no anchor: the conformance tool
# beside the corpus, when it is there, tells which of ffmpeg's GIFs (read
# back by ffmpeg's GIF decoder, the ring frame left out) show the reference
# frames, and only those count.
conformance=$(dirname "$corpus")/../tools/flic-conformance
ffmpeg_exact=
if [ -x "$conformance" ] && [ -d "$(dirname "$corpus")/refs" ]; then
  cat >"$work/ffmpeg-gif" <<'SCRIPT'
#!/bin/sh
set -e
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
ffmpeg -nostdin -loglevel quiet -y -i "$1" "$d/a.gif"
ffmpeg -nostdin -loglevel quiet -y -i "$d/a.gif" "$2"
n=$(od -An -tu2 -j6 -N2 "$1" | tr -d ' ')
for f in "$(dirname "$2")"/*.png; do
  [ "$(expr "$(basename "$f" .png)" + 0)" -le "$n" ] || rm -f "$f"
done
SCRIPT
  chmod +x "$work/ffmpeg-gif"
  ffmpeg_exact=$("$conformance" --corpus "$(dirname "$corpus")" "$work/ffmpeg-gif" 2>/dev/null | sed -n 's/^\([^:]*\): match.*/\1/p' || true)
fi

echo
echo "GIF bytes: ours, gifsicle -O3 on ours and on ffmpeg's GIF, ours / the smaller"
if [ -x "$conformance" ]; then
  echo "(gs-ffmpeg in brackets: ffmpeg's GIF shows other pictures than the file's, and is left out of the ratio)"
else
  echo "(no conformance tool beside the corpus: every ffmpeg GIF is counted, even one that shows other pictures)"
fi
printf '%-22s %10s %10s %10s %7s\n' file ours gs-ours gs-ffmpeg ratio
for f in "$corpus"/* "$flc"; do
  [ -f "$f" ] || continue
  n=$(basename "$f")
  "$exporter" "$f" "$work/k.gif" >/dev/null 2>&1 || { printf '%-22s not exported\n' "$n"; continue; }
  gifsicle -O3 "$work/k.gif" -o "$work/kg.gif" 2>/dev/null
  ffmpeg -nostdin -loglevel quiet -y -i "$f" "$work/f.gif" && gifsicle -O3 "$work/f.gif" -o "$work/fg.gif" 2>/dev/null || rm -f "$work/fg.gif"
  k=$(stat -c %s "$work/k.gif") g=$(stat -c %s "$work/kg.gif")
  fg=$([ -f "$work/fg.gif" ] && stat -c %s "$work/fg.gif" || echo 0)
  best=$g shown=$fg
  if [ -x "$conformance" ] && [ "$f" != "$flc" ] && ! grep -qxF "$n" <<<"$ffmpeg_exact"; then
    shown="($fg)"
  elif [ "$fg" -gt 0 ] && [ "$fg" -lt "$best" ]; then
    best=$fg
  fi
  printf '%-22s %10d %10d %10s %6.1f%%\n' "$n" "$k" "$g" "$shown" "$(awk -v a="$k" -v b="$best" 'BEGIN { print 100 * a / b }')"
  rm -f "$work/fg.gif"
done

echo
echo "PNG bytes of the whole sequence: ours / ffmpeg's"
for f in "$corpus"/* "$flc"; do
  [ -f "$f" ] || continue
  n=$(basename "$f")
  rm -rf "$work/p" "$work/q" && mkdir -p "$work/p" "$work/q"
  "$exporter" "$f" "$work/p/%04d.png" >/dev/null 2>&1 || continue
  ffmpeg -nostdin -loglevel quiet -y -i "$f" "$work/q/%04d.png" || continue
  k=$(du -cb "$work"/p/*.png | tail -1 | cut -f1) q=$(du -cb "$work"/q/*.png | tail -1 | cut -f1)
  printf '%-22s %10d %10d %6.1f%%\n' "$n" "$k" "$q" "$(awk -v a="$k" -v b="$q" 'BEGIN { print 100 * a / b }')"
done
