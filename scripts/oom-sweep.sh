#!/usr/bin/env bash
# Runs vhdlscan out of memory at every point it allocates, and under
# address-space limits (not part of the test suite, which sweeps a subset):
#   allocations  tests/fault_front --allocation N and --allocations-from N
#                for every N up to the allocations of a whole run, over a
#                small design of six units, with each --jobs given
#   limits       a design list of one 10 MB line under ulimit -v at 20, 30,
#                ..., 100 MB, and the small design under the same limits
# Every run must end as the same run with memory to spare does (status and
# error stream, less the notes on the threads it uses), or with status 2 and exactly the line "vhdlscan: out of
# memory [out-of-memory]" on the error stream, never by a signal; leave no .vhdlscan-*
# temporaries; and leave tables of whole lines.  Prints each run that does
# not, and a count at the end; the exit status is 1 when there was one.
#
#   scripts/oom-sweep.sh [--build DIR] [--jobs "1 4 15"] [--only allocations|limits] [--step K]
#
# DIR is a build tree that holds vhdlscan and tests/fault_front (default
# build/); --step K tries every K-th N only.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs_list="1 4 15"
only=""
step=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift ;;
    --jobs) jobs_list=$2; shift ;;
    --only) only=$2; shift ;;
    --step) step=$2; shift ;;
    -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "oom-sweep.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
front="$build/tests/fault_front"
bin="$build/vhdlscan"
for f in "$front" "$bin"; do
  [ -x "$f" ] || { echo "oom-sweep.sh: $f not built" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vhdlscan-oom-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The small design: six units, each with lexemes of its own.
mkdir -p "$tmp/small"
for i in 1 2 3 4 5 6; do
  printf 'entity e%d is\n  port (a%d : in bit; q : out integer := 16#%d#);\nend; -- note\n' $i $i $i >"$tmp/small/u$i.vhd"
  printf '  s <= "text %d" & x"A%d" & b"10_%d" when clk'"'"'event else 2.5e%d;\n' $i $i $((i % 2)) $i >>"$tmp/small/u$i.vhd"
  echo "u$i.vhd"
done >"$tmp/small/design.dgn"
# The long line: one 10 MB design-list line.
mkdir -p "$tmp/long"
head -c 10000000 /dev/zero | tr '\0' a >"$tmp/long/design.dgn"
echo >>"$tmp/long/design.dgn"

runs=0
bad=0
# Checks one run in work directory $1 that ended with status $2, error
# stream in $1/../err, against the run with memory to spare that ended with
# status $ref_status and error stream $ref_err.
check() {
  local work=$1 status=$2 what=$3 why=""
  local err
  # The notes on how many threads the run uses may come first.
  err=$(grep -v -e '^vhdlscan: note: --jobs ' -e 'threads could' "$work/../err")
  if [ "$status" = 2 ] && [ "$err" = "vhdlscan: out of memory [out-of-memory]" ]; then
    :
  elif [ "$status" != "$ref_status" ] || [ "$err" != "$ref_err" ]; then
    why="status $status, error stream [$err]"
  fi
  if [ -z "$why" ] && [ -n "$(find "$work" "$work/.." -maxdepth 1 -name '.vhdlscan-*' -print -quit)" ]; then
    why="temporaries left"
  fi
  for t in "$work/ids.txt" "$work/cons.txt"; do
    if [ -z "$why" ] && [ -s "$t" ] && [ "$(tail -c 1 "$t" | od -An -c | tr -d ' ')" != '\r\n' ] &&
       [ "$(tail -c 1 "$t" | od -An -tx1 | tr -d ' ')" != 0a ]; then
      why="$(basename "$t") ends inside a line"
    fi
  done
  runs=$((runs + 1))
  if [ -n "$why" ]; then
    bad=$((bad + 1))
    echo "$what: $why"
  fi
}

# A fresh layout of design $1 in $tmp/run: the sources in it, work/ inside.
fresh() {
  rm -rf "$tmp/run"
  mkdir -p "$tmp/run/work"
  cp "$tmp/$1"/*.vhd "$tmp/run/" 2>/dev/null
  cp "$tmp/$1/design.dgn" "$tmp/run/work/"
}

if [ -z "$only" ] || [ "$only" = allocations ]; then
  for jobs in $jobs_list; do
    # About how many allocations a whole run makes: a power of two past them.
    total=0
    for ((n = 64; ; n *= 2)); do
      fresh small
      (cd "$tmp/run/work" && "$front" --timeout 60 --allocations-from $n --jobs "$jobs" ids.txt cons.txt >/dev/null 2>&1)
      [ $? = 0 ] && { total=$n; break; }
      [ $n -gt 10000000 ] && break
    done
    echo "jobs $jobs: fewer than $total allocations a run"
    ref_status=0
    ref_err=""
    for seam in --allocation --allocations-from; do
      for ((n = 0; n <= total; n += step)); do
        fresh small
        (cd "$tmp/run/work" && "$front" --timeout 60 $seam $n --jobs "$jobs" ids.txt cons.txt >/dev/null 2>../err)
        check "$tmp/run/work" $? "$seam $n --jobs $jobs"
      done
    done
  done
fi

if [ -z "$only" ] || [ "$only" = limits ]; then
  for design in long small; do
    fresh $design
    ref_err=$(cd "$tmp/run/work" && "$bin" ids.txt cons.txt 2>&1 >/dev/null)
    ref_status=$?
    for mb in 20 30 40 50 60 70 80 90 100; do
      for jobs in $jobs_list; do
        fresh $design
        (cd "$tmp/run/work" && ulimit -v $((mb * 1000)) && "$bin" --jobs "$jobs" ids.txt cons.txt >/dev/null 2>../err)
        check "$tmp/run/work" $? "$design design, ulimit -v ${mb} MB, --jobs $jobs"
      done
    done
  done
fi

echo "$runs runs, $bad that broke the rules"
[ $bad = 0 ]
