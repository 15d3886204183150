#!/usr/bin/env bash
# Replaces the seeds kept in git (fuzz/seeds/HARNESS) by a minimised set of
# what the fuzzer grew: the inputs of at most MAX_BYTES (default 4096) that
# together reach every feature the grown corpus and the old seeds reach, the
# smallest set libFuzzer's set-cover merge finds, and of those at most
# MAX_FILES (default 40).
#   scripts/minimise-fuzz-seeds.sh BUILD_DIR HARNESS...
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR HARNESS..." >&2
  exit 2
fi
build=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
max_bytes=${MAX_BYTES:-4096}
max_files=${MAX_FILES:-40}

for h in "$@"; do
  harness=$build/fuzz/fuzz_$h
  corpus=$build/fuzz-corpus/$h
  kept=$root/fuzz/seeds/$h
  if [ ! -x "$harness" ] || [ ! -d "$corpus" ]; then
    echo "error: fuzz_$h or its grown corpus is missing; run 'make fuzz' first" >&2
    exit 1
  fi
  work=$(mktemp -d)
  mkdir "$work/in" "$work/out"
  find "$corpus" -maxdepth 1 -type f -size -"$((max_bytes + 1))"c -exec cp {} "$work/in"/ \;
  if [ -d "$kept" ]; then cp "$kept"/* "$work/in"/ 2>/dev/null || true; fi
  ASAN_OPTIONS=detect_leaks=0 "$harness" -set_cover_merge=1 -max_len="$max_bytes" -timeout=60 \
    "$work/out" "$work/in" >"$work/merge.log" 2>&1
  rm -rf "$kept"
  mkdir -p "$kept"
  # More than MAX_FILES: as many taken evenly along the sizes, so the set
  # keeps the larger inputs that reach deep as well as the small ones.
  find "$work/out" -type f -printf '%s %p\n' | sort -n |
    awk -v m="$max_files" '{ line[NR] = $0 } END { for (i = 0; i < (NR < m ? NR : m); ++i) print line[int(i * NR / (NR < m ? NR : m)) + 1] }' |
    while read -r _ f; do
      # Named by content, so a file kept again keeps its name.
      cp "$f" "$kept/$(sha1sum "$f" | cut -c1-16)"
    done
  echo "$h: $(ls "$kept" | wc -l) seeds, $(cat "$kept"/* | wc -c) bytes in fuzz/seeds/$h"
  rm -rf "$work"
done
