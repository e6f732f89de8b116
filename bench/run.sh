#!/usr/bin/env bash
# Compares, class by class (text, source code, binaries, a long run of one
# byte, random bytes), in one run on one corpus:
#   - zunpak with `gzip -d`, `compress -d`, the zunpak of the baseline
#     build and zunpak built without its check for a string sent again
#     (what the check costs), on the .Z streams users have (written by `compress`, Debian's
#     ncompress, at 16 and at 12 bits) and on zpack's own;
#   - zpack with `gzip -1`, `compress` at the same width and the zpack of
#     the baseline build, whose streams must be the same byte for byte
#     (checked at several widths);
#   - zpack on an input made to flood a hash table (bench/floodgen), on its
#     control and on text of the same size;
#   - the peak memory of both commands, on every input and on a small one.
# It ends with the bars, one PASS or FAIL line each.  Every figure names the
# writer of its stream and the code width ("compress -b16", "zpack -b12").
# The baseline is commit $BASELINE (3906c36 unless set), built once from
# `git archive` into build/bench-old.  The corpus (about 150 MB) is made
# once from files found on this machine and kept in build/bench-corpus.
#
#   RUNS=9 bench/run.sh      (make bench builds build/bench first)
#   CLASSES="text run" bench/run.sh   (some classes only; the bars of the
#                                      others are then not judged)
#
# Times are CPU seconds (user + system) of the child, the best of RUNS
# runs (9 unless set: on a shared machine other work only ever slows a
# run down, so the best of more runs comes closer to a command's own
# time), the commands of a row taking turns run by run; peak RSS is the
# child's largest maximum resident size.  Outputs go to /dev/null, so no
# disk is timed.  A ratio above 1 means zunpak or zpack is faster.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${RUNS:-9}"
baseline="${BASELINE:-3906c36}"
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
zpack="$(pick build/bench/zpack build/default/zpack)" || {
  echo "bench: build zpack first (make bench)" >&2; exit 1; }
runtimed="$(pick build/bench/bench/runtimed)" || {
  echo "bench: build/bench/bench/runtimed is missing (make bench)" >&2; exit 1; }
floodgen="$(pick build/bench/bench/floodgen)" || {
  echo "bench: build/bench/bench/floodgen is missing (make bench)" >&2; exit 1; }
command -v gzip >/dev/null || { echo "bench: gzip is needed as a peer (setup/deps.sh bench)" >&2; exit 1; }
command -v compress >/dev/null || {
  echo "bench: compress is needed as a writer and peer (setup/deps.sh bench: ncompress)" >&2; exit 1; }
gzip="$(command -v gzip)"
compress="$(command -v compress)"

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

# A copy of zunpak without the check for a string sent again, built from
# this tree into build/bench-unchecked (brought up to date on every run):
# zunpak's time over its own is what the check costs.
unchecked="build/bench-unchecked"
cmake -S . -B "$unchecked" -DCMAKE_BUILD_TYPE=Release -DZUNPAK_TESTS=OFF \
  -DZUNPAK_UNCHECKED_STRINGS=ON >/dev/null
cmake --build "$unchecked" -j "${JOBS:-6}" --target zunpak_cmd_zunpak >/dev/null
uncheckedZunpak="$unchecked/zunpak"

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
# The flooding input, its control and text of the same size; a small text
# for the memory a small input takes.
floodBytes=10000000
[ -s "$corpus/flood-attack" ] || "$floodgen" attack "$floodBytes" > "$corpus/flood-attack"
[ -s "$corpus/flood-control" ] || "$floodgen" control "$floodBytes" > "$corpus/flood-control"
[ -s "$corpus/flood-text" ] || head -c "$floodBytes" "$corpus/text" > "$corpus/flood-text"
[ -s "$corpus/small-text" ] || head -c 1000000 "$corpus/text" > "$corpus/small-text"
read -r -a classes <<< "${CLASSES:-text source binary run random}"

# --- Streams -----------------------------------------------------------------

