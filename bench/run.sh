#!/usr/bin/env bash
# Whole-program benchmarks of vhdlscan.  Builds a Release tree with the
# benchmarks, generates the designs in a temporary directory and measures, in
# interleaved rounds on the same inputs, the floor that matching and writing
# set, and the program with one thread and with several.  Prints the medians,
# the ratios the targets are stated in, and peak memory.
#
#   bench/run.sh [--quick] [--rounds N] [--cores LIST] [--tmpdir DIR] [--keep] [--micro]
#
#   --quick        small inputs (5 MB design of 100 units, ROMs of 1 k and
#                  100 k literals, 5 MB giant lexemes) and 3 rounds
#   --rounds N     rounds of timed runs (default 7); every measurement of a
#                  round runs once, in turn, so a passing load slows all alike
#   --cores LIST   the cores every timed run is pinned to (taskset; default
#                  0-4 where the machine has at least 5, else all of them)
#   --tmpdir DIR   where the inputs are generated (default $TMPDIR or /tmp);
#                  they are removed at the end unless --keep
#   --micro        also run the Google Benchmark micro-benchmarks
#
# The report goes to standard output and to build-bench/bench-results/results.md;
# raw.txt beside it holds every timed run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

quick=0
rounds=7
cores=
keep=0
micro=0
tmpbase=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    --cores) cores=$2; shift ;;
    --tmpdir) tmpbase=$2; shift ;;
    --keep) keep=1 ;;
    --micro) micro=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ $quick = 1 ]; then
  real_mb=5 real_units=100 rom_sizes=(1000 100000) giant_mb=5
  [ "$rounds" = 7 ] && rounds=3
else
  real_mb=50 real_units=1000 rom_sizes=(10000 1000000) giant_mb=50
fi
if [ -z "$cores" ]; then
  if [ "$(nproc)" -ge 5 ]; then cores=0-4; else cores=0-$(($(nproc) - 1)); fi
fi
ncores=$(taskset -c "$cores" nproc)

build=$root/build-bench
results=$build/bench-results
mkdir -p "$results"
say() { printf '%s\n' "$*" >&2; }
say "building $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_BENCH=ON -DVHDLSCAN_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)"; } >"$results/build.log" 2>&1; then
  tail -20 "$results/build.log" >&2
  exit 1
fi
# The same program without the source notes, to show what they cost.
plain=$root/build-bench-nonotes
if ! { cmake -S "$root" -B "$plain" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_TESTS=OFF -DVHDLSCAN_SOURCE_NOTES=OFF &&
       cmake --build "$plain" -j"$(nproc)" --target vhdlscan; } >>"$results/build.log" 2>&1; then
  tail -20 "$results/build.log" >&2
  exit 1
fi
B=$build/bench
VS=$build/vhdlscan
VS_PLAIN=$plain/vhdlscan
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] || revision+=" with local changes"

tmp=$(mktemp -d "$tmpbase/vhdlscan-bench.XXXXXX")
cleanup() { if [ $keep = 1 ]; then say "inputs kept in $tmp"; else rm -rf "$tmp"; fi; }
trap cleanup EXIT
raw=$results/raw.txt
: >"$raw"

# sample LABEL DIR PREP COMMAND...: one timed run of COMMAND in DIR, pinned to
# the cores, after the untimed shell command PREP; its line goes to raw.txt.
# Before it, the dirty pages of earlier runs are written out (sync), so that
# no run pays for the write-back of the one before it.
sample() {
  local label=$1 dir=$2 prep=$3
  shift 3
  (cd "$dir" && eval "$prep")
  sync
  "$B/measure" -n 1 -w 0 -C "$dir" -o "$tmp/stdout" -l "$label" -- taskset -c "$cores" "$@" >>"$raw"
}
fresh='rm -f ./*.rdr ./*.lex ids.txt consts.txt'

calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
# values LABEL FIELD: a field of every run of the label, one a line.
values() {
  awk -v l="$1" -v f="$2" '$1 == l { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' "$raw"
}
# median LABEL FIELD: the median of a field over the label's runs.
median() {
  values "$1" "$2" | sort -g | awk '{ v[NR] = $1 } END { if (!NR) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maxof() {
  awk -v l="$1" -v f="$2" '$1 == l { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == f && kv[2] > m) m = kv[2] } }
    END { print m + 0 }' "$raw"
}
pass() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "**missed**"; fi; }

# ---------------------------------------------------------------------------
say "generating the designs in $tmp"
"$B/gendesign" realistic "$tmp/realistic" "$real_mb" "$real_units"
for n in 0 "${rom_sizes[@]}"; do "$B/gendesign" rom "$tmp/rom$n" "$n"; done
"$B/gendesign" giant "$tmp/string" string "$giant_mb"
"$B/gendesign" giant "$tmp/comment" comment "$giant_mb"
real_sources=("$tmp"/realistic/*.vhd)
real_bytes=$(cat "${real_sources[@]}" | wc -c)

# The outputs of a run, kept for the floor's writing.
(cd "$tmp/realistic/work" && "$VS" ids.txt consts.txt >/dev/null)
mkdir -p "$tmp/outputs"
cp "$tmp"/realistic/work/{ids.txt,consts.txt,*.rdr,*.lex} "$tmp/outputs/"
out_bytes=$(cat "$tmp"/outputs/* | wc -c)
out_files=$(ls "$tmp/outputs" | wc -l)

# realistic K: the K-th measurement of a round on the realistic design.
realistic_runs=7
realistic() {
  case $1 in
    0) sample match "$tmp/realistic/work" : "$B/vhdlscan_match" "${real_sources[@]}" ;;
    1) rm -rf "$tmp/written"
       sample write "$tmp" : "$B/writefloor" "$tmp/outputs" "$tmp/written"
       sed 's/^/write_own /' "$tmp/stdout" >>"$raw" ;;
    2) sample j1 "$tmp/realistic/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt ;;
    3) sample j1-plain "$tmp/realistic/work" "$fresh" "$VS_PLAIN" --jobs 1 ids.txt consts.txt ;;
    4) sample j4 "$tmp/realistic/work" "$fresh" "$VS" --jobs 4 ids.txt consts.txt
       sample j4-again "$tmp/realistic/work" : "$VS" --jobs 4 ids.txt consts.txt ;;
    5) sample j1-again "$tmp/realistic/work" : "$VS" --jobs 1 ids.txt consts.txt ;;
    6) sample jall "$tmp/realistic/work" "$fresh" "$VS" ids.txt consts.txt ;;
  esac
}

say "realistic design: $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  say "  round $r"
  # Each round starts one measurement later, so that none always follows the same one.
  for ((k = 0; k < realistic_runs; ++k)); do realistic $(((k + r - 1) % realistic_runs)); done
done

say "ROMs and giant lexemes: $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  for n in 0 "${rom_sizes[@]}"; do sample "rom$n" "$tmp/rom$n/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt; done
  sample string "$tmp/string/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
  sample comment "$tmp/comment/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
done
giant_bytes=$(cat "$tmp"/string/*.vhd | wc -c)
comment_bytes=$(cat "$tmp"/comment/*.vhd | wc -c)

# ---------------------------------------------------------------------------
match=$(median match median_s)
write=$(median write_own write_s)
floor=$(calc "$match + $write" 3)
row() {  # row LABEL DESCRIPTION SCENARIO
  local m
  m=$(median "$1" median_s)
  echo "| $2 | $3 | $(calc "$m" 3) | $(calc "$m / $floor") | $(calc "$(median "$1" user_s)" 2) | $(calc "$(median "$1" sys_s)" 2) | $(calc "$(maxof "$1" maxrss_kb) / 1024" 1) |"
}
report=$results/results.md
{
  echo "## Realistic design"
  echo
  echo "$(calc "$real_bytes / 1048576" 1) MB in $real_units units, $(calc "$out_bytes / 1048576" 0) MB of output in $out_files files;" \
    "$(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)), every run pinned to cores $cores ($ncores);" \
    "$(df -T "$tmp" | awk 'NR == 2 { print $2 }'); medians of $rounds interleaved rounds, each in an order one step on from the last, every run after a sync; sources at $revision."
  echo
  echo "| run | work directory | median s | / floor | user s | sys s | peak RSS MB |"
  echo "|---|---|---|---|---|---|---|"
  echo "| matching only (the same rules, no actions) | | $(calc "$match" 3) | | | | |"
  echo "| writing the same bytes into the same files (256 KiB writes) | fresh | $(calc "$write" 3) | | | | |"
  echo "| **floor = matching + writing** | | **$floor** | **1** | | | |"
  row j1 "vhdlscan --jobs 1" fresh
  row j1-plain "vhdlscan --jobs 1, built without the source notes" fresh
  row j4 "vhdlscan --jobs 4" fresh
  row jall "vhdlscan (--jobs $ncores, the cores it may use)" fresh
  row j1-again "vhdlscan --jobs 1" "re-run over the last run's outputs"
  row j4-again "vhdlscan --jobs 4" "re-run over the last run's outputs"
  echo
  echo "## Targets"
  echo
  echo "| target | measured | limit | verdict |"
  echo "|---|---|---|---|"
  r=$(calc "$(median j1 median_s) / $floor")
  echo "| --jobs 1, fresh: time / floor | $r | 1.5 | $(pass "$r <= 1.5") |"
  r=$(calc "$(median j4 median_s) / $floor")
  echo "| --jobs 4, fresh: time / floor | $r | 0.8 | $(pass "$r <= 0.8") |"
  echo "| --jobs 4, fresh: time / floor, against one GHDL scan | $r | 1.2 (GHDL's, as measured on the issue's machine; GHDL is not run here) | $(pass "$r < 1.2") |"
  r=$(calc "$(median j1 median_s) / $(median j1-plain median_s)" 3)
  echo "| source notes: --jobs 1 with them / without them (VHDLSCAN_SOURCE_NOTES=OFF) | $r | no measurable cost | $(pass "$r <= 1.02") |"
  rss=$(calc "$(maxof j4 maxrss_kb) / 1024" 1)
  echo "| --jobs 4, fresh: peak RSS MB | $rss | 48 | $(pass "$rss <= 48") |"
  t0=$(median rom0 median_s)
  first=${rom_sizes[0]} last=${rom_sizes[-1]}
  pf=$(calc "($(median "rom$first" median_s) - $t0) / $first * 1e9" 0)
  pl=$(calc "($(median "rom$last" median_s) - $t0) / $last * 1e9" 0)
  r=$(calc "$pl / $pf")
  echo "| registration: ns per new lexeme, ROM of $last literals / of $first ($pl / $pf) | $r | 1.5 | $(pass "$r <= 1.5") |"
  per_byte=$(calc "$(median j1 median_s) / $real_bytes" 15)
  r=$(calc "$(median string median_s) / $giant_bytes / $per_byte")
  echo "| one $giant_mb MB string: time per byte / the realistic design's (--jobs 1) | $r | 2 | $(pass "$r <= 2") |"
  r=$(calc "$(median comment median_s) / $comment_bytes / $per_byte")
  echo "| one $giant_mb MB comment: time per byte / the realistic design's (--jobs 1) | $r | 2 | $(pass "$r <= 2") |"
  echo
  echo "Peak RSS: ROM of $last literals $(calc "$(maxof "rom$last" maxrss_kb) / 1024" 1) MB," \
    "$giant_mb MB string $(calc "$(maxof string maxrss_kb) / 1024" 1) MB, $giant_mb MB comment $(calc "$(maxof comment maxrss_kb) / 1024" 1) MB."
} >"$report"

if [ $micro = 1 ]; then
  {
    echo
    echo "## Micro-benchmarks"
    echo
    echo '```'
    for b in bench_registry bench_konwert; do
      if [ -x "$B/$b" ]; then "$B/$b" --benchmark_min_time=0.2 2>&1; else echo "$b: not built (Google Benchmark missing)"; fi
    done
    echo '```'
  } >>"$report"
fi

cat "$report"
say "report written to $report"
