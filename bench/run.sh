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
. "$root/bench/common.sh"

quick=0
rounds=7
cores=
keep=0
micro=0
read_options "--quick --rounds=rounds --cores=cores --tmpdir=tmpbase --keep --micro" "$@"

if [ $quick = 1 ]; then
  real_mb=5 real_units=100 rom_sizes=(1000 100000) giant_mb=5 tiny_units=2000 nul_mb=2 big_mb=10
  [ "$rounds" = 7 ] && rounds=3
else
  real_mb=50 real_units=1000 rom_sizes=(10000 1000000) giant_mb=50 tiny_units=20000 nul_mb=20 big_mb=100
fi
[ -n "$cores" ] || cores=$(default_cores)
all_cores=0-$(($(nproc) - 1))
ncores=$(taskset -c "$cores" nproc)

build=$root/build-bench
results=$build/bench-results
mkdir -p "$results"
say "building $build"
: >"$results/build.log"
release_build "$results/build.log" "$build" "$root" all -DVHDLSCAN_BENCH=ON
# The same program without the source notes, to show what they cost.
plain=$root/build-bench-nonotes
release_build "$results/build.log" "$plain" "$root" vhdlscan -DVHDLSCAN_SOURCE_NOTES=OFF
B=$build/bench
VS=$build/vhdlscan
VS_PLAIN=$plain/vhdlscan
revision=$(revision_of "$root")

temp_dir bench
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
"$B/gendesign" giant "$tmp/big" string "$big_mb"
"$B/gendesign" tiny "$tmp/tiny" "$tiny_units"
"$B/gendesign" nul "$tmp/nul" "$nul_mb"
# Four units, each with a giant string of its own, for four threads.
mkdir -p "$tmp/giants/work"
: >"$tmp/giants/work/design.dgn"
for g in 1 2 3 4; do
  "$B/gendesign" giant "$tmp/giant$g" string "$(calc "$giant_mb / 2" 1)" --seed=$g
  mv "$tmp/giant$g/giant.vhd" "$tmp/giants/g$g.vhd"
  echo "g$g.vhd" >>"$tmp/giants/work/design.dgn"
  rm -rf "$tmp/giant$g"
