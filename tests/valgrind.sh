#!/usr/bin/env bash
# Runs zunpak, zpack and zmsg under valgrind's memcheck on their main paths and their
# common failures: every run must be free of invalid accesses and of leaks
# (blocks still reachable at exit are allowed: see "Memory checking" in
# README.md), and must end with the status it should.  `make valgrind`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash setup/deps.sh valgrind

# A debug build of the commands, linked dynamically: memcheck needs to put
# its own allocator in place of the C library's.
cmake -S . -B build/valgrind -DCMAKE_BUILD_TYPE=Debug -DZUNPAK_STATIC_TOOLS=OFF \
      -DZUNPAK_TESTS=OFF >/dev/null
cmake --build build/valgrind -j "${JOBS:-4}" --target zunpak zpack zmsg >/dev/null
bin=build/valgrind
fixtures=${ZUNPAK_FIXTURES:-$PWD/build/valgrind/fixtures}/lzw
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
runs=0

# check LABEL EXPECTED-STATUS [ENV=VALUE ...] -- COMMAND ARGS...
check() {
  local label=$1 expected=$2
  shift 2
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  runs=$((runs + 1))
  local status=0
  env ${env[@]+"${env[@]}"} valgrind -q --error-exitcode=99 --leak-check=full \
      --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible \
      --log-file="$work/vg.log" "$@" </dev/null >/dev/null 2>"$work/err" || status=$?
  if [ "$status" -ne "$expected" ] || [ -s "$work/vg.log" ]; then
    echo "FAIL $label: status $status (expected $expected)"
    cat "$work/vg.log" "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $label (status $status)"
  fi
}

# same LABEL FILE EXPECTED: the output must be right as well.
same() {
  if ! cmp -s "$2" "$3"; then
    echo "FAIL $1: wrong output"
    failures=$((failures + 1))
  fi
}

cd "$work"
root=$OLDPWD
sample=$root/samples/README.TXT
# A cut inside a code (one that leaves 8 or more bits of it), which zunpak reports.
head -c 302 "$sample.Z" >cut.Z

check "zunpak sample" 0 -- "$root/$bin/zunpak" "$sample.Z" out
same "zunpak sample" out "$sample"
check "zunpak usage" 1 -- "$root/$bin/zunpak"
check "zunpak not compressed" 1 -- "$root/$bin/zunpak" "$sample" out
check "zunpak truncated" 1 -- "$root/$bin/zunpak" cut.Z out
check "zunpak full device" 1 -- "$root/$bin/zunpak" "$sample.Z" /dev/full
check "zunpak out of memory" 90 ZUNPAK_FAIL_ALLOC=10 -- "$root/$bin/zunpak" "$sample.Z" out
check "zpack sample" 0 -- "$root/$bin/zpack" "$sample" out.Z
same "zpack sample" out.Z "$sample.Z"
check "zpack usage" 1 -- "$root/$bin/zpack"
check "zpack full device" 1 -- "$root/$bin/zpack" "$sample" /dev/full
check "zpack out of memory" 90 ZUNPAK_FAIL_ALLOC=7 -- "$root/$bin/zpack" "$sample" out.Z
cat >src.txt <<'SOURCE'
language English/ANSI
language French/ANSI
message 0
  English/ANSI "Insert disk %d\n"
  French/ANSI  "Ins\x82rez la disquette %d\n"
message 1
  English/ANSI "Copying files..."
SOURCE
printf 'NLingo=2\r\nLNG=English/ANSI\r\nLNG=French/ANSI\r\nLNGYES=Oui\r\n' >TELVANE.CFG
check "zmsg build" 0 -- "$root/$bin/zmsg" build src.txt T.MSG
check "zmsg show" 0 -- "$root/$bin/zmsg" show -l French/ANSI T.MSG 0
check "zmsg show, fall-back" 0 -- "$root/$bin/zmsg" show -l French/ANSI -b 8 T.MSG 1
check "zmsg list" 0 -- "$root/$bin/zmsg" list T.MSG
check "zmsg usage" 1 -- "$root/$bin/zmsg"
check "zmsg build error" 1 -- "$root/$bin/zmsg" build TELVANE.CFG bad.msg
check "zmsg message not in the file" 1 -- "$root/$bin/zmsg" show T.MSG 7
check "zmsg not a message file" 1 -- "$root/$bin/zmsg" show src.txt 0
mkdir plain broken
printf 'NLingo=3\r\nLNG=English/ANSI\r\n' >broken/TELVANE.CFG
cd plain  # no TELVANE.CFG: -l chooses among the file's languages
check "zmsg -l from the file's languages" 0 -- "$root/$bin/zmsg" show -l French ../T.MSG 0
cd ../broken
check "zmsg fatal stop" 90 -- "$root/$bin/zmsg" show ../T.MSG 0
cd ..
check "zmsg out of memory" 90 ZUNPAK_FAIL_ALLOC=5 -- "$root/$bin/zmsg" show T.MSG 0
if [ -f "$fixtures/words.txt" ]; then
  check "zunpak words, 16 bits" 0 -- "$root/$bin/zunpak" "$fixtures/words.b16.Z" out
  same "zunpak words, 16 bits" out "$fixtures/words.txt"
  check "zunpak mixed, 12 bits" 0 -- "$root/$bin/zunpak" "$fixtures/mixed.b12.Z" out
  same "zunpak mixed, 12 bits" out "$fixtures/mixed.bin"
  check "zpack words, 12 bits" 0 -- "$root/$bin/zpack" -b 12 "$fixtures/words.txt" out.Z
  same "zpack words, 12 bits" out.Z "$fixtures/words.b12.Z"
fi

echo "valgrind: $runs runs, $failures failed"
[ "$failures" -eq 0 ]
