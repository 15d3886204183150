#!/usr/bin/env bash
# Takes docs/web-screenshot.png: the page playing the demo in headless Chromium.
#   scripts/web-screenshot.sh [BUILD_WEB_DIR] [OUT.png]   (defaults: build-web, docs/web-screenshot.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-$root/build-web}
out=${2:-$root/docs/web-screenshot.png}
if [ ! -f "$web/korvelin.wasm" ]; then
  echo "error: $web/korvelin.wasm is missing; build the page first (make web)." >&2
  exit 1
fi
"$root/scripts/setup-web.sh" --tests
mkdir -p "$(dirname "$out")"
node "$root/scripts/web-screenshot.mjs" "$web" "$out"
