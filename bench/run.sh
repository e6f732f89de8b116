#!/usr/bin/env bash
# Compares zunpak with `gzip -d` on the same .Z streams, and zpack (when it
# is built) with `gzip -1`, class by class: text, source code, binaries, a
# long run of one byte, random bytes.  The corpus (about 140 MB) is made
# once from files found on this machine and kept in build/bench-corpus.
#
# Times are CPU seconds (user + system) of the child, the best of RUNS
# runs; peak RSS is the child's maximum resident size.  Outputs go to
# /dev/null, so no disk is timed.  `make bench` builds build/bench first.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${RUNS:-5}"
corpus="build/bench-corpus"
mkdir -p "$corpus"

pick() { # the first command found among the arguments
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  return 1
}

zunpak="$(pick build/bench/zunpak build/default/zunpak)" || {
  echo "bench: build zunpak first (make bench)" >&2; exit 1; }
zpack="$(pick build/bench/zpack build/default/zpack)" || zpack=""
runtimed="$(pick build/bench/bench/runtimed)" || {
  echo "bench: build/bench/bench/runtimed is missing (make bench)" >&2; exit 1; }
zwriter="$(pick build/bench/bench/zwriter)" || zwriter=""
command -v gzip >/dev/null || { echo "bench: gzip is needed as the peer" >&2; exit 1; }

# --- Corpus ------------------------------------------------------------------

# Concatenates the files that `find` lists (sorted, so the corpus is the
# same on every run) until `bytes` bytes are gathered.
gather() { # name bytes find-arguments...
  local name="$1" bytes="$2"
  shift 2
  [ -s "$corpus/$name" ] && return 0
  find "$@" -type f -size +0 2>/dev/null | LC_ALL=C sort | while read -r f; do
    cat "$f" 2>/dev/null || true
  done | head -c "$bytes" > "$corpus/$name.part" || true
  mv "$corpus/$name.part" "$corpus/$name"
}

gather text 30000000 /usr/share/doc /usr/share/common-licenses /usr/share/perl* \
  \( -name '*.txt' -o -name 'copyright' -o -name 'README*' -o -name '*.md' -o -name '*.pod' \
     -o -name 'changelog' -o -name 'NEWS*' -o -name '*.html' \)
gather source 30000000 /usr/include /usr/lib/python3* /usr/share/perl* \
  \( -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.hpp' -o -name '*.py' -o -name '*.pm' \)
gather binary 30000000 /usr/bin /usr/sbin /usr/lib/x86_64-linux-gnu -maxdepth 1 \
  \( -perm -u+x -o -name '*.so*' \)
[ -s "$corpus/run" ] || head -c 40000000 /dev/zero > "$corpus/run"
[ -s "$corpus/random" ] || head -c 10000000 /dev/urandom > "$corpus/random"
classes=(text source binary run random)

# --- Streams -----------------------------------------------------------------

# A .Z stream of each class: zpack's when it writes one that gzip reads
# back, else the benchmark's own writer.  Streams are kept (with the name
# of their writer in NAME.Z.writer) until their input changes.
for c in "${classes[@]}"; do
  z="$corpus/$c.Z"
  [ -s "$z" ] && [ "$z" -nt "$corpus/$c" ] && [ -s "$z.writer" ] && continue
  if [ -n "$zpack" ] && "$zpack" "$corpus/$c" "$z" >/dev/null 2>&1 &&
     gzip -dc "$z" 2>/dev/null | cmp -s - "$corpus/$c"; then
    echo zpack > "$z.writer"
  elif [ -n "$zwriter" ]; then
    "$zwriter" 16 < "$corpus/$c" > "$z"
    echo "bench/zwriter" > "$z.writer"
  else
    echo "bench: no .Z writer (zpack or bench/zwriter)" >&2; exit 1
  fi
done
writer="$(cat "$corpus"/*.Z.writer | sort -u | tr '\n' ' ')"

# --- Measuring ---------------------------------------------------------------

# Best CPU time and largest peak RSS over $runs runs: "seconds kilobytes".
measure() { # output command...
  local out="$1"
  shift
  local best="" peak=0 line s k status
  for _ in $(seq "$runs"); do
    line="$("$runtimed" "$out" "$@")"
    read -r s k status <<< "$line"
    if [ "$status" != 0 ]; then echo "bench: $* failed ($status)" >&2; exit 1; fi
    if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best="$s"; fi
    [ "$k" -gt "$peak" ] && peak="$k"
  done
  echo "$best $peak"
}

mb() { awk "BEGIN{printf \"%.1f\", $1/1e6}"; }

echo "zunpak: $zunpak   .Z streams by: $writer  runs: $runs (best CPU time)"
echo
echo "Decompression (output to /dev/null)"
printf '%-8s %9s %9s %10s %10s %7s %11s %11s\n' class "size MB" ".Z MB" "zunpak s" "gzip -d s" ratio \
  "zunpak KB" "gzip -d KB"
for c in "${classes[@]}"; do
  z="$corpus/$c.Z"
  "$zunpak" "$z" "$corpus/check" 2>/dev/null
  cmp -s "$corpus/check" "$corpus/$c" || { echo "bench: zunpak restored $c wrongly" >&2; exit 1; }
  rm -f "$corpus/check"
  read -r zs zk <<< "$(measure /dev/null "$zunpak" "$z" /dev/null)"
  read -r gs gk <<< "$(measure /dev/null "$(command -v gzip)" -dc "$z")"
  printf '%-8s %9s %9s %10.3f %10.3f %6.2fx %11s %11s\n' "$c" "$(mb "$(stat -c %s "$corpus/$c")")" \
    "$(mb "$(stat -c %s "$z")")" "$zs" "$gs" "$(awk "BEGIN{print $gs/$zs}")" "$zk" "$gk"
done
echo "ratio = gzip -d time / zunpak time (above 1: zunpak is faster)"

echo
echo "Compression (output to /dev/null)"
if [ -z "$zpack" ]; then
  echo "skipped: no zpack command is built yet (build/bench/zpack)"
  exit 0
fi
printf '%-8s %9s %10s %10s %7s %11s %11s\n' class "size MB" "zpack s" "gzip -1 s" ratio "zpack KB" \
  "gzip -1 KB"
for c in "${classes[@]}"; do
  read -r ps pk <<< "$(measure /dev/null "$zpack" "$corpus/$c" /dev/null)"
  read -r gs gk <<< "$(measure /dev/null "$(command -v gzip)" -1 -c "$corpus/$c")"
  printf '%-8s %9s %10.3f %10.3f %6.2fx %11s %11s\n' "$c" "$(mb "$(stat -c %s "$corpus/$c")")" \
    "$ps" "$gs" "$(awk "BEGIN{print $gs/$ps}")" "$pk" "$gk"
done
echo "ratio = gzip -1 time / zpack time (above 1: zpack is faster)"
