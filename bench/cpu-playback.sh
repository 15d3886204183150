#!/usr/bin/env bash
# How much of one core playback takes: CPU time over wall time during 10 s of
# a 320x200 FLI of speed 1 (1/70 s), which flips on every retrace of the
# 320x240 mode (59.71 frames a second). Measured in the window host under a
# virtual X server (Xvfb, 1024x768: the window opens at 960x720) and in the
# headless host, three runs each; the median run is printed. Goal: under 10%.
#
#   bench/cpu-playback.sh [BUILD_DIR]      (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/xvfb.sh
source "$root/scripts/xvfb.sh"
build=${1:-$root/build}
korvelin=$build/player/korvelin
demo=$build/tools/demo/korvelin-demo
for program in "$korvelin" "$demo"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is missing; build first (make build)." >&2
    exit 1
  fi
done
"$root/scripts/setup-deps.sh" build xvfb xauth

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$demo" --fli "$work/retrace.fli"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

# Standard input for the runs: a pipe that stays open and brings no key. The
# headless host takes the end of its input as a key, so /dev/null would end
# playback at once; a FIFO opened for reading and writing never ends.
mkfifo "$work/keys"
exec {keys}<>"$work/keys"

# run_once NAME COMMAND...: plays for a second to settle, then 10 s measured;
# SIGTERM ends playback as a key does. Prints the share of one core, in %.
run_once() {
  local name=$1
  shift
  "$@" <&"$keys" > "$work/$name.out" 2>&1 &
  local pid=$!
  sleep 1
  local c0 t0 c1 t1
  c0=$(cpu_ticks "$pid"); t0=$(now)
  sleep 10
  c1=$(cpu_ticks "$pid"); t1=$(now)
  kill -TERM "$pid"
  wait "$pid" || true
  if ! grep -q "Flic statistics:" "$work/$name.out"; then
    echo "error: the $name run did not end with its report:" >&2
    cat "$work/$name.out" >&2
    exit 1
  fi
  awk -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f\n", 100 * c / hz / (t1 - t0) }'
}

# measure NAME COMMAND...: three runs, the median and the others.
measure() {
  local name=$1 runs=()
  for _ in 1 2 3; do runs+=("$(run_once "$@")"); done
  printf '%s\n' "${runs[@]}" | sort -n | awk -v name="$name" '
    { r[NR] = $1 } END { printf "%-9s %5.1f%% of one core (median of %s%%, %s%%, %s%%)\n", name, r[2], r[1], r[2], r[3] }'
}

# A virtual X server of its own, on the first free display number.
start_xvfb "$work" 1024x768x24

measure window env DISPLAY="$display" WAYLAND_DISPLAY= "$korvelin" "$work/retrace.fli"
measure headless env -u DISPLAY -u WAYLAND_DISPLAY "$korvelin" "$work/retrace.fli"
