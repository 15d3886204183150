#!/usr/bin/env bash
# Takes docs/screenshot.png: the korvelin window playing the demo animation,
# on a virtual X server (Xvfb) of 800x600, where the window opens at 640x480.
#
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png]   (defaults: build, docs/screenshot.png)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/xvfb.sh
source "$root/scripts/xvfb.sh"
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
korvelin=$build/player/korvelin
demo=$build/tools/demo/korvelin-demo
for program in "$korvelin" "$demo"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is missing; build first (make build)." >&2
    exit 1
  fi
done
"$root/scripts/setup-deps.sh" build xvfb xauth x11-utils ffmpeg

work=$(mktemp -d)
xvfb_pid=
player_pid=
cleanup() {
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; wait "$player_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$demo" "$work/demo.flc"

start_xvfb "$work" 800x600x24

DISPLAY=$display WAYLAND_DISPLAY= "$korvelin" "$work/demo.flc" < /dev/null > "$work/player.out" 2>&1 &
player_pid=$!

# The window's place on the screen, once it is there.
geometry=
for _ in $(seq 100); do
  if info=$(DISPLAY=$display xwininfo -name demo.flc 2>/dev/null); then
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<< "$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<< "$info")
    w=$(awk '/^ *Width:/ { print $NF }' <<< "$info")
    h=$(awk '/^ *Height:/ { print $NF }' <<< "$info")
    geometry="$w $h $x $y"
    break
  fi
  sleep 0.05
done
if [ -z "$geometry" ]; then
  echo "error: the player's window did not open:" >&2
  cat "$work/player.out" >&2
  exit 1
fi
read -r w h x y <<< "$geometry"

sleep 2.5  # well into the loop: the balls apart, the title waving
mkdir -p "$(dirname "$out")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${w}x${h}" -i "$display+$x,$y" \
  -frames:v 1 "$work/shot.png"
mv "$work/shot.png" "$out"

kill -TERM "$player_pid"
wait "$player_pid" || true
player_pid=
if ! grep -q "Flic statistics:" "$work/player.out"; then
  echo "error: the player did not end with its report:" >&2
  cat "$work/player.out" >&2
  exit 1
fi
echo "wrote $out (${w}x${h})"
