#!/usr/bin/env bash
# Whole-program benchmarks of vhdlscan: builds a Release tree with the
# benchmarks, generates the designs in a temporary directory, and measures in
# one run, on the same inputs, reading the sources (cat), the matching-only
# engine, the whole program, and ghdl when it is installed.  Prints medians,
# MB/s, the ratios that the targets are stated in, and peak memory.
#
#   bench/run.sh [--quick] [--runs N] [--no-variants] [--no-asan] [--no-micro]
#                [--tmpdir DIR] [--keep]
#
#   --quick        small inputs (5 MB design, ROMs of 1 k to 100 k literals,
#                  5-10 MB giant lexemes) and 3 runs: a smoke test
#   --runs N       timed runs per measurement (default 5; one untimed run
#                  before them warms the page cache)
#   --no-variants  skip the flex table variants and their ASan builds
#   --no-asan      skip only the ASan builds of the variants
#   --no-micro     skip the Google Benchmark micro-benchmarks
#   --tmpdir DIR   where the inputs are generated (default $TMPDIR or /tmp);
#                  they are removed at the end unless --keep
#
# Build trees: build-bench (the main one), build-bench-<variant> and
# build-bench-<variant>-asan.  The report is also written to
# build-bench/bench-results/results.md, with every raw measurement line in
# raw.txt beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

quick=0
runs=5
variants=1
asan=1
micro=1
keep=0
tmpbase=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --no-variants) variants=0 ;;
    --no-asan) asan=0 ;;
    --no-micro) micro=0 ;;
    --tmpdir) tmpbase=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ $quick = 1 ]; then
  real_mb=5 real_units=10
  rom_sizes=(1000 10000 100000)
  string_mb=5 comment_mb=5 line_mb=10
  [ "$runs" = 5 ] && runs=3
  micro_time=0.05
else
  real_mb=50 real_units=50
  rom_sizes=(10000 100000 1000000)
  string_mb=50 comment_mb=50 line_mb=100
  micro_time=0.5
fi
jobs=$(nproc)

main_build=$root/build-bench
results=$main_build/bench-results
say() { printf '%s\n' "$*" >&2; }

# build DIR [CMAKE-ARG...]: a Release tree with the benchmarks, no tests.
build() {
  local dir=$1; shift
  mkdir -p "$results/logs"
  local log
  log=$results/logs/$(basename "$dir").log
  say "building $dir"
  if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_BENCH=ON -DVHDLSCAN_TESTS=OFF "$@" &&
         cmake --build "$dir" -j"$jobs"; } >"$log" 2>&1; then
    say "build of $dir failed; see $log"
    tail -20 "$log" >&2
    exit 1
  fi
}

declare -A VFLAGS=([default]="" [Cf]="-Cf" [CF]="-CF" [Cfe]="-Cfe")
vnames=(default Cf CF Cfe)

# Every tree is built before anything is measured, so that all of them are
# built from the same sources.
mkdir -p "$results"
build "$main_build" -DVHDLSCAN_FLEX_FLAGS=-Cf
if [ $variants = 1 ]; then
  for v in "${vnames[@]}"; do
    build "$root/build-bench-$v" "-DVHDLSCAN_FLEX_FLAGS=${VFLAGS[$v]}"
    if [ $asan = 1 ]; then
      build "$root/build-bench-$v-asan" "-DVHDLSCAN_FLEX_FLAGS=${VFLAGS[$v]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVHDLSCAN_SANITIZE=ON
    fi
  done
fi
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  revision+=" with local changes"
fi
: >"$results/raw.txt"
B=$main_build/bench
MEASURE=$B/measure

tmp=$(mktemp -d "$tmpbase/vhdlscan-bench.XXXXXX")
cleanup() { if [ $keep = 1 ]; then say "inputs kept in $tmp"; else rm -rf "$tmp"; fi; }
trap cleanup EXIT

# Arithmetic on decimals.
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }
pass() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "MISSED"; fi; }

# measure LABEL DIR CMD...: the report line in REPLY (also kept in raw.txt).
measure() {
  local label=$1 dir=$2 out=/dev/null; shift 2
  if [ "$1" = -o ]; then out=$2; shift 2; fi
  REPLY=$("$MEASURE" -n "$runs" -w 1 -C "$dir" -o "$out" -l "$label" -- "$@")
  echo "$REPLY" >>"$results/raw.txt"
  say "  $REPLY"
}

