#!/usr/bin/env bash
# What the source notes cost on the realistic design: the program as it is,
# the same built with -DVHDLSCAN_SOURCE_NOTES=OFF, and, with --base REV, the
# program of an earlier revision (its notes on), in interleaved rounds on the
# same input, each run fresh, pinned to the same cores and after a sync.
# Prints the medians and their ratios.
#
#   bench/notes_cost.sh [--rounds N] [--cores LIST] [--base REV] [--tmpdir DIR] [--build-jobs N] [--instructions]
#
#   --rounds N      rounds of timed runs (default 7)
#   --cores LIST    the cores every timed run is pinned to (default 0-3)
#   --base REV      also measure the program of revision REV (built from
#                   `git archive REV` in build-notes-cost/base)
#   --tmpdir DIR    where the design is generated (default $TMPDIR or /tmp)
#   --build-jobs N  parallel compile jobs (default the number of cores)
#   --instructions  also count the instructions of one --jobs 1 run of each
#                   program over a 10 MB realistic design, with valgrind's
#                   callgrind: a figure that a busy machine does not move
#
# The builds go to build-notes-cost/; raw.txt there holds every timed run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

rounds=7
cores=0-3
base=
build_jobs=$(nproc)
instructions=0
read_options "--rounds=rounds --cores=cores --base=base --tmpdir=tmpbase --build-jobs=build_jobs --instructions" "$@"

build_folder build-notes-cost
say "building in $out"
release_build "$log" "$out/notes" "$root" "vhdlscan gendesign measure" -DVHDLSCAN_BENCH=ON
release_build "$log" "$out/nonotes" "$root" vhdlscan -DVHDLSCAN_SOURCE_NOTES=OFF
programs=(notes nonotes)
if [ -n "$base" ]; then
  build_base "$base" "$log" vhdlscan
  programs+=(base)
fi
B=$out/notes/bench

temp_dir notes-cost
say "generating the realistic design in $tmp"
"$B/gendesign" realistic "$tmp/realistic" 50 1000
work=$tmp/realistic/work
bytes=$(cat "$tmp"/realistic/*.vhd | wc -c)

raw=$out/raw.txt
: >"$raw"
# sample LABEL PROGRAM JOBS: one fresh timed run.
sample() {
  (cd "$work" && rm -f ./*.rdr ./*.lex ids.txt consts.txt)
  sync
  "$B/measure" -n 1 -w 0 -C "$work" -l "$1" -- taskset -c "$cores" "$2" --jobs "$3" ids.txt consts.txt >>"$raw"
}
runs=()
for p in "${programs[@]}"; do runs+=("$p-j1" "$p-j4"); done
say "$rounds rounds of ${#runs[@]} runs, pinned to cores $cores"
for ((r = 0; r < rounds; ++r)); do
  # Each round starts one run later, so that none always follows the same one.
  for ((k = 0; k < ${#runs[@]}; ++k)); do
    run=${runs[$(((k + r) % ${#runs[@]}))]}
    sample "$run" "$out/${run%-j*}/vhdlscan" "${run##*-j}"
  done
done

revision=$(revision_of "$root")
echo "Realistic design, $(calc "$bytes / 1048576" 1) MB in 1000 units; sources at $revision${base:+, base $base};" \
  "medians of $rounds interleaved rounds, every run fresh, after a sync, pinned to cores $cores."
echo
echo "| program | --jobs | median s | user s | ns per byte (user) | / without the notes | / base |"
echo "|---|---|---|---|---|---|---|"
for run in "${runs[@]}"; do
  jobs=${run##*-j}
  m=$(median "$run" median_s)
  u=$(median "$run" user_s)
  plain=$(median "nonotes-j$jobs" median_s)
  vs_base=
  [ -n "$base" ] && vs_base=$(calc "$m / $(median "base-j$jobs" median_s)" 3)
  echo "| ${run%-j*} | $jobs | $(calc "$m" 3) | $(calc "$u" 3) | $(calc "$u / $bytes * 1e9" 1) | $(calc "$m / $plain" 3) | $vs_base |"
done

if [ $instructions = 1 ]; then
  "$B/gendesign" realistic "$tmp/small" 10 200
  small_bytes=$(cat "$tmp"/small/*.vhd | wc -c)
  declare -A ir
  for p in "${programs[@]}"; do
    (cd "$tmp/small/work" && rm -f ./*.rdr ./*.lex ids.txt consts.txt &&
      valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.$p" "$out/$p/vhdlscan" --jobs 1 ids.txt consts.txt \
        >/dev/null 2>"$tmp/callgrind.$p.err")
    ir[$p]=$(sed -n 's/^summary: //p' "$tmp/callgrind.$p")
  done
  echo
  echo "Instructions of one --jobs 1 run over a realistic design of $(calc "$small_bytes / 1048576" 1) MB in 200 units (callgrind):"
  echo
  echo "| program | instructions | per byte | / without the notes | / base |"
  echo "|---|---|---|---|---|"
  for p in "${programs[@]}"; do
    vs_base=
    [ -n "$base" ] && vs_base=$(calc "${ir[$p]} / ${ir[base]}" 4)
    echo "| $p | ${ir[$p]} | $(calc "${ir[$p]} / $small_bytes" 1) | $(calc "${ir[$p]} / ${ir[nonotes]}" 4) | $vs_base |"
  done
fi
