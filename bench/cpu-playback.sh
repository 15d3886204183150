#!/usr/bin/env bash
# How much of one core playback takes: CPU time over wall time during 10 s of
# playback, three runs each, the median printed with the others.
#   - a 320x200 FLI of speed 1 (1/70 s), which flips on every retrace of the
#     320x240 mode (59.71 frames a second), in the window host under a virtual
#     X server (Xvfb, 1024x768: the window opens at 960x720), in the headless
#     host, and in the terminal host inside tmux at 200x60 cells with
#     COLORTERM=truecolor;
#   - a 640x480 FLC of speed 1 ms (korvelin-benchgen's main animation), which
#     flips on every retrace too, in the window and the headless host.
# Goals: window 5 % (7 % at 640x480), headless 5 %, terminal 25 %.
#
#   bench/cpu-playback.sh [BUILD_DIR]      (default: build)
# With TABLE=1 it prints one line per figure, "name median best runs...", for
# the benchmark table (bench/run.sh). ONLY=PATTERN runs only the figures whose
# names match the shell pattern (ONLY='terminal*'); SECONDS_PER_RUN=N
# measures N s a run instead of 10.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/xvfb.sh
source "$root/scripts/xvfb.sh"
build=${1:-$root/build}
seconds=${SECONDS_PER_RUN:-10}
korvelin=$build/player/korvelin
demo=$build/tools/demo/korvelin-demo
benchgen=$build/bench/korvelin-benchgen
for program in "$korvelin" "$demo" "$benchgen"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is missing; build first (make build)." >&2
    exit 1
  fi
done
"$root/scripts/setup-deps.sh" build xvfb xauth tmux

work=$(mktemp -d)
xvfb_pid=
tmux_socket=korvelin-cpu-$$
keys_fd=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  if [ -n "$keys_fd" ]; then exec {keys_fd}>&-; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$demo" --fli "$work/retrace.fli" > /dev/null
"$benchgen" --speed 1 "$work/retrace640.flc" > /dev/null

# The headless player reads its keys from standard input. A pipe that this
# script holds open for writing (and never writes) gives it an input that
# neither ends nor brings a key, so playback goes on until SIGTERM.
mkfifo "$work/keys"
exec {keys_fd}<>"$work/keys"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

# share PID: waits a second for playback to settle, then measures $seconds s.
# Prints the share of one core, in %.
share() {
  local pid=$1 c0 t0 c1 t1
  sleep 1
  c0=$(cpu_ticks "$pid"); t0=$(now)
  sleep "$seconds"
  c1=$(cpu_ticks "$pid"); t1=$(now)
  awk -v c="$((c1 - c0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f\n", 100 * c / hz / (t1 - t0) }'
}

# run_once NAME COMMAND...: one measured run of a player that writes its
# report to standard output; SIGTERM ends playback as a key does.
run_once() {
  local name=$1
  shift
  "$@" < "$work/keys" > "$work/$name.out" 2>&1 &
  local pid=$!
  share "$pid"
  kill -TERM "$pid"
  wait "$pid" || true
  if ! grep -q "Flic statistics:" "$work/$name.out"; then
    echo "error: the $name run did not end with its report:" >&2
    cat "$work/$name.out" >&2
    exit 1
  fi
}

# run_terminal_once FILE: one measured run of the terminal host in a tmux
# pane of 200x60 cells with true colour; the pane stays after the player
# ends, so that its report can be read from it.
run_terminal_once() {
  local file=$1 pid
  tmux -L "$tmux_socket" -f /dev/null new-session -d -s cpu -x 200 -y 60 \
    -e COLORTERM=truecolor -e DISPLAY= -e WAYLAND_DISPLAY= \
    "exec '$korvelin' '$file'"
  tmux -L "$tmux_socket" set-option -t cpu remain-on-exit on
  pid=$(tmux -L "$tmux_socket" display-message -p -t cpu '#{pane_pid}')
  share "$pid"
  kill -TERM "$pid"
  for _ in $(seq 50); do
    [ "$(tmux -L "$tmux_socket" display-message -p -t cpu '#{pane_dead}')" = 1 ] && break
    sleep 0.1
  done
  # tmux may mark the pane dead before it has read all the player wrote, the
  # report last: it is looked for until it shows.
  for _ in $(seq 50); do
    tmux -L "$tmux_socket" capture-pane -p -t cpu -S -60 > "$work/terminal.out"
    grep -q "Flic statistics:" "$work/terminal.out" && break
    sleep 0.1
  done
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  if ! grep -q "Flic statistics:" "$work/terminal.out"; then
    echo "error: the terminal run did not end with its report:" >&2
    cat "$work/terminal.out" >&2
    exit 1
  fi
}

# measure NAME GOAL RUNNER ARGS...: three runs; the median, the best and all.
measure() {
  local name=$1 goal=$2 runs=()
  shift 2
  # shellcheck disable=SC2053 # ONLY is a pattern
  if [ -n "${ONLY:-}" ] && [[ $name != $ONLY ]]; then return; fi
  for _ in 1 2 3; do runs+=("$("$@")"); done
  printf '%s\n' "${runs[@]}" | sort -n | awk -v name="$name" -v goal="$goal" -v table="${TABLE:-}" '
    { r[NR] = $1 }
    END {
      if (table != "") printf "%s %s %s %s %s %s %s\n", name, r[2], r[1], goal, r[1], r[2], r[3]
      else printf "%-22s %5.1f%% of one core (best %s%%; runs %s%%, %s%%, %s%%; goal %s%%)\n", name, r[2], r[1], r[1], r[2], r[3], goal
    }'
}

# A virtual X server of its own, on the first free display number.
start_xvfb "$work" 1024x768x24

measure window-320x200 5 run_once window env DISPLAY="$display" WAYLAND_DISPLAY= "$korvelin" "$work/retrace.fli"
measure window-640x480 7 run_once window env DISPLAY="$display" WAYLAND_DISPLAY= "$korvelin" "$work/retrace640.flc"
measure headless-320x200 5 run_once headless env -u DISPLAY -u WAYLAND_DISPLAY "$korvelin" "$work/retrace.fli"
measure headless-640x480 5 run_once headless env -u DISPLAY -u WAYLAND_DISPLAY "$korvelin" "$work/retrace640.flc"
measure terminal-200x60 25 run_terminal_once "$work/retrace.fli"
