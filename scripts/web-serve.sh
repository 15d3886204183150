#!/usr/bin/env bash
# make web-serve: serves the built page on 127.0.0.1 only, on PORT (default
# 8000), and says where.
#   scripts/web-serve.sh BUILD_WEB_DIR [PORT]
set -euo pipefail
dir=$1
port=${2:-8000}
if [ ! -f "$dir/index.html" ]; then
  echo "error: $dir/index.html is missing; build the page first (make web)." >&2
  exit 1
fi
echo "Serving $dir at http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$dir" "$port"
