#!/usr/bin/env bash
# Whether the default thread count is ever the slow choice: on each design of
# a table of typical sizes, the default and --jobs 1 to 5, in interleaved
# rounds, each run fresh (an empty work directory) and then again over the
# outputs it wrote (a re-run with nothing changed, the everyday case), pinned
# to the same cores and after a sync.  Every figure is a ratio to the fastest
# --jobs of the same design and kind of run, in the same run of the script.
#
#   bench/jobs.sh [--rounds N] [--cores LIST] [--tmpdir DIR] [--keep] [--quick] [--most N] [--designs LIST]
#
#   --rounds N      rounds of timed runs (default 11; three times as many for
#                   a design whose run takes less than a quarter of a second)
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
. "$root/bench/common.sh"

rounds=11
cores=
keep=0
quick=0
most=5
only=
read_options "--rounds=rounds --cores=cores --tmpdir=tmpbase --keep --quick --most=most --designs=only" "$@"
[ $quick = 1 ] && [ "$rounds" = 11 ] && rounds=3
[ -n "$cores" ] || cores=$(default_cores)
ncores=$(taskset -c "$cores" nproc)

build_tools jobs

temp_dir jobs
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

# sample LABEL DIR PREP COMMAND...: one timed run of COMMAND in DIR after the
# untimed shell command PREP, pinned to the cores, after a sync; its line goes
# to the raw file.  The error stream is kept apart (GHDL's sources have
# warnings), and shown when the run fails.
sample() {
  local label=$1 dir=$2 prep=$3
  shift 3
  (cd "$dir" && eval "$prep")
  sync
  if ! "$B/measure" -n 1 -w 0 -C "$dir" -o "$tmp/stdout" -l "$label" -- taskset -c "$cores" "$@" >>"$raw" 2>"$tmp/stderr"; then
    cat "$tmp/stderr" >&2
    exit 1
  fi
}
fresh='rm -f ./*.rdr ./*.lex ids.txt consts.txt'
# run_one DESIGN K: the K-th runs of a round, --jobs K or the default for
# K = 0: fresh, and then over the outputs the fresh run wrote.
run_one() {
  local w=$tmp/$1/work label=$1-j$2 args=(--jobs "$2")
  [ "$2" != 0 ] || { label=$1-default; args=(); }
  sample "$label" "$w" "$fresh" "$VS" "${args[@]}" ids.txt consts.txt
  sample "$label-rerun" "$w" : "$VS" "${args[@]}" ids.txt consts.txt
}

declare -A design_rounds
for d in "${designs[@]}"; do
  # An untimed run first, so that the sources are in the page cache.  A
  # design whose run takes less than a quarter of a second has three times
  # the rounds: a short run's time varies more, with the machine's load.
  start=$(date +%s%N)
  (cd "$tmp/$d/work" && "$VS" ids.txt consts.txt >/dev/null 2>"$tmp/stderr") || { cat "$tmp/stderr" >&2; exit 1; }
  n=$rounds
  [ $(($(date +%s%N) - start)) -ge 250000000 ] || n=$((3 * rounds))
  design_rounds[$d]=$n
  say "$d: $n rounds"
  for ((r = 1; r <= n; ++r)); do
    # Each round in an order of its own, so that no run always follows the
    # same one (a run that follows a heavier one can pay for its aftermath).
    for k in $(order $((most + 1)) "$r"); do run_one "$d" "$k"; done
  done
done

# ---------------------------------------------------------------------------
# table SUFFIX: the table of one kind of run (SUFFIX empty for fresh runs,
# -rerun for the re-runs).
table() {
  local d j m best fastest units bytes r
  printf '| design | units | average KB | rounds | fastest | s |'
  for ((j = 1; j <= most; ++j)); do printf ' --jobs %d |' $j; done
  echo ' default | verdict |'
  printf '|---|---|---|---|---|---|'
  for ((j = 1; j <= most; ++j)); do printf -- '---|'; done
  echo '---|---|'
  for d in "${designs[@]}"; do
    units=$(wc -l <"$tmp/$d/work/design.dgn")
    bytes=$(cat "$tmp"/"$d"/*.vhd | wc -c)
    best=
    fastest=
    for ((j = 1; j <= most; ++j)); do
      m=$(median "$d-j$j$1" median_s)
      if [ -z "$best" ] || awk "BEGIN { exit !($m < $best) }"; then best=$m fastest=$j; fi
    done
    printf '| %s | %d | %s | %d | --jobs %d | %s |' "$d" "$units" "$(calc "$bytes / $units / 1000" 1)" "${design_rounds[$d]}" \
      $fastest "$(calc "$best" 3)"
    for ((j = 1; j <= most; ++j)); do printf ' %s |' "$(calc "$(median "$d-j$j$1" median_s) / $best")"; done
    r=$(calc "$(median "$d-default$1" median_s) / $best")
    printf ' **%s** | %s |\n' "$r" "$(awk "BEGIN { exit !($r <= 1.05) }" && echo met || echo '**missed**')"
  done
}
report=$results/jobs.md
{
  echo "$(machine_line); every run pinned to cores $cores ($ncores), after a sync;" \
    "$(df -T "$tmp" | awk 'NR == 2 { print $2 }'); medians of interleaved rounds, each in an order of its own; sources at $revision."
  echo
  echo "Fresh (an empty work directory):"
  echo
  table ""
  echo
  echo "Re-run over the outputs of the run before, nothing changed:"
  echo
  table -rerun
  echo
  echo "Each figure is the median time over the median time of the fastest --jobs of the same design and kind of run;" \
    "the target is the default within 1.05 of it."
} >"$report"
cat "$report"
say "report written to $report"