# Three .Z streams of each class, kept until their input changes:
#   NAME.c16.Z, NAME.c12.Z: compress -b 16 and -b 12 (status 2, "no
#     savings", still writes the stream);
#   NAME.z16.Z: zpack -b 16, checked with gzip.
writers=(c16 c12 z16)
writerName() { # c16 -> "compress -b16", z16 -> "zpack -b16"
  case "$1" in c*) echo "compress -b${1#c}" ;; z*) echo "zpack -b${1#z}" ;; esac
}
for c in "${classes[@]}"; do
  for w in "${writers[@]}"; do
    z="$corpus/$c.$w.Z"
    [ -s "$z" ] && [ "$z" -nt "$corpus/$c" ] && continue
    case "$w" in
      c*) "$compress" -c -b "${w#c}" < "$corpus/$c" > "$z" || [ $? = 2 ] ;;
      z*) "$zpack" -b "${w#z}" "$corpus/$c" "$z" >/dev/null 2>&1 ;;
    esac
    gzip -dc "$z" 2>/dev/null | cmp -s - "$corpus/$c" || {
      echo "bench: the $(writerName "$w") stream of $c does not read back with gzip" >&2; exit 1; }
  done
done

# --- Measuring ---------------------------------------------------------------

# Runs the commands of one row (separated by --) $runs times each, taking
# turns, and prints "seconds kilobytes" of each: the best CPU time and the
# largest peak RSS.  compress answers 2 when its stream is no smaller than
# its input, which is no failure.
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
      if [ "$status" != 0 ] && ! { [ "$status" = 2 ] && [ "${argv[0]}" = "$compress" ]; }; then
        echo "bench: ${argv[*]} failed ($status)" >&2; exit 1
      fi
      if [ -z "${best[i]}" ] || awk "BEGIN{exit !($s < ${best[i]})}"; then best[i]="$s"; fi
      [ "$k" -gt "${peak[i]}" ] && peak[i]="$k"
    done
  done
  for ((i = 0; i < n; i++)); do printf '%s %s ' "${best[i]}" "${peak[i]}"; done
  echo
}

mb() { awk "BEGIN{printf \"%.1f\", $1/1e6}"; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/$2}"; }

# Figures kept for the bars, by "writer/class" or "bits/class".
declare -A decodeVsGzip=() decodeVsOld=() checksCost=() encodeVsGzip=() encodeVsCompress=() encodeVsOld=()
zunpakPeak=0
zpackPeak=0
notePeak() { # variable kilobytes
  if [ "$2" -gt "${!1}" ]; then printf -v "$1" '%s' "$2"; fi
}

echo "zunpak: $zunpak   zpack: $zpack   baseline: $baseline ($old)"
echo "peers: $gzip, $compress ($("$compress" -V 2>&1 | head -1))   runs: $runs (best CPU time, commands taking turns)"
echo

echo "Decompression (output to /dev/null); ratios: the other command's time / zunpak's;"
echo "checks: zunpak's time / that of zunpak without the check for a string sent again"
printf '%-7s %-13s %6s %6s %8s %8s %9s %9s %7s %7s %7s %7s %6s %6s %6s %6s\n' class stream "MB" \
  ".Z MB" "zunpak s" "old s" "gzip -d s" "compr -d" "vs old" "vs gzip" "vs compr" "checks" \
  "KB" "old KB" "gz KB" "co KB"
for w in "${writers[@]}"; do
  for c in "${classes[@]}"; do
    z="$corpus/$c.$w.Z"
    for command in "$zunpak" "$uncheckedZunpak"; do
      "$command" "$z" "$corpus/check" >/dev/null 2>&1 || true
      cmp -s "$corpus/check" "$corpus/$c" || {
        echo "bench: $command restored the $(writerName "$w") stream of $c wrongly" >&2; exit 1; }
      rm -f "$corpus/check"
    done
    read -r ns nk os ok gs gk cs ck us _ <<< "$(race -- "$zunpak" "$z" /dev/null \
      -- "$oldZunpak" "$z" /dev/null -- "$gzip" -dc "$z" -- "$compress" -dc "$z" \
      -- "$uncheckedZunpak" "$z" /dev/null)"
    decodeVsGzip[$w/$c]="$(ratio "$gs" "$ns")"
    decodeVsOld[$w/$c]="$(ratio "$os" "$ns")"
    checksCost[$w/$c]="$(ratio "$ns" "$us")"
    notePeak zunpakPeak "$nk"
    printf '%-7s %-13s %6s %6s %8.3f %8.3f %9.3f %9.3f %6sx %6sx %6sx %6sx %6s %6s %6s %6s\n' "$c" \
      "$(writerName "$w")" "$(mb "$(stat -c %s "$corpus/$c")")" "$(mb "$(stat -c %s "$z")")" \
      "$ns" "$os" "$gs" "$cs" "${decodeVsOld[$w/$c]}" "${decodeVsGzip[$w/$c]}" \
      "$(ratio "$cs" "$ns")" "${checksCost[$w/$c]}" "$nk" "$ok" "$gk" "$ck"
  done
