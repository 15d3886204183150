#!/usr/bin/env bash
# Runs one browser test case (web.mjs CASE), or skips it with exit code 77
# when something it needs is missing; under CI=true that is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export KORVELIN_WEB_DIR=${KORVELIN_WEB_DIR:-${KORVELIN_WEB_DEFAULT_DIR:-}}

missing=()
[ -x /usr/bin/chromium ] || missing+=("Chromium (/usr/bin/chromium)")
command -v node > /dev/null 2>&1 || missing+=("node")
[ -f "$KORVELIN_WEB_DIR/korvelin.wasm" ] || missing+=("the page in $KORVELIN_WEB_DIR (make web, which needs emscripten)")
[ -d "$here/node_modules/puppeteer-core" ] || missing+=("the test driver (scripts/setup-web.sh --tests)")
if [ ${#missing[@]} -gt 0 ]; then
  what="missing $(IFS=,; echo "${missing[*]}"); make test-web installs and builds them"
  if [ "${CI:-}" = "true" ]; then
    echo "error: the browser tests must run in CI: $what" >&2
    exit 1
  fi
  echo "skipped: $what"
  exit 77
fi
exec node "$here/web.mjs" "$@"
