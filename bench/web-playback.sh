#!/usr/bin/env bash
# The player page in headless Chromium, playing a 320x200 FLI of speed 1
# (1/70 s), which flips on every retrace of the 320x240 mode (59.7 a second):
# the main thread's busy share over 10 s (goal: at most 10 %), the flips
# shown per second, the time from navigation to the first picture, and the
# sizes of korvelin.wasm and korvelin.js (goal: at most 400 KB together,
# uncompressed). Printed, not tested.
#
#   bench/web-playback.sh [BUILD_WEB_DIR]      (default: build-web; make web builds it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-$root/build-web}
for f in korvelin.js korvelin.wasm index.html tools/demo/korvelin-demo.js; do
  if [ ! -f "$web/$f" ]; then
    echo "error: $web/$f is missing; build the page first (make web)." >&2
    exit 1
  fi
done
"$root/scripts/setup-web.sh" --tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node --no-experimental-fetch "$web/tools/demo/korvelin-demo.js" --fli "$work/retrace.fli"

js=$(stat -c %s "$web/korvelin.js")
wasm=$(stat -c %s "$web/korvelin.wasm")
echo "Playing the demo as an FLI of speed 1 in headless Chromium ($(/usr/bin/chromium --version 2>/dev/null | head -1))"
node "$root/bench/web-playback.mjs" "$web" "$work/retrace.fli"
printf 'sizes:               korvelin.wasm %d B + korvelin.js %d B = %d KB (goal: at most 400 KB)\n' \
  "$wasm" "$js" $(((wasm + js + 1023) / 1024))
