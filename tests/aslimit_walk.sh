#!/usr/bin/env bash
# The commands under every address-space limit (RLIMIT_AS, as prlimit --as
# sets it) on a pseudo-terminal, a page (4 KiB) apart, from where the C
# runtime cannot start the program up to where it succeeds: every run must
# end in the alert or in the right output.  The test suite walks the same
# range in 64 KiB steps; this walks it whole (a statically linked build:
# make build first).  Usage: tests/aslimit_walk.sh [step-KiB]
set -euo pipefail
cd "$(dirname "$0")/.."
test=build/default/tests/aslimit_test
if [ ! -x "$test" ]; then
  echo "$test is missing: run make build first" >&2
  exit 1
fi
ZUNPAK_SKIP_WAITS=1 ZUNPAK_AS_STEP_KIB="${1:-4}" "$test" --gtest_brief=1 | grep -E '^\[ limit \]|FAILED|Failure|PASSED'
