#!/usr/bin/env bash
# Re-runs, the everyday case: what a run costs when the work directory holds
# the outputs of the run before, against a fresh run, and against an earlier
# build of the program measured in the same rounds.  For each program,
# --jobs 1 and the default, with and without --keep-unchanged, four runs in
# turn, each pinned to the same cores and after a sync:
#
#   fresh      the work directory holds no outputs
#   same       a re-run with nothing changed
#   edited     a comment added to the last unit's source (no new lexeme)
#   all        every output changes: a numbering base (../last.no) appears,
#              so every lexem number after the predefined ones moves
#
# The sources are put back after the last of them.  Every re-run also counts
# the outputs it touched: those whose modification time or inode changed.
#
#   bench/reruns.sh [--base PROGRAM] [--rounds N] [--cores LIST] [--tmpdir DIR] [--keep] [--quick]
#
#   --base PROGRAM  an earlier build of vhdlscan to measure beside this one
#                   (its runs have no --keep-unchanged when it lacks the option)
#   --rounds N      rounds (default 7); every round runs each program's and
#                   setting's four runs, the settings in an order of their own
#   --cores LIST    the cores every timed run is pinned to (taskset; default
#                   0-4 where the machine has at least 5, else all of them)
#   --tmpdir DIR    where the designs are generated (default $TMPDIR or /tmp)
#   --keep          keep the designs (removed at the end otherwise)
#   --quick         the small design only, 3 rounds
#
# The designs: a small one (gendesign realistic OUT 5 100: 100 units) and the
# realistic one (gendesign realistic OUT 50 1000: 62 MB in 1000 units).  The report goes to standard
# output and to build-bench/bench-results/reruns.md; reruns-raw.txt beside it
# holds every timed run, reruns-touched.txt every count of touched outputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/common.sh"

base=
rounds=7
cores=
keep=0
quick=0
read_options "--base=base --rounds=rounds --cores=cores --tmpdir=tmpbase --keep --quick" "$@"
[ $quick = 1 ] && [ "$rounds" = 7 ] && rounds=3
[ -n "$cores" ] || cores=$(default_cores)
ncores=$(taskset -c "$cores" nproc)
if [ -n "$base" ]; then
  base=$(realpath "$base")
  [ -x "$base" ] || { echo "reruns.sh: $base is not a program" >&2; exit 2; }
fi

build_tools reruns

temp_dir reruns
raw=$results/reruns-raw.txt
touched=$results/reruns-touched.txt
: >"$raw"
: >"$touched"

designs=(small)
say "generating the designs in $tmp"
"$B/gendesign" realistic "$tmp/small" 5 100
if [ $quick = 0 ]; then
  "$B/gendesign" realistic "$tmp/realistic" 50 1000
  designs+=(realistic)
fi

# The settings: PROGRAM-NAME JOBS KEEP, JOBS 0 for the default.
settings=("new 1 0" "new 0 0" "new 1 1" "new 0 1")
if [ -n "$base" ]; then
  settings+=("base 1 0" "base 0 0")
  if "$base" --help 2>&1 | grep -q -- --keep-unchanged; then settings+=("base 1 1" "base 0 1"); fi
fi
program_of() { if [ "$1" = base ]; then echo "$base"; else echo "$VS"; fi; }
label_of() {  # label_of DESIGN PROGRAM-NAME JOBS KEEP CASE
  local l="$1-$2-j$3"
  [ "$3" != 0 ] || l="$1-$2-default"
  [ "$4" = 0 ] || l+="-keep"
  echo "$l-$5"
}

# outputs_state: every output of the work directory (the current one) with
# its inode and modification time, one a line, sorted.
outputs_state() {
  find . -maxdepth 1 -type f \( -name '*.rdr' -o -name '*.lex' -o -name ids.txt -o -name consts.txt \) \
    -printf '%f %i %T@\n' | LC_ALL=C sort
}
# sample LABEL DIR COMMAND...: one timed run of COMMAND in DIR, pinned to the
# cores, after a sync; its line goes to the raw file.  For a re-run (a label
# not ending in -fresh), the outputs it touched are counted.
sample() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && outputs_state) >"$tmp/before"
  sync
  if ! "$B/measure" -n 1 -w 0 -C "$dir" -o "$tmp/stdout" -l "$label" -- taskset -c "$cores" "$@" >>"$raw" 2>"$tmp/stderr"; then
    cat "$tmp/stderr" >&2
    exit 1
  fi
  if [[ $label != *-fresh ]]; then
    (cd "$dir" && outputs_state) >"$tmp/after"
    echo "$label touched=$(LC_ALL=C comm -13 "$tmp/before" "$tmp/after" | wc -l) outputs=$(wc -l <"$tmp/after")" >>"$touched"
  fi
}

