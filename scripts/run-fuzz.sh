#!/usr/bin/env bash
# Runs the decoder's fuzz harness for SECONDS over a seed corpus: the files
# the seed writer makes, and the shared test corpus when it is there.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS
# New inputs the fuzzer finds are kept in BUILD_DIR/fuzz-corpus between runs;
# a crashing input lands in BUILD_DIR/fuzz-artifacts and the script fails.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
harness=$build/fuzz/fuzz_flic
seed_writer=$build/fuzz/fuzz_seeds

for program in "$harness" "$seed_writer"; do
  if [ ! -x "$program" ]; then
    echo "error: $program is not built; 'make fuzz' configures and builds it" >&2
    exit 1
  fi
done

seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$seed_writer" "$seeds"
shared=$root/../shared/corpus/files
if [ -d "$shared" ]; then
  cp "$shared"/* "$seeds"/
fi

echo "Fuzzing the decoder for $seconds s (seeds: $(ls "$seeds" | wc -l) files)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$harness" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=131072 \
    -dict="$root/fuzz/flic.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" "$seeds"
