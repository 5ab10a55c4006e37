#!/usr/bin/env bash
# Whether the default thread count is ever the slow choice: on each design of
# a table of typical sizes, the default and --jobs 1 to 5, in interleaved
# rounds, each run fresh, pinned to the same cores and after a sync.  Every
# figure is a ratio to the fastest --jobs of the same design in the same run.
#
#   bench/jobs.sh [--rounds N] [--cores LIST] [--tmpdir DIR] [--keep] [--quick] [--most N] [--designs LIST]
#
#   --rounds N      rounds of timed runs (default 11)
#   --cores LIST    the cores every timed run is pinned to (taskset; default
#                   0-4 where the machine has at least 5, else all of them)
#   --tmpdir DIR    where the designs are generated (default $TMPDIR or /tmp)
#   --keep          keep the designs (removed at the end otherwise)
#   --quick         3 rounds, and no realistic design of 62 MB
#   --most N        --jobs 1 to N (default 5)
#   --designs LIST  only the designs named, e.g. tiny,small3k (default all)
#
# The designs: 20000 units of one line (tiny), 1100 units of about 3 KB
# (small3k), 100 of 16 KB (small16k), 50 of 6.6 KB (small7k), GHDL's library
# sources where Debian's ghdl-common is installed (ghdl: 61 units of 0.06 to
# 230 KB, read from /usr/lib/ghdl/src and copied into the temporary folder
# only), 100 units of 21 KB (small21k) and the realistic design of 62 MB in
# 1000 units (realistic).
#
# The report goes to standard output and to build-bench/bench-results/jobs.md;
# jobs-raw.txt beside it holds every timed run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

rounds=11
cores=
tmpbase=${TMPDIR:-/tmp}
keep=0
quick=0
most=5
only=
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --cores) cores=$2; shift ;;
    --tmpdir) tmpbase=$2; shift ;;
    --keep) keep=1 ;;
    --quick) quick=1 ;;
    --most) most=$2; shift ;;
    --designs) only=$2; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "jobs.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ $quick = 1 ] && [ "$rounds" = 11 ] && rounds=3
if [ -z "$cores" ]; then
  if [ "$(nproc)" -ge 5 ]; then cores=0-4; else cores=0-$(($(nproc) - 1)); fi
fi
ncores=$(taskset -c "$cores" nproc)

build=$root/build-bench
results=$build/bench-results
mkdir -p "$results"
say() { printf '%s\n' "$*" >&2; }
say "building $build"
build_jobs=$(nproc)
[ "$build_jobs" -gt 8 ] && build_jobs=8
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_BENCH=ON -DVHDLSCAN_TESTS=OFF &&
       cmake --build "$build" -j"$build_jobs" --target vhdlscan gendesign measure; } >"$results/jobs-build.log" 2>&1; then
  tail -20 "$results/jobs-build.log" >&2
  exit 1
fi
B=$build/bench
VS=$build/vhdlscan
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] || revision+=" with local changes"

tmp=$(mktemp -d "$tmpbase/vhdlscan-jobs.XXXXXX")
cleanup() { if [ $keep = 1 ]; then say "designs kept in $tmp"; else rm -rf "$tmp"; fi; }
trap cleanup EXIT
raw=$results/jobs-raw.txt
: >"$raw"

# ---------------------------------------------------------------------------
# The designs, in the order of the table: NAME and what makes it.
designs=()
want() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
add() {  # add NAME GENDESIGN-ARGS...
  local name=$1
  shift
  want "$name" || return 0
  "$B/gendesign" "$1" "$tmp/$name" "${@:2}"
  designs+=("$name")
}
say "generating the designs in $tmp"
add tiny tiny 20000
add small3k small 1100 1.55
add small16k small 100 13.5
add small7k small 50 2
ghdl_src=/usr/lib/ghdl/src
if want ghdl && [ -d "$ghdl_src" ]; then
  # Each library source as a unit of its own, named after its path there.
  mkdir -p "$tmp/ghdl/work"
  : >"$tmp/ghdl/work/design.dgn"
  while IFS= read -r f; do
    n=$(printf '%s' "${f#"$ghdl_src"/}" | sed 's/\.vhdl\{0,1\}$//; s/[/-]/_/g')
    cp "$f" "$tmp/ghdl/$n.vhd"
    echo "$n.vhd" >>"$tmp/ghdl/work/design.dgn"
  done < <(find "$ghdl_src" -type f \( -name '*.vhdl' -o -name '*.vhd' \) | LC_ALL=C sort)
  designs+=(ghdl)