done
real_sources=("$tmp"/realistic/*.vhd)
real_bytes=$(cat "${real_sources[@]}" | wc -c)
tiny_sources=("$tmp"/tiny/*.vhd)

# The outputs of a run, kept for the floor's writing.
(cd "$tmp/realistic/work" && "$VS" ids.txt consts.txt >/dev/null)
mkdir -p "$tmp/outputs"
cp "$tmp"/realistic/work/{ids.txt,consts.txt,*.rdr,*.lex} "$tmp/outputs/"
out_bytes=$(cat "$tmp"/outputs/* | wc -c)
out_files=$(ls "$tmp/outputs" | wc -l)
(cd "$tmp/tiny/work" && "$VS" --jobs 1 ids.txt consts.txt >/dev/null)
mkdir -p "$tmp/tiny-outputs"
(cd "$tmp/tiny/work" && find . -maxdepth 1 -type f ! -name design.dgn -exec mv {} "$tmp/tiny-outputs/" \;)
tiny_files=$(ls "$tmp/tiny-outputs" | wc -l)

# sample_all: as sample, on every core of the machine (sample reads the
# cores of its caller's scope).
sample_all() {
  local cores=$all_cores
  sample "$@"
}

# realistic K: the K-th measurement of a round on the realistic design: the
# floor, one thread, and 2 to 5 threads on the pinned cores; 4, 8 and 15
# threads and the default on every core.
realistic_runs=13
realistic() {
  local w=$tmp/realistic/work
  case $1 in
    0) sample match "$w" : "$B/vhdlscan_match" "${real_sources[@]}" ;;
    1) rm -rf "$tmp/written"
       sample write "$tmp" : "$B/writefloor" "$tmp/outputs" "$tmp/written"
       sed 's/^/write_own /' "$tmp/stdout" >>"$raw" ;;
    2) sample j1 "$w" "$fresh" "$VS" --jobs 1 ids.txt consts.txt ;;
    3) sample j1-plain "$w" "$fresh" "$VS_PLAIN" --jobs 1 ids.txt consts.txt ;;
    4) sample j2 "$w" "$fresh" "$VS" --jobs 2 ids.txt consts.txt ;;
    5) sample j3 "$w" "$fresh" "$VS" --jobs 3 ids.txt consts.txt ;;
    6) sample j4 "$w" "$fresh" "$VS" --jobs 4 ids.txt consts.txt
       sample j4-again "$w" : "$VS" --jobs 4 ids.txt consts.txt ;;
    7) sample j5 "$w" "$fresh" "$VS" --jobs 5 ids.txt consts.txt ;;
    8) sample jdefault "$w" "$fresh" "$VS" ids.txt consts.txt ;;
    9) sample_all all-j4 "$w" "$fresh" "$VS" --jobs 4 ids.txt consts.txt ;;
    10) sample_all all-j8 "$w" "$fresh" "$VS" --jobs 8 ids.txt consts.txt ;;
    11) sample_all all-j15 "$w" "$fresh" "$VS" --jobs 15 ids.txt consts.txt ;;
    12) sample_all all-default "$w" "$fresh" "$VS" ids.txt consts.txt ;;
  esac
}

say "realistic design: $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  say "  round $r"
  # Each round in an order of its own, so that no measurement always follows
  # the same one (a rotation keeps every measurement behind the same one).
  for k in $(order $realistic_runs "$r"); do realistic "$k"; done
done

say "small units: $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  sample tiny-match "$tmp/tiny/work" : "$B/vhdlscan_match" "${tiny_sources[@]}"
  rm -rf "$tmp/tiny-written"
  sample tiny-write "$tmp" : "$B/writefloor" "$tmp/tiny-outputs" "$tmp/tiny-written"
  sed 's/^/tiny-write_own /' "$tmp/stdout" >>"$raw"
  sample tiny-j1 "$tmp/tiny/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
  sample_all tiny-default "$tmp/tiny/work" "$fresh" "$VS" ids.txt consts.txt
done

say "ROMs, giant lexemes and NUL bytes: $rounds rounds"
for ((r = 1; r <= rounds; ++r)); do
  for n in 0 "${rom_sizes[@]}"; do sample "rom$n" "$tmp/rom$n/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt; done
  sample string "$tmp/string/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
  sample comment "$tmp/comment/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
done
# Memory bounds: once each is enough.
sample big "$tmp/big/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
sample giants "$tmp/giants/work" "$fresh" "$VS" --jobs 4 ids.txt consts.txt
sample nul "$tmp/nul/work" "$fresh" "$VS" --jobs 1 ids.txt consts.txt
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
mb() { calc "$(maxof "$1" maxrss_kb) / 1024" 1; }
ratio() { calc "$(median "$1" median_s) / $2"; }
# falls A B: whether B is slower than A by more than what one round varies by (5 %).
nofall() { pass "$(median "$2" median_s) <= $(median "$1" median_s) * 1.05"; }
report=$results/results.md
{
  echo "## Realistic design"
  echo
  echo "$(calc "$real_bytes / 1048576" 1) MB in $real_units units, $(calc "$out_bytes / 1048576" 0) MB of output in $out_files files;" \
    "$(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); runs pinned to cores $cores ($ncores) but for those on every core;" \
    "$(df -T "$tmp" | awk 'NR == 2 { print $2 }'); medians of $rounds interleaved rounds, each in an order of its own, every run after a sync; sources at $revision."
  echo
  echo "| run | work directory | median s | / floor | user s | sys s | peak RSS MB |"
  echo "|---|---|---|---|---|---|---|"
  echo "| matching only (the same rules, no actions) | | $(calc "$match" 3) | | | | |"
  echo "| writing the same bytes into the same files (256 KiB writes) | fresh | $(calc "$write" 3) | | | | |"
  echo "| **floor = matching + writing** | | **$floor** | **1** | | | |"
  row j1 "vhdlscan --jobs 1" fresh
  row j1-plain "vhdlscan --jobs 1, built without the source notes" fresh
  row j2 "vhdlscan --jobs 2" fresh
  row j3 "vhdlscan --jobs 3" fresh
  row j4 "vhdlscan --jobs 4" fresh
  row j5 "vhdlscan --jobs 5" fresh
  row jdefault "vhdlscan (the default on $ncores cores)" fresh
  row j4-again "vhdlscan --jobs 4" "re-run over the last run's outputs"
  row all-j4 "vhdlscan --jobs 4, every core" fresh
  row all-j8 "vhdlscan --jobs 8, every core" fresh
  row all-j15 "vhdlscan --jobs 15 (capped at 8), every core" fresh
  row all-default "vhdlscan (the default), every core ($(nproc))" fresh
  echo
  tmatch=$(median tiny-match median_s)
  twrite=$(median tiny-write_own write_s)
  tfloor=$(calc "$tmatch + $twrite" 3)
  echo "## $tiny_units units of one line"
  echo
  echo "| run | median s | / their floor | user s | sys s |"
  echo "|---|---|---|---|---|"
  echo "| matching only | $(calc "$tmatch" 3) | | | |"
  echo "| creating and writing the same $tiny_files files | $(calc "$twrite" 3) | | | |"
  echo "| **floor** | **$tfloor** | **1** | | |"
  for l in tiny-j1 tiny-default; do
    echo "| vhdlscan $( [ $l = tiny-j1 ] && echo --jobs 1 || echo "(the default), every core") | $(calc "$(median $l median_s)" 3) | $(ratio $l "$tfloor") | $(calc "$(median $l user_s)" 2) | $(calc "$(median $l sys_s)" 2) |"
  done
  echo
  echo "## Targets"
  echo
  echo "| target | measured | limit | verdict |"
  echo "|---|---|---|---|"
  r=$(ratio j1 "$floor")
  echo "| --jobs 1: time / floor | $r | 1.5 | $(pass "$r <= 1.5") |"
  r=$(ratio j4 "$floor")
  echo "| --jobs 4: time / floor | $r | 0.5 | $(pass "$r <= 0.5") |"
  r=$(ratio all-default "$floor")
  echo "| the default on every core: time / floor | $r | 0.5 | $(pass "$r <= 0.5") |"
  echo "| the default on every core, against --jobs 4 on every core | $(calc "$(median all-default median_s) / $(median all-j4 median_s)") | 1 (+5 %) | $(nofall all-j4 all-default) |"
  echo "| speed does not fall as threads are added: 1, 2, 3, 4, 5 on $ncores cores | $(for j in 1 2 3 4 5; do printf '%s ' "$(calc "$(median j$j median_s)" 3)"; done)| each no slower than the one before (+5 %) | $(v=met; for j in 2 3 4 5; do [ "$(nofall j$((j - 1)) j$j)" = met ] || v='**missed**'; done; echo $v) |"
  echo "| ... and 4, 8, 15 on every core | $(for l in all-j4 all-j8 all-j15; do printf '%s ' "$(calc "$(median $l median_s)" 3)"; done)| each no slower than the one before (+5 %) | $(v=met; [ "$(nofall all-j4 all-j8)" = met ] && [ "$(nofall all-j8 all-j15)" = met ] || v='**missed**'; echo $v) |"
  r=$(ratio tiny-j1 "$tfloor")
  echo "| $tiny_units one-line units, --jobs 1: time / their floor | $r | 2 | $(pass "$r <= 2") |"
  echo "| ... the default, against --jobs 1 | $(calc "$(median tiny-default median_s) / $(median tiny-j1 median_s)") | 1 (+5 %) | $(nofall tiny-j1 tiny-default) |"
  r=$(calc "$(median j1 median_s) / $(median j1-plain median_s)" 3)
  echo "| source notes: --jobs 1 with them / without them (VHDLSCAN_SOURCE_NOTES=OFF) | $r | 1.02 | $(pass "$r <= 1.02") |"
  rss=$(mb j4)
  echo "| --jobs 4: peak RSS MB | $rss | 48 | $(pass "$rss <= 48") |"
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
  limit=$(calc "2 * $big_mb + 64" 0)
  echo "| one $big_mb MB string: peak RSS MB | $(mb big) | $limit (2 x the lexeme + 64) | $(pass "$(mb big) <= $limit") |"
  limit=$(calc "2 * $giant_mb / 2 + 64" 0)
  echo "| four units of one $(calc "$giant_mb / 2" 1) MB string each, --jobs 4: peak RSS MB | $(mb giants) | $limit | $(pass "$(mb giants) <= $limit") |"
  echo "| $nul_mb MB, most of it NUL bytes: peak RSS MB | $(mb nul) | 64 | $(pass "$(mb nul) <= 64") |"
  echo
  echo "Peak RSS: ROM of $last literals $(mb "rom$last") MB, $giant_mb MB string $(mb string) MB," \
    "$giant_mb MB comment $(mb comment) MB."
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
