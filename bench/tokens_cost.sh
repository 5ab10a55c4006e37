#!/usr/bin/env bash
# What the token positions cost: the program here without --tokens against
# another revision (what the option costs a run that does not ask for it),
# and here with --tokens against without (what the records cost per MB of
# source).  Instructions of one --jobs 1 run (valgrind's callgrind, which a
# busy machine does not move) over the example design and a realistic one;
# time the median of interleaved rounds of fresh --jobs 1 runs of the
# realistic design, each after a sync, pinned to the same cores.
#
#   bench/tokens_cost.sh [--base REV] [--rounds N] [--cores LIST] [--size MB] [--tmpdir DIR] [--build-jobs N]
#
#   --base REV      the revision to compare with (default main), built from
#                   `git archive REV` in build-tokens-cost/base
#   --rounds N      rounds of timed runs (default 7)
#   --cores LIST    the cores every timed run is pinned to (default 0-3)
#   --size MB       the realistic design's size, in 20 units a MB (default 20)
#   --tmpdir DIR    where the designs are made (default $TMPDIR or /tmp)
#   --build-jobs N  parallel compile jobs (default 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

base=main
rounds=7
cores=0-3
mb=20
build_jobs=6
read_options "--base=base --rounds=rounds --cores=cores --size=mb --tmpdir=tmpbase --build-jobs=build_jobs" "$@"

build_folder build-tokens-cost
say "building here and at $base in $out"
release_build "$log" "$out/new" "$root" "vhdlscan gendesign measure" -DVHDLSCAN_BENCH=ON
build_base "$base" "$log" "vhdlscan gendesign measure" -DVHDLSCAN_BENCH=ON
B=$out/new/bench

temp_dir tokens-cost
"$B/gendesign" realistic "$tmp/realistic" "$mb" $((mb * 20)) >/dev/null
mkdir -p "$tmp/example/work"
cp "$root"/examples/demo/*.vhd "$tmp/example/"
cp "$root"/examples/demo/work/design.dgn "$tmp/example/work/"
bytes() { cat "$1"/*.vhd | wc -c; }

fresh() { (cd "$1" && rm -f ./*.rdr ./*.lex ./*.tokens.jsonl ids.txt consts.txt); }
# The program of run LABEL: base, off (here, without --tokens) or on.
program() {
  case $1 in
    base) echo "$out/base/vhdlscan --jobs 1" ;;
    off) echo "$out/new/vhdlscan --jobs 1" ;;
    on) echo "$out/new/vhdlscan --jobs 1 --tokens" ;;
  esac
}

say "counting instructions (callgrind)"
declare -A ir
for design in example realistic; do
  work=$tmp/$design/work
  for p in base off on; do
    fresh "$work"
    # shellcheck disable=SC2046
    (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$design.$p" $(program $p) ids.txt consts.txt \
      >/dev/null 2>"$tmp/cg.err")
    ir[$design-$p]=$(sed -n 's/^summary: //p' "$tmp/cg.$design.$p")
  done
  # Every other output is the same with and without the option.
  fresh "$work"; (cd "$work" && $(program off) ids.txt consts.txt >/dev/null 2>&1 && mkdir -p "$tmp/off" && cp ./* "$tmp/off/")
  fresh "$work"; (cd "$work" && $(program on) ids.txt consts.txt >/dev/null 2>&1)
  for f in "$tmp"/off/*; do cmp -s "$f" "$work/$(basename "$f")" || say "$design: $(basename "$f") differs with --tokens"; done
  rm -rf "$tmp/off"
done
realistic_bytes=$(bytes "$tmp/realistic")
example_bytes=$(bytes "$tmp/example")
tokens_bytes=$(cat "$tmp"/realistic/work/*.tokens.jsonl | wc -c)

raw=$out/raw.txt
: >"$raw"
labels=(base off on)
say "$rounds rounds of ${#labels[@]} runs, pinned to cores $cores"
for ((r = 0; r < rounds; ++r)); do
  for ((k = 0; k < ${#labels[@]}; ++k)); do
    label=${labels[$(((k + r) % ${#labels[@]}))]}
    fresh "$tmp/realistic/work"
    sync
    # shellcheck disable=SC2046
    "$B/measure" -n 1 -w 0 -C "$tmp/realistic/work" -l "$label" -- taskset -c "$cores" $(program "$label") ids.txt consts.txt >>"$raw"
  done
done

revision=$(revision_of "$root")
realistic_mb=$(calc "$realistic_bytes / 1048576" 2)
echo "Sources at $revision against $base; instructions of one --jobs 1 run (callgrind); time the median of" \
  "$rounds interleaved rounds of fresh --jobs 1 runs, after a sync, pinned to cores $cores."
echo
echo "| design | at $base: instructions | here, without --tokens | / $base | here, with --tokens | / without |"
echo "|---|---|---|---|---|---|"
for design in example realistic; do
  name="example (examples/demo, $example_bytes bytes)"
  [ $design = realistic ] && name="realistic ($realistic_mb MB in $((mb * 20)) units)"
  echo "| $name | ${ir[$design-base]} | ${ir[$design-off]} | $(calc "${ir[$design-off]} / ${ir[$design-base]}" 4) |" \
    "${ir[$design-on]} | $(calc "${ir[$design-on]} / ${ir[$design-off]}" 3) |"
done
echo
tb=$(median base median_s)
toff=$(median off median_s)
ton=$(median on median_s)
echo "| realistic design, --jobs 1 | median s | user s | / $base |"
echo "|---|---|---|---|"
for p in base off on; do
  t=$(median "$p" median_s)
  what="at $base"
  [ $p = off ] && what="here, without --tokens"
  [ $p = on ] && what="here, with --tokens"
  echo "| $what | $(calc "$t" 3) | $(calc "$(median "$p" user_s)" 3) | $(calc "$t / $tb" 3) |"
done
echo
echo "With --tokens, per MB of source: $(calc "($ton - $toff) / $realistic_mb" 3) s more," \
  "$(calc "(${ir[realistic-on]} - ${ir[realistic-off]}) / $realistic_mb / 1000000" 1) M instructions more," \
  "$(calc "$tokens_bytes / $realistic_bytes" 1) MB of token positions."
