#!/usr/bin/env bash
# What the rule file's engine costs here and at another revision, on the
# realistic design: the matching-only build (vhdlscan_match, every action a
# count) and the whole program at --jobs 1, in instructions (valgrind's
# callgrind, which a busy machine does not move) and in time (interleaved
# rounds, medians; every program run fresh, after a sync, pinned to the same
# cores).  Prints a table of both and their ratios.
#
#   bench/rules_cost.sh [--base REV] [--rounds N] [--cores LIST] [--size MB] [--tmpdir DIR] [--build-jobs N]
#
#   --base REV      the revision to compare with (default main), built from
#                   `git archive REV` in build-rules-cost/base
#   --rounds N      rounds of timed runs (default 11)
#   --cores LIST    the cores every timed run is pinned to (default 0-3)
#   --size MB       the realistic design's size, in 20 units a MB (default 50)
#   --tmpdir DIR    where the design is generated (default $TMPDIR or /tmp)
#   --build-jobs N  parallel compile jobs (default 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

base=main
rounds=11
cores=0-3
mb=50
build_jobs=8
read_options "--base=base --rounds=rounds --cores=cores --size=mb --tmpdir=tmpbase --build-jobs=build_jobs" "$@"

build_folder build-rules-cost
say "building here and at $base in $out"
targets="vhdlscan vhdlscan_match gendesign measure"
release_build "$log" "$out/new" "$root" "$targets" -DVHDLSCAN_BENCH=ON
build_base "$base" "$log" "$targets" -DVHDLSCAN_BENCH=ON
B=$out/new/bench

temp_dir rules-cost
"$B/gendesign" realistic "$tmp/design" "$mb" $((mb * 20)) >/dev/null
work=$tmp/design/work
sources=("$tmp"/design/*.vhd)
bytes=$(cat "${sources[@]}" | wc -c)

# The same matches here and there: the fail rules give back what the engine
# backed up over.
for p in base new; do "$out/$p/bench/vhdlscan_match" "${sources[@]}" >"$tmp/matches.$p"; done
cmp -s "$tmp/matches.base" "$tmp/matches.new" || say "the matching-only builds count different matches"

say "counting instructions (callgrind)"
declare -A ir
for p in base new; do
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.match.$p" "$out/$p/bench/vhdlscan_match" "${sources[@]}" \
    >/dev/null 2>"$tmp/cg.err"
  ir[match-$p]=$(sed -n 's/^summary: //p' "$tmp/cg.match.$p")
  (cd "$work" && rm -f ./*.rdr ./*.lex ids.txt consts.txt &&
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.run.$p" "$out/$p/vhdlscan" --jobs 1 ids.txt consts.txt \
      >/dev/null 2>"$tmp/cg.err")
  ir[run-$p]=$(sed -n 's/^summary: //p' "$tmp/cg.run.$p")
done

raw=$out/raw.txt
: >"$raw"
sample() {  # sample LABEL COMMAND...
  local label=$1
  shift
  (cd "$work" && rm -f ./*.rdr ./*.lex ids.txt consts.txt)
  sync
  "$B/measure" -n 1 -w 0 -C "$work" -l "$label" -- taskset -c "$cores" "$@" >>"$raw"
}
labels=(match-base match-new run-base run-new)
say "$rounds rounds of ${#labels[@]} runs, pinned to cores $cores"
for ((r = 0; r < rounds; ++r)); do
  for ((k = 0; k < ${#labels[@]}; ++k)); do
    label=${labels[$(((k + r) % ${#labels[@]}))]}
    p=${label#*-}
    if [ "${label%-*}" = match ]; then
      sample "$label" "$out/$p/bench/vhdlscan_match" "${sources[@]}"
    else
      sample "$label" "$out/$p/vhdlscan" --jobs 1 ids.txt consts.txt
    fi
  done
done

revision=$(revision_of "$root")
echo "Realistic design, $(calc "$bytes / 1048576" 1) MB in $((mb * 20)) units; sources at $revision against $base;" \
  "instructions of one run (callgrind); time the median of $rounds interleaved rounds, every run fresh, after a" \
  "sync, pinned to cores $cores."
echo
echo "| what | at $base: instructions | here | here / $base | at $base: median s | here | here / $base |"
echo "|---|---|---|---|---|---|---|"
for what in match run; do
  name="matching only (vhdlscan_match)"
  [ $what = run ] && name="vhdlscan --jobs 1"
  tb=$(median "$what-base" median_s)
  tn=$(median "$what-new" median_s)
  echo "| $name | ${ir[$what-base]} | ${ir[$what-new]} | $(calc "${ir[$what-new]} / ${ir[$what-base]}" 3) |" \
    "$(calc "$tb" 3) | $(calc "$tn" 3) | $(calc "$tn / $tb" 3) |"
done
