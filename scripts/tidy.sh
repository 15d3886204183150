#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over every source of ours, with the
# compile commands of BUILD_DIR; any finding fails. A justified exception is
# marked where it stands: // NOLINT(check-name): why
#   scripts/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "error: $build/compile_commands.json is missing; configure the build first" >&2
  exit 1
fi
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
"$runner" -p "$build" -j "$jobs" -quiet \
  "$root/(clock|dos|flic|vga|modex|host|player|tools|bench|fuzz|tests)/"
