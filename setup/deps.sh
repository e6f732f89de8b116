#!/usr/bin/env bash
# Makes sure the machine has what a build needs, and installs what is
# missing with apt-get when run as root.  Otherwise it stops at once and
# prints the apt-get line to run.  The check is cheap (command and file
# lookups only), so the Makefile runs it before every build.
#
#   setup/deps.sh [SET...]
#
# Sets: build (the default: compiler, CMake, make, GoogleTest with its
# gmock matchers, and every program the tests run), bench (Google
# Benchmark, gzip, compress), fuzz (clang and its libFuzzer runtime), valgrind, and
# --ci (build, bench and fuzz).  Each set includes the compiler, CMake and
# make.
# SKIP_DEPS=1 skips the check (for a machine set up some other way).
set -euo pipefail

[ "${SKIP_DEPS:-0}" = 1 ] && exit 0

missing=()   # Debian packages to install
why=()       # what each one is for, for the message

need() { # PACKAGE WHAT: adds PACKAGE unless it is listed already
  local p
  for p in "${missing[@]+"${missing[@]}"}"; do [ "$p" = "$1" ] && return 0; done
  missing+=("$1")
  why+=("$2")
}

have_command() { command -v "$1" >/dev/null 2>&1; }

have_header() { # a header under one of the usual include folders
  [ -f "/usr/include/$1" ] || [ -f "/usr/local/include/$1" ]
}

have_fuzzer_runtime() {
  have_command clang++ || return 1
  local dir
  dir="$(clang++ -print-resource-dir 2>/dev/null)/lib/linux"
  compgen -G "$dir/libclang_rt.fuzzer-*.a" >/dev/null
}

check_tools() {
  have_command cmake || need cmake "CMake"
  have_command g++ || need g++ "the C++ compiler"
  have_command make || need make "make"
}

check_build() {
  check_tools
  have_header gtest/gtest.h || need libgtest-dev "GoogleTest"
  have_header gmock/gmock.h || need libgmock-dev "GoogleTest's matchers (gmock)"
  have_command gzip || need gzip "gzip (the tests' second reader of .Z streams)"
  have_command compress || need ncompress "compress (ncompress: the writer of the .Z streams users have)"
  have_command groff || need groff-base "groff (the manual page check)"
  have_command mandoc || need mandoc "mandoc (the manual page check)"
  have_command pkg-config || need pkg-config "pkg-config (the installed-package check)"
}

check_bench() {
  check_tools
  have_header benchmark/benchmark.h || need libbenchmark-dev "Google Benchmark"
  have_command gzip || need gzip "gzip (the benchmarks' peer)"
  have_command compress || need ncompress "compress (ncompress: the benchmarks' writer of .Z streams, and a peer)"
}

check_fuzz() {
  check_tools
  have_command clang++ || need clang "clang (the fuzzers)"
  have_fuzzer_runtime || need libclang-rt-dev "clang's libFuzzer runtime"
}

check_valgrind() {
  check_tools
  have_command valgrind || need valgrind "valgrind"
}

[ $# -eq 0 ] && set -- build
for set in "$@"; do
  case "$set" in
    build) check_build ;;
    bench) check_bench ;;
    fuzz) check_fuzz ;;
    valgrind) check_valgrind ;;
    --ci) check_build; check_bench; check_fuzz ;;
    *) echo "deps: unknown set '$set' (build, bench, fuzz, valgrind, --ci)" >&2; exit 2 ;;
  esac
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: this machine lacks:" >&2
for i in "${!missing[@]}"; do echo "  ${why[$i]} (package ${missing[$i]})" >&2; done

if [ "$(id -u)" -ne 0 ] || ! have_command apt-get; then
  echo "deps: install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
