#!/usr/bin/env bash
# make uninstall: removes every file the last `make install` from this build
# folder installed, as CMake listed them in install_manifest.txt, and nothing
# else. Folders are left, since some may have been there before.
#
#   scripts/uninstall.sh BUILD_DIR
set -euo pipefail
manifest=${1:?usage: scripts/uninstall.sh BUILD_DIR}/install_manifest.txt
if [ ! -f "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (no make install from this build folder)." >&2
  exit 1
fi
removed=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "Removed $file"
    removed=$((removed + 1))
  fi
done < "$manifest"
rm -f -- "$manifest"
echo "$removed files removed."