done

echo
echo "Compression (output to /dev/null); ratios: the other command's time / zpack's"
printf '%-7s %-10s %6s %8s %8s %9s %9s %7s %7s %7s %6s %6s %6s %6s\n' class width "MB" \
  "zpack s" "old s" "gzip -1 s" "compr s" "vs old" "vs gz-1" "vs compr" "KB" "old KB" \
  "gz KB" "co KB"
for bits in 16 12; do
  for c in "${classes[@]}"; do
    read -r ns nk os ok gs gk cs ck <<< "$(race -- "$zpack" -b "$bits" "$corpus/$c" /dev/null \
      -- "$oldZpack" -b "$bits" "$corpus/$c" /dev/null -- "$gzip" -1 -c "$corpus/$c" \
      -- "$compress" -c -b "$bits" "$corpus/$c")"
    encodeVsGzip[$bits/$c]="$(ratio "$gs" "$ns")"
    encodeVsCompress[$bits/$c]="$(ratio "$cs" "$ns")"
    encodeVsOld[$bits/$c]="$(ratio "$os" "$ns")"
    notePeak zpackPeak "$nk"
    printf '%-7s %-10s %6s %8.3f %8.3f %9.3f %9.3f %6sx %6sx %6sx %6s %6s %6s %6s\n' "$c" \
      "-b$bits" "$(mb "$(stat -c %s "$corpus/$c")")" "$ns" "$os" "$gs" "$cs" \
      "${encodeVsOld[$bits/$c]}" "${encodeVsGzip[$bits/$c]}" "${encodeVsCompress[$bits/$c]}" \
      "$nk" "$ok" "$gk" "$ck"
  done
done
echo "(old, gzip -1 and compress at the same -b; gzip -1 has no width)"

echo
echo "Hash flooding: zpack -b16 on $(mb "$floodBytes") MB made to share one hash (bench/floodgen),"
echo "its control of the same structure, and text of the same size"
printf '%-14s %8s %8s %9s %8s\n' input "zpack s" "old s" "compr s" "KB"
declare -A floodTime=()
for f in flood-attack flood-control flood-text; do
  read -r ns nk os ok cs ck <<< "$(race -- "$zpack" -b 16 "$corpus/$f" /dev/null \
    -- "$oldZpack" -b 16 "$corpus/$f" /dev/null -- "$compress" -c -b 16 "$corpus/$f")"
  floodTime[$f]="$ns"
  notePeak zpackPeak "$nk"
  printf '%-14s %8.3f %8.3f %9.3f %8s\n' "${f#flood-}" "$ns" "$os" "$cs" "$nk"
done

echo
echo "Peak memory on a small input ($(mb "$(stat -c %s "$corpus/small-text")") MB of text) against the whole text"
"$compress" -c -b 16 < "$corpus/small-text" > "$corpus/small-text.Z" || [ $? = 2 ]
# The kernel counts a process's resident pages in batches, so one run's
# peak may fall short by a few hundred KB: each figure is the largest of 5.
peakKB() { # command...: the largest peak RSS of 5 runs
  local most=0 kb
  for _ in 1 2 3 4 5; do
    read -r _ kb _ <<< "$("$runtimed" /dev/null "$@")"
    [ "$kb" -gt "$most" ] && most=$kb
  done
  echo "$most"
}
smallPackKB=$(peakKB "$zpack" -b 16 "$corpus/small-text" /dev/null)
smallUnpackKB=$(peakKB "$zunpak" "$corpus/small-text.Z" /dev/null)
largePackKB=$(peakKB "$zpack" -b 16 "$corpus/text" /dev/null)
largeUnpackKB=$(peakKB "$zunpak" "$corpus/text.c16.Z" /dev/null)
rm -f "$corpus/small-text.Z"
echo "  zpack -b16:  small $smallPackKB KB, whole $largePackKB KB"
echo "  zunpak (compress -b16 streams): small $smallUnpackKB KB, whole $largeUnpackKB KB"

# --- Same streams as the baseline ---------------------------------------------

echo
widths=(${WIDTHS:-16 15 13 12 9})
echo "zpack streams against the baseline's, byte for byte (cmp), widths ${widths[*]}"
differ=0
for c in "${classes[@]}" flood-attack flood-control; do
  line="$c:"
  for w in "${widths[@]}"; do
    "$zpack" -b "$w" "$corpus/$c" "$corpus/new.Z" >/dev/null 2>&1
    "$oldZpack" -b "$w" "$corpus/$c" "$corpus/old.Z" >/dev/null 2>&1
    if cmp -s "$corpus/new.Z" "$corpus/old.Z"; then line+=" $w same"; else line+=" $w DIFFER"; differ=1; fi
  done
  rm -f "$corpus/new.Z" "$corpus/old.Z"
  echo "  $line"
