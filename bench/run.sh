#!/usr/bin/env bash
# Compares, class by class (text, source code, binaries, a long run of one
# byte, random bytes), in one run on one corpus:
#   - zunpak with `gzip -d` on the same .Z streams, and with the zunpak of
#     the baseline build;
#   - zpack with `gzip -1`, and with the zpack of the baseline build, whose
#     streams must be the same byte for byte (checked at several widths).
# The baseline is commit $BASELINE (8561dd4 unless set), built once from
# `git archive` into build/bench-old.  The corpus (about 140 MB) is made
# once from files found on this machine and kept in build/bench-corpus.
#
#   RUNS=5 bench/run.sh      (make bench builds build/bench first)
#
# Times are CPU seconds (user + system) of the child, the best of RUNS
# runs, the commands of a row taking turns run by run; peak RSS is the
# child's largest maximum resident size.  Outputs go to /dev/null, so no
# disk is timed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${RUNS:-5}"
baseline="${BASELINE:-8561dd4}"
corpus="build/bench-corpus"
old="build/bench-old"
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
gzip="$(command -v gzip)"

# --- Baseline ----------------------------------------------------------------

# The baseline's commands, built like build/bench (Release, static) from
# the sources of commit $baseline; rebuilt only when that commit changes.
buildBaseline() {
  local stamp="$old/.commit" id
  id="$(git rev-parse --verify "$baseline^{commit}")"
  if [ -x "$old/zunpak" ] && [ -x "$old/zpack" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$id" ]; then
    return 0
  fi
  echo "bench: building the baseline $baseline into $old" >&2
  rm -rf "$old-src" "$old"
  mkdir -p "$old-src"
  git archive "$id" | tar -x -C "$old-src"
  cmake -S "$old-src" -B "$old" -DCMAKE_BUILD_TYPE=Release -DZUNPAK_BENCH=ON \
    -DZUNPAK_TESTS=OFF >/dev/null
  cmake --build "$old" -j "${JOBS:-6}" >/dev/null
  echo "$id" > "$stamp"
}
buildBaseline
oldZunpak="$old/zunpak"
oldZpack="$old/zpack"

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

# Runs the commands of one row (separated by --) $runs times each, taking
# turns, and prints "seconds kilobytes" of each: the best CPU time and the
# largest peak RSS.
race() { # -- command... -- command... ...
  local -a cmds=() best=() peak=()
  local cmd="" n i line s k status
  shift
  for word in "$@" --; do
    if [ "$word" = -- ]; then cmds+=("$cmd"); cmd=""; else cmd+="${cmd:+$'\x1f'}$word"; fi
  done
  n=${#cmds[@]}
  for ((i = 0; i < n; i++)); do best[i]=""; peak[i]=0; done
  for _ in $(seq "$runs"); do
    for ((i = 0; i < n; i++)); do
      IFS=$'\x1f' read -r -a argv <<< "${cmds[i]}"
      line="$("$runtimed" /dev/null "${argv[@]}")"
      read -r s k status <<< "$line"
      if [ "$status" != 0 ]; then echo "bench: ${argv[*]} failed ($status)" >&2; exit 1; fi
      if [ -z "${best[i]}" ] || awk "BEGIN{exit !($s < ${best[i]})}"; then best[i]="$s"; fi
      [ "$k" -gt "${peak[i]}" ] && peak[i]="$k"
    done
  done
  for ((i = 0; i < n; i++)); do printf '%s %s ' "${best[i]}" "${peak[i]}"; done
  echo
}

mb() { awk "BEGIN{printf \"%.1f\", $1/1e6}"; }
ratio() { awk "BEGIN{printf \"%.2fx\", $1/$2}"; }

echo "zunpak: $zunpak   zpack: ${zpack:-none}   baseline: $baseline ($old)"
echo ".Z streams by: $writer  runs: $runs (best CPU time, commands taking turns)"
echo
echo "Decompression (output to /dev/null)"
printf '%-7s %6s %6s %9s %9s %9s %7s %7s %8s %8s %8s\n' class "MB" ".Z MB" "zunpak s" "old s" \
  "gzip -d s" "vs old" "vs gzip" "KB" "old KB" "gzip KB"
for c in "${classes[@]}"; do
  z="$corpus/$c.Z"
  "$zunpak" "$z" "$corpus/check" 2>/dev/null
  cmp -s "$corpus/check" "$corpus/$c" || { echo "bench: zunpak restored $c wrongly" >&2; exit 1; }
  rm -f "$corpus/check"
  read -r ns nk os ok gs gk <<< "$(race -- "$zunpak" "$z" /dev/null -- "$oldZunpak" "$z" /dev/null \
    -- "$gzip" -dc "$z")"
  printf '%-7s %6s %6s %9.3f %9.3f %9.3f %7s %7s %8s %8s %8s\n' "$c" "$(mb "$(stat -c %s "$corpus/$c")")" \
    "$(mb "$(stat -c %s "$z")")" "$ns" "$os" "$gs" "$(ratio "$os" "$ns")" "$(ratio "$gs" "$ns")" \
    "$nk" "$ok" "$gk"
done
echo "vs old = baseline time / zunpak time, vs gzip = gzip -d time / zunpak time (above 1: faster)"

echo
echo "Compression (output to /dev/null)"
if [ -z "$zpack" ]; then
  echo "skipped: no zpack command is built yet (build/bench/zpack)"
  exit 0
fi
printf '%-7s %6s %9s %9s %9s %7s %7s %8s %8s %8s\n' class "MB" "zpack s" "old s" "gzip -1 s" \
  "vs old" "vs gzip" "KB" "old KB" "gzip KB"
for c in "${classes[@]}"; do
  read -r ns nk os ok gs gk <<< "$(race -- "$zpack" "$corpus/$c" /dev/null \
    -- "$oldZpack" "$corpus/$c" /dev/null -- "$gzip" -1 -c "$corpus/$c")"
  printf '%-7s %6s %9.3f %9.3f %9.3f %7s %7s %8s %8s %8s\n' "$c" "$(mb "$(stat -c %s "$corpus/$c")")" \
    "$ns" "$os" "$gs" "$(ratio "$os" "$ns")" "$(ratio "$gs" "$ns")" "$nk" "$ok" "$gk"
done
echo "vs old = baseline time / zpack time, vs gzip = gzip -1 time / zpack time (above 1: faster)"

# --- Same streams as the baseline ---------------------------------------------

echo
widths=(${WIDTHS:-16 15 13 12 9})
echo "zpack streams against the baseline's, byte for byte (cmp), widths ${widths[*]}"
differ=0
for c in "${classes[@]}"; do
  line="$c:"
  for w in "${widths[@]}"; do
    "$zpack" -b "$w" "$corpus/$c" "$corpus/new.Z" >/dev/null 2>&1
    "$oldZpack" -b "$w" "$corpus/$c" "$corpus/old.Z" >/dev/null 2>&1
    if cmp -s "$corpus/new.Z" "$corpus/old.Z"; then line+=" $w same"; else line+=" $w DIFFER"; differ=1; fi
  done
  rm -f "$corpus/new.Z" "$corpus/old.Z"
  echo "  $line"
done
[ "$differ" = 0 ] || { echo "bench: zpack streams differ from the baseline's" >&2; exit 1; }
