#!/usr/bin/env bash
# Compares the program as it is with the program of another revision, byte
# for byte: every output file, standard output, the error stream and the exit
# status, with --jobs 1 and --jobs 4, on the example designs, designs of
# gendesign (realistic, ROMs, giant lexemes, one-line units, NUL sources),
# the fuzz corpora and regression inputs (fuzz_scanner's as units of one
# design, each of fuzz_run's laid out as that target does), and designs of
# short random texts over the bytes that decide where a lexeme ends
# (gentexts).  Each run starts from a fresh copy of its design, at the same
# path for both programs.  Prints one line per design and run, and ends with
# status 1 at the first difference (shown with diff), else 0.
#
#   bench/compare_builds.sh [--base REV] [--quick] [--texts N] [--tmpdir DIR] [--build-jobs N] [--keep]
#
#   --base REV      the revision to compare with (default main), built from
#                   `git archive REV` in build-compare/base
#   --quick         small gendesign inputs (5 MB designs, 2 MB giant lexemes)
#                   in place of the full ones (50 MB, 20 MB)
#   --texts N       units of random text in each of the three seeds' designs
#                   (default 3000)
#   --tmpdir DIR    where the designs are made (default $TMPDIR or /tmp)
#   --build-jobs N  parallel compile jobs (default 8)
#   --keep          keep the designs and the outputs of a difference
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

base=main
quick=0
texts=3000
build_jobs=8
keep=0
read_options "--base=base --quick --texts=texts --tmpdir=tmpbase --build-jobs=build_jobs --keep" "$@"

build_folder build-compare
say "building the program here and at $base in $out"
release_build "$log" "$out/new" "$root" "vhdlscan gendesign gentexts" -DVHDLSCAN_BENCH=ON
build_base "$base" "$log" vhdlscan -DVHDLSCAN_BENCH=ON
B=$out/new/bench

temp_dir compare
designs=$tmp/designs
mkdir -p "$designs"

# ---------------------------------------------------------------------------
say "making the designs in $designs"
for d in "$root"/examples/*/; do
  [ -f "$d/work/design.dgn" ] || continue
  name=example-$(basename "$d")
  cp -R "$d" "$designs/$name"
  rm -f "$designs/$name"/work/*.rdr "$designs/$name"/work/*.lex "$designs/$name"/work/ids.txt \
    "$designs/$name"/work/consts.txt
done
if [ $quick = 1 ]; then mb=5 giant_mb=2 rom=100000 tiny=2000; else mb=50 giant_mb=20 rom=1000000 tiny=20000; fi
"$B/gendesign" realistic "$designs/realistic" "$mb" $((mb * 20)) >/dev/null
"$B/gendesign" realistic "$designs/realistic-seed2" 2 40 --seed=2 >/dev/null
"$B/gendesign" rom "$designs/rom-small" 1000 >/dev/null
"$B/gendesign" rom "$designs/rom" "$rom" >/dev/null
for kind in string comment line; do "$B/gendesign" giant "$designs/giant-$kind" "$kind" "$giant_mb" >/dev/null; done
"$B/gendesign" tiny "$designs/tiny" "$tiny" >/dev/null
"$B/gendesign" nul "$designs/nul" 2 >/dev/null
for seed in 1 2 3; do "$B/gentexts" random "$designs/texts-$seed" "$texts" --seed=$seed; done
# fuzz_scanner's inputs: each a unit of one design.
mkdir -p "$designs/fuzz_scanner/work"
: >"$designs/fuzz_scanner/work/design.dgn"
k=0
for f in "$root"/fuzz/corpus/fuzz_scanner/* "$root"/fuzz/regressions/fuzz_scanner/*; do
  [ -f "$f" ] || continue
  cp "$f" "$designs/fuzz_scanner/f$k.vhd"
  echo "f$k.vhd" >>"$designs/fuzz_scanner/work/design.dgn"
  k=$((k + 1))
done
# fuzz_run's inputs: each a layout of its own.
for f in "$root"/fuzz/corpus/fuzz_run/* "$root"/fuzz/regressions/fuzz_run/*; do
  [ -f "$f" ] || continue
  "$B/gentexts" split "$f" "$designs/fuzz_run-$(basename "$f")"
done

# ---------------------------------------------------------------------------
# run PROGRAM DESIGN JOBS RESULT: a run in a fresh copy of the design at
# $tmp/run; the copy, with the run's standard output, error stream and
# status beside it, becomes RESULT.
run() {
  local program=$1 design=$2 jobs=$3 result=$4 status=0
  rm -rf "$tmp/run" "$result"
  cp -R "$design" "$tmp/run"
  (cd "$tmp/run/work" && "$program" --jobs "$jobs" ids.txt consts.txt >"$tmp/run/stdout" 2>"$tmp/run/stderr") ||
    status=$?
  echo "$status" >"$tmp/run/status"
  mv "$tmp/run" "$result"
}

runs=0
for design in "$designs"/*/; do
  design=${design%/}
  for jobs in 1 4; do
    run "$out/base/vhdlscan" "$design" "$jobs" "$tmp/base"
    run "$out/new/vhdlscan" "$design" "$jobs" "$tmp/new"
    if ! diff -r "$tmp/base" "$tmp/new" >"$tmp/diff" 2>&1; then
      say "DIFFERENT: $(basename "$design") --jobs $jobs (status $(cat "$tmp/base/status") at $base, $(cat "$tmp/new/status") here)"
      head -40 "$tmp/diff" >&2
      keep=1
      exit 1
    fi
    runs=$((runs + 1))
    printf '%-36s --jobs %s  same (status %s, %s files)\n' "$(basename "$design")" "$jobs" "$(cat "$tmp/new/status")" \
      "$(find "$tmp/new/work" -type f | wc -l)"
  done
done
rm -rf "$tmp/base" "$tmp/new"
echo "all $runs runs the same as at $base: every output file, standard output, error stream and status"