done

# --- The bars -----------------------------------------------------------------

passes=0
fails=0
bar() { # description value op limit: prints PASS or FAIL
  local description="$1" value="$2" op="$3" limit="$4" verdict
  if [ -z "$value" ]; then
    printf '  %-4s %s (not measured: class left out)\n' "----" "$description"
    return 0
  fi
  if awk "BEGIN{exit !($value $op $limit)}"; then verdict=PASS; passes=$((passes + 1));
  else verdict=FAIL; fails=$((fails + 1)); fi
  printf '  %-4s %-62s %8s (bar %s %s)\n' "$verdict" "$description" "$value" "$op" "$limit"
}
has() { # class: the class was measured
  local c
  for c in "${classes[@]}"; do [ "$c" = "$1" ] && return 0; done
  return 1
}
figure() { # array key: the figure, or nothing when its class was left out
  local -n table="$1"
  echo "${table[$2]:-}"
}

echo
echo "Bars (one run on this machine; a shared machine varies by some 10%)"
for c in text source binary; do
  bar "zunpak on compress -b16 $c, x gzip -d" "$(figure decodeVsGzip "c16/$c")" '>=' 4
done
bar "zunpak on compress -b12 text, x gzip -d" "$(figure decodeVsGzip c12/text)" '>=' 3.5
bar "zunpak on compress -b16 random, x gzip -d" "$(figure decodeVsGzip c16/random)" '>=' 1.5
bar "zunpak on compress -b16 run of one byte, x gzip -d" "$(figure decodeVsGzip c16/run)" '>=' 15
slowest=""
for key in "${!decodeVsGzip[@]}"; do
  if [ -z "$slowest" ] || awk "BEGIN{exit !(${decodeVsGzip[$key]} < ${decodeVsGzip[$slowest]})}"; then
    slowest="$key"; fi
done
bar "zunpak never slower than gzip -d (slowest: $(writerName "${slowest%%/*}") ${slowest#*/})" \
  "${decodeVsGzip[$slowest]}" '>=' 1
costliest=""
for key in "${!checksCost[@]}"; do
  case "$key" in c*) ;; *) continue ;; esac
  if [ -z "$costliest" ] || awk "BEGIN{exit !(${checksCost[$key]} > ${checksCost[$costliest]})}"; then
    costliest="$key"; fi
done
bar "the checks' cost on compress streams (most: $(writerName "${costliest%%/*}") ${costliest#*/})" \
  "${checksCost[$costliest]}" '<=' 1.1
for c in text source binary; do
  bar "zpack -b16 on $c, x gzip -1" "$(figure encodeVsGzip "16/$c")" '>=' 1.4
  bar "zpack -b16 on $c, x compress -b16" "$(figure encodeVsCompress "16/$c")" '>=' 1.8
done
slowest=""
for key in "${!encodeVsOld[@]}"; do
  if [ -z "$slowest" ] || awk "BEGIN{exit !(${encodeVsOld[$key]} < ${encodeVsOld[$slowest]})}"; then
    slowest="$key"; fi
done
bar "zpack never slower than the baseline (slowest: -b${slowest%%/*} ${slowest#*/})" \
  "${encodeVsOld[$slowest]}" '>=' 1
bar "zpack on the flooding input, x the time of text of its size" \
  "$(ratio "${floodTime[flood-attack]}" "${floodTime[flood-text]}")" '<=' 3
bar "zpack on the flooding input, x the time of its control" \
  "$(ratio "${floodTime[flood-attack]}" "${floodTime[flood-control]}")" '<=' 3
bar "zpack peak memory on any input, KB" "$zpackPeak" '<=' 6144
bar "zunpak peak memory on any input, KB" "$zunpakPeak" '<=' 6144
bar "zpack peak memory, whole text less 1 MB of it, KB" "$((largePackKB - smallPackKB))" '<=' 256
bar "zunpak peak memory, whole text less 1 MB of it, KB" "$((largeUnpackKB - smallUnpackKB))" '<=' 256
bar "zpack streams the same as the baseline's (1 = all)" "$((1 - differ))" '==' 1
echo "bars: $passes PASS, $fails FAIL"
[ "$differ" = 0 ] || { echo "bench: zpack streams differ from the baseline's" >&2; exit 1; }
