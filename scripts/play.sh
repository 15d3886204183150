#!/usr/bin/env bash
# make play: plays FILE, or the demo animation (generated on first use, and
# again whenever its generator was rebuilt).
set -euo pipefail
build=$1
file=${2:-}
if [ ! -x "$build/player/korvelin" ]; then
  echo "The player is not built yet: $build/player/korvelin is missing." >&2
  exit 1
fi
if [ -z "$file" ]; then
  file=$build/demo.flc
  generator=$build/tools/demo/korvelin-demo
  if [ ! -f "$file" ] || [ "$generator" -nt "$file" ]; then
    "$generator" "$file"
  fi
fi
exec "$build/player/korvelin" "$file"
