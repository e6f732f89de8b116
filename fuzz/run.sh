#!/usr/bin/env bash
# Runs every fuzzer for FUZZ_SECONDS (default 60) each, on a working copy of
# its seed corpus under build/fuzz-corpus/, so that the tree's seeds stay
# small.  New crashes land in build/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
# Undefined behaviour is a finding like any other, not a note in the log.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
bin=build/fuzz/fuzz
mkdir -p build/fuzz-findings
status=0
for exe in "$bin"/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe" _fuzz)
  work=$PWD/build/fuzz-corpus/$name
  mkdir -p "$work"
  [ -d fuzz/corpus/$name ] && cp -n fuzz/corpus/$name/* "$work"/ 2>/dev/null || true
  echo "== $name: ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$PWD/build/fuzz-findings/$name-" "$work" 2>build/fuzz-$name.log; then
    status=1
    tail -n 40 build/fuzz-$name.log
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' build/fuzz-$name.log || true
done
exit $status
