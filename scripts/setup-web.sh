#!/usr/bin/env bash
# What the browser build and its tests need beyond the native set-up:
# Debian's emscripten (with node to run its tools), Chromium for the tests,
# python3 to serve the page, npm for the test driver; installed only when
# missing. With --tests it also installs the test driver's npm packages, at
# the versions the lock file pins (no browser is downloaded: the tests drive
# Debian's Chromium).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

extra=(web)
# Node's own packages may bring npm with them; Debian's npm is needed only
# where there is none.
command -v npm > /dev/null 2>&1 || extra+=(npm)
"$root/scripts/setup-deps.sh" "${extra[@]}"

if [ "${1:-}" = "--tests" ]; then
  web_tests=$root/tests/web
  if [ ! -d "$web_tests/node_modules" ] || [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules" ]; then
    # Puppeteer's own browser download is switched off; the tests name /usr/bin/chromium.
    (cd "$web_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
    touch "$web_tests/node_modules"
  fi
fi