declare -A BYTES T_CAT T_MATCH T_FULL T_GHDL T_OUT OUTBYTES RSS RSS_MATCH REG SUMS
ghdl_runs=()

# bench_input NAME DIR [BUILD]: measures one generated design with a build.
bench_input() {
  local name=$1 dir=$2 build=${3:-$main_build}
  local files=("$dir"/*.vhd)
  local bytes
  bytes=$(stat -c %s "${files[@]}" | awk '{ s += $1 } END { print s }')
  BYTES[$name]=$bytes
  say "$name: $(calc "$bytes / 1048576" 1) MB in ${#files[@]} source(s)"
  measure "$name/cat" "$dir/work" cat "${files[@]}"
  T_CAT[$name]=$(field "$REPLY" median_s)
  measure "$name/match" "$dir/work" "$build/bench/vhdlscan_match" "${files[@]}"
  T_MATCH[$name]=$(field "$REPLY" median_s)
  RSS_MATCH[$name]=$(field "$REPLY" maxrss_kb)
  measure "$name/vhdlscan" "$dir/work" "$build/vhdlscan" ids.txt consts.txt
  T_FULL[$name]=$(field "$REPLY" median_s)
  RSS[$name]=$(field "$REPLY" maxrss_kb)
  # The floor that the output volume sets: copying every output file the run
  # wrote into one new file on the same file system.
  local outs
  mapfile -t outs < <(cd "$dir/work" && ls ids.txt consts.txt ./*.rdr ./*.lex)
  measure "$name/outcopy" "$dir/work" -o "$tmp/outcopy" cat "${outs[@]}"
  T_OUT[$name]=$(field "$REPLY" median_s)
  OUTBYTES[$name]=$(cd "$dir/work" && stat -c %s "${outs[@]}" | awk '{ s += $1 } END { print s }')
  rm -f "$tmp/outcopy"
  if command -v ghdl >/dev/null 2>&1; then
    mkdir -p "$tmp/ghdl-work"
    measure "$name/ghdl" "$dir/work" ghdl -s --workdir="$tmp/ghdl-work" "${files[@]}"
    T_GHDL[$name]=$(field "$REPLY" median_s)
    ghdl_runs+=("$name")
  fi
  # The outputs' checksums, to compare the builds with; then drop the big ones.
  SUMS[$name]=$(cd "$dir/work" && cat ids.txt consts.txt ./*.rdr ./*.lex | md5sum | cut -c1-32)
  local footprint
  footprint=$("$B/registry_footprint" "$dir/work/ids.txt")
  echo "$name/registry $footprint" >>"$results/raw.txt"
  REG[$name]=$(field " $footprint" heap_kb)
  rm -f "$dir"/work/*.rdr "$dir"/work/*.lex
}

mbs() { calc "${BYTES[$1]} / 1048576 / $2" 1; }

# ---------------------------------------------------------------------------
say "generating the designs in $tmp"
G=$B/gendesign
"$G" realistic "$tmp/realistic" "$real_mb" "$real_units"
"$G" rom "$tmp/rom0" 0
for n in "${rom_sizes[@]}"; do "$G" rom "$tmp/rom$n" "$n"; done
"$G" giant "$tmp/string" string "$string_mb"
"$G" giant "$tmp/comment" comment "$comment_mb"
"$G" giant "$tmp/line" line "$line_mb"

inputs=(realistic rom0)
for n in "${rom_sizes[@]}"; do inputs+=("rom$n"); done
inputs+=(string comment line)
for name in "${inputs[@]}"; do bench_input "$name" "$tmp/$name"; done

report=$results/results.md
{
  echo "## Whole runs ($(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), inputs and outputs on" \
    "$(df -T "$tmp" | awk 'NR == 2 { print $2 }'), median of $runs runs, sources at $revision)"
  echo
  echo "| input | MB | cat MB/s | match s | match MB/s | vhdlscan s | vhdlscan MB/s | vhdlscan / match | outputs MB | output copy s | peak RSS MB | registry MB |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  for name in "${inputs[@]}"; do
    echo "| $name | $(calc "${BYTES[$name]} / 1048576" 1) | $(mbs "$name" "${T_CAT[$name]}") | $(calc "${T_MATCH[$name]}" 3) |" \
      "$(mbs "$name" "${T_MATCH[$name]}") | $(calc "${T_FULL[$name]}" 3) | $(mbs "$name" "${T_FULL[$name]}") |" \
      "$(calc "${T_FULL[$name]} / ${T_MATCH[$name]}" 1) | $(calc "${OUTBYTES[$name]} / 1048576" 1) | $(calc "${T_OUT[$name]}" 3) |" \
      "$(calc "${RSS[$name]} / 1024" 1) | $(calc "${REG[$name]} / 1024" 1) |"
  done
  if [ ${#ghdl_runs[@]} -gt 0 ]; then
    echo
    echo "ghdl -s (syntax check) on the same sources:"
    for name in "${ghdl_runs[@]}"; do echo "- $name: $(calc "${T_GHDL[$name]}" 3) s"; done
  else
    echo
    echo "ghdl is not installed: no comparison with it."
  fi

  echo
  echo "## Targets"
  echo
  echo "| target | measured | limit | verdict |"
  echo "|---|---|---|---|"
  r=$(calc "${T_FULL[realistic]} / ${T_MATCH[realistic]}" 2)
  echo "| realistic design: whole run / matching only | $r | 2.5 | $(pass "$r <= 2.5") |"
  r=$(calc "(${T_FULL[realistic]} - ${T_OUT[realistic]}) / ${T_MATCH[realistic]}" 2)
  echo "| (the same, less the time of copying its outputs) | $r | | |"
  first=${rom_sizes[0]} last=${rom_sizes[-1]}
  for n in "${rom_sizes[@]}"; do
    per=$(calc "(${T_FULL[rom$n]} - ${T_FULL[rom0]}) / $n * 1e9" 0)
    echo "| ROM of $n literals: ns per new lexeme (over the empty ROM) | $per | | |"
  done
  pf=$(calc "(${T_FULL[rom$first]} - ${T_FULL[rom0]}) / $first" 12)
  pl=$(calc "(${T_FULL[rom$last]} - ${T_FULL[rom0]}) / $last" 12)
  r=$(calc "$pl / $pf" 2)
  echo "| ns per new lexeme, $last / $first literals | $r | 1.5 | $(pass "$r <= 1.5") |"
  per_byte_real=$(calc "${T_FULL[realistic]} / ${BYTES[realistic]}" 15)
  for name in string comment line; do
    r=$(calc "${T_FULL[$name]} / ${BYTES[$name]} / $per_byte_real" 2)
    echo "| giant $name: time per byte / realistic design's | $r | 2 | $(pass "$r <= 2") |"
  done
  for name in "${inputs[@]}"; do
    limit=$(calc "32 + ${REG[$name]} / 1024" 1)
    rss=$(calc "${RSS[$name]} / 1024" 1)
    echo "| $name: peak RSS MB (matching only) / 32 MB + registry | $rss ($(calc "${RSS_MATCH[$name]} / 1024" 1)) |" \
      "$limit | $(pass "$rss <= $limit") |"
  done
} >"$report"

# ---------------------------------------------------------------------------
# Flex table variants.
if [ $variants = 1 ]; then
  rom_big=rom${rom_sizes[-1]}
  declare -A V_MATCH V_FULL V_ROM_MATCH V_ROM_FULL V_SIZE V_SAME V_ASAN
  for v in "${vnames[@]}"; do
    dir=$root/build-bench-$v
    V_SIZE[$v]=$(size "$dir/vhdlscan" | awk 'NR == 2 { printf "%.0f", ($1 + $2) / 1024 }')
    say "variant $v (flex -i -8 ${VFLAGS[$v]})"
    ref_real=${SUMS[realistic]} ref_rom=${SUMS[$rom_big]}
    bench_input "v-$v-realistic" "$tmp/realistic" "$dir"
    V_MATCH[$v]=${T_MATCH[v-$v-realistic]} V_FULL[$v]=${T_FULL[v-$v-realistic]}
    bench_input "v-$v-$rom_big" "$tmp/$rom_big" "$dir"
    V_ROM_MATCH[$v]=${T_MATCH[v-$v-$rom_big]} V_ROM_FULL[$v]=${T_FULL[v-$v-$rom_big]}
    if [ "${SUMS[v-$v-realistic]}" = "$ref_real" ] && [ "${SUMS[v-$v-$rom_big]}" = "$ref_rom" ]; then
      V_SAME[$v]=yes
    else
      V_SAME[$v]=NO
    fi
    V_ASAN[$v]="not run"
    if [ $asan = 1 ]; then
      adir=$root/build-bench-$v-asan
      say "  ASan scan of the realistic design"
      alog=$results/logs/asan-$v.log
      status=0
      (cd "$tmp/realistic/work" &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
          "$adir/vhdlscan" ids.txt consts.txt) >"$alog" 2>&1 || status=$?
      sum=$(cd "$tmp/realistic/work" && cat ids.txt consts.txt ./*.rdr ./*.lex | md5sum | cut -c1-32)
      if grep -qE 'ERROR: AddressSanitizer|runtime error' "$alog"; then
        V_ASAN[$v]="FAILED (logs/asan-$v.log)"
      else
        V_ASAN[$v]="clean"
        if grep -q 'ERROR: LeakSanitizer' "$alog"; then
          V_ASAN[$v]+="; LeakSanitizer: $(grep -o '[0-9]* byte(s) leaked in [0-9]* allocation(s)' "$alog" | head -1)"
        elif [ $status != 0 ]; then
          V_ASAN[$v]="FAILED with status $status (logs/asan-$v.log)"
        fi
        [ "$sum" = "$ref_real" ] || V_ASAN[$v]+="; outputs differ"
      fi
      rm -f "$tmp"/realistic/work/*.rdr "$tmp"/realistic/work/*.lex
    fi
  done
  {
    echo
    echo "## Flex table variants (flex -i -8 FLAGS; realistic design and $rom_big)"
    echo
    echo "| flags | vhdlscan KB (text+data) | match MB/s | vhdlscan MB/s | vhdlscan / match | $rom_big match s | $rom_big vhdlscan s | outputs as -Cf | ASan + UBSan |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for v in "${vnames[@]}"; do
      echo "| ${VFLAGS[$v]:-(none)} | ${V_SIZE[$v]} | $(mbs realistic "${V_MATCH[$v]}") | $(mbs realistic "${V_FULL[$v]}") |" \
        "$(calc "${V_FULL[$v]} / ${V_MATCH[$v]}" 2) | $(calc "${V_ROM_MATCH[$v]}" 3) | $(calc "${V_ROM_FULL[$v]}" 3) |" \
        "${V_SAME[$v]} | ${V_ASAN[$v]} |"
    done
  } >>"$report"
fi

# ---------------------------------------------------------------------------
# Backing up: which rules leave non-accepting states in the automaton.
mkdir -p "$tmp/backup"
(cd "$tmp/backup" && flex -i -8 -Cf -b -o /dev/null "$root/scanner/vhdl.l")
{
  echo
  echo "## Backing up (flex -i -8 -Cf -b)"
  echo
  echo "$(grep -c '^State #' "$tmp/backup/lex.backup") non-accepting states that back up."
  echo
  echo "| states | rule lines | patterns |"
  echo "|---|---|---|"
  awk '/associated rule line numbers:/ { getline; gsub(/^[ \t]+|[ \t]+$/, ""); gsub(/[ \t]+/, " "); print }' \
    "$tmp/backup/lex.backup" | sort | uniq -c | sort -rn |
    while read -r count lines; do
      pats=""
      for l in $lines; do
        p=$(sed -n "${l}p" "$root/scanner/vhdl.l" | sed 's/[[:space:]]*{.*$//')
        pats+="${pats:+ ; }\`$p\`"
      done
      echo "| $count | $lines | ${pats//|/\\|} |"
    done
} >>"$report"

# ---------------------------------------------------------------------------
if [ $micro = 1 ]; then
  {
    echo
    echo "## Micro-benchmarks"
    echo
    echo '```'
    for b in bench_registry bench_konwert; do
      if [ -x "$B/$b" ]; then
        say "running $b"
        "$B/$b" --benchmark_min_time="$micro_time" 2>&1
      else
        echo "$b: not built (Google Benchmark missing)"
      fi
    done
    echo '```'
  } >>"$report"
fi

cat "$report"
say "report written to $report"