# chain DESIGN PROGRAM-NAME JOBS KEEP: the four runs of one setting.
chain() {
  local d=$1 w=$tmp/$1/work program args=()
  program=$(program_of "$2")
  [ "$3" = 0 ] || args+=(--jobs "$3")
  [ "$4" = 0 ] || args+=(--keep-unchanged)
  args+=(ids.txt consts.txt)
  (cd "$w" && rm -f ./*.rdr ./*.lex ids.txt consts.txt)
  sample "$(label_of "$d" "$2" "$3" "$4" fresh)" "$w" "$program" "${args[@]}"
  sample "$(label_of "$d" "$2" "$3" "$4" same)" "$w" "$program" "${args[@]}"
  printf -- '-- edited\n' >>"$tmp/$d/$last_source"
  sample "$(label_of "$d" "$2" "$3" "$4" edited)" "$w" "$program" "${args[@]}"
  echo 5000 >"$tmp/$d/last.no"
  sample "$(label_of "$d" "$2" "$3" "$4" all)" "$w" "$program" "${args[@]}"
  rm -f "$tmp/$d/last.no"
  cp "$tmp/$d/last-source.orig" "$tmp/$d/$last_source"
}

for d in "${designs[@]}"; do
  last_source=$(tail -1 "$tmp/$d/work/design.dgn")
  cp "$tmp/$d/$last_source" "$tmp/$d/last-source.orig"
  say "$d: $rounds rounds of ${#settings[@]} settings"
  # An untimed run first, so that the sources are in the page cache.
  (cd "$tmp/$d/work" && "$VS" ids.txt consts.txt >/dev/null 2>"$tmp/stderr") || { cat "$tmp/stderr" >&2; exit 1; }
  for ((r = 1; r <= rounds; ++r)); do
    say "  round $r"
    for k in $(order ${#settings[@]} "$r"); do
      # shellcheck disable=SC2086 # a setting is three words
      chain "$d" ${settings[$k]}
    done
  done
done

# ---------------------------------------------------------------------------
# touched_of LABEL: the outputs the label's runs touched, as "N of M", or a
# range where the rounds differ.
touched_of() {
  awk -v l="$1" '$1 == l { split($2, t, "="); split($3, o, "="); if (!n++ || t[2] < lo) lo = t[2]; if (t[2] > hi) hi = t[2]; m = o[2] }
    END { if (!n) print "-"; else if (lo == hi) printf "%d of %d\n", lo, m; else printf "%d-%d of %d\n", lo, hi, m }' "$touched"
}
report=$results/reruns.md
{
  echo "$(machine_line); every run pinned to cores $cores ($ncores), after a sync;" \
    "$(df -T "$tmp" | awk 'NR == 2 { print $2 }'); medians of $rounds interleaved rounds; sources at $revision${base:+, base $base}."
  echo
  printf '| design | --jobs | run |'
  [ -z "$base" ] || printf ' base s | base / its fresh |'
  printf ' s | / fresh |'
  [ -z "$base" ] || printf ' / base |'
  echo ' touched | with --keep-unchanged s | / fresh | touched |'
  printf '|---|---|---|'
  [ -z "$base" ] || printf -- '---|---|'
  printf -- '---|---|'
  [ -z "$base" ] || printf -- '---|'
  echo '---|---|---|---|'
  for d in "${designs[@]}"; do
    for j in 1 0; do
      jobs=$j
      [ "$j" != 0 ] || jobs=default
      for c in fresh same edited all; do
        printf '| %s | %s | %s |' "$d" "$jobs" "$c"
        if [ -n "$base" ]; then
          b=$(median "$(label_of "$d" base "$j" 0 "$c")" median_s)
          printf ' %s | %s |' "$(calc "$b" 3)" "$(calc "$b / $(median "$(label_of "$d" base "$j" 0 fresh)" median_s)")"
        fi
        n=$(median "$(label_of "$d" new "$j" 0 "$c")" median_s)
        printf ' %s | %s |' "$(calc "$n" 3)" "$(calc "$n / $(median "$(label_of "$d" new "$j" 0 fresh)" median_s)")"
        [ -z "$base" ] || printf ' %s |' "$(calc "$n / $b")"
        printf ' %s |' "$(touched_of "$(label_of "$d" new "$j" 0 "$c")")"
        k=$(median "$(label_of "$d" new "$j" 1 "$c")" median_s)
        printf ' %s | %s | %s |\n' "$(calc "$k" 3)" "$(calc "$k / $(median "$(label_of "$d" new "$j" 1 fresh)" median_s)")" \
          "$(touched_of "$(label_of "$d" new "$j" 1 "$c")")"
      done
    done
  done
  echo
  echo "Times are medians in seconds; / fresh is over the fresh run of the same program and setting, / base over the" \
    "base program's run of the same case and --jobs (without --keep-unchanged). Touched: outputs whose modification" \
    "time or inode changed, of the outputs after the run."
} >"$report"
cat "$report"
say "report written to $report"