elif want ghdl; then
  say "no $ghdl_src (Debian's ghdl-common): the GHDL design is left out"
fi
add small21k small 100 24
[ $quick = 1 ] || add realistic realistic 50 1000

# sample LABEL DIR COMMAND...: one timed run of COMMAND in DIR, fresh (no
# outputs of a run before it), pinned to the cores, after a sync; its line
# goes to the raw file.  The error stream is kept apart (GHDL's sources have
# warnings), and shown when the run fails.
sample() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && rm -f ./*.rdr ./*.lex ids.txt consts.txt)
  sync
  if ! "$B/measure" -n 1 -w 0 -C "$dir" -o "$tmp/stdout" -l "$label" -- taskset -c "$cores" "$@" >>"$raw" 2>"$tmp/stderr"; then
    cat "$tmp/stderr" >&2
    exit 1
  fi
}
# order N SEED: 0 to N-1 in an order drawn from SEED (the same for the same SEED).
order() {
  awk -v n="$1" -v seed="$2" 'BEGIN { srand(seed); for (i = 0; i < n; ++i) a[i] = i
    for (i = n - 1; i > 0; --i) { j = int(rand() * (i + 1)); t = a[i]; a[i] = a[j]; a[j] = t }
    for (i = 0; i < n; ++i) printf "%d ", a[i] }'
}
# run_one DESIGN K: the K-th run of a round: --jobs K, or the default for K = 0.
run_one() {
  local w=$tmp/$1/work
  if [ "$2" = 0 ]; then
    sample "$1-default" "$w" "$VS" ids.txt consts.txt
  else
    sample "$1-j$2" "$w" "$VS" --jobs "$2" ids.txt consts.txt
  fi
}

for d in "${designs[@]}"; do
  say "$d: $rounds rounds"
  # An untimed run first, so that the sources are in the page cache.
  (cd "$tmp/$d/work" && "$VS" ids.txt consts.txt >/dev/null 2>"$tmp/stderr") || { cat "$tmp/stderr" >&2; exit 1; }
  for ((r = 1; r <= rounds; ++r)); do
    # Each round in an order of its own, so that no run always follows the
    # same one (a run that follows a heavier one can pay for its aftermath).
    for k in $(order $((most + 1)) "$r"); do run_one "$d" "$k"; done
  done
done

# ---------------------------------------------------------------------------
median() {  # median LABEL FIELD
  awk -v l="$1" -v f="$2" '$1 == l { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' "$raw" |
    sort -g | awk '{ v[NR] = $1 } END { if (!NR) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
report=$results/jobs.md
{
  echo "$(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1)); every run pinned to cores $cores ($ncores)," \
    "fresh, after a sync; $(df -T "$tmp" | awk 'NR == 2 { print $2 }'); medians of $rounds interleaved rounds, each in an order of its own; sources at $revision."
  echo
  printf '| design | units | average KB | fastest | s |'
  for ((j = 1; j <= most; ++j)); do printf ' --jobs %d |' $j; done
  echo ' default | verdict |'
  printf '|---|---|---|---|---|'
  for ((j = 1; j <= most; ++j)); do printf -- '---|'; done
  echo '---|---|'
  for d in "${designs[@]}"; do
    units=$(wc -l <"$tmp/$d/work/design.dgn")
    bytes=$(cat "$tmp"/$d/*.vhd | wc -c)
    best=
    fastest=
    for ((j = 1; j <= most; ++j)); do
      m=$(median "$d-j$j" median_s)
      if [ -z "$best" ] || awk "BEGIN { exit !($m < $best) }"; then best=$m fastest=$j; fi
    done
    printf '| %s | %d | %s | --jobs %d | %s |' "$d" "$units" "$(calc "$bytes / $units / 1000" 1)" $fastest "$(calc "$best" 3)"
    for ((j = 1; j <= most; ++j)); do printf ' %s |' "$(calc "$(median "$d-j$j" median_s) / $best")"; done
    r=$(calc "$(median "$d-default" median_s) / $best")
    printf ' **%s** | %s |\n' "$r" "$(awk "BEGIN { exit !($r <= 1.05) }" && echo met || echo '**missed**')"
  done
  echo
  echo "Each figure is the median time over the median time of the fastest --jobs of the same design;" \
    "the target is the default within 1.05 of it."
} >"$report"
cat "$report"
say "report written to $report"
