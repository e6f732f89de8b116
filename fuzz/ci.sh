#!/usr/bin/env bash
# CI: build the fuzzers and run each briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
FUZZ_SECONDS=${FUZZ_SECONDS:-15} fuzz/run.sh
