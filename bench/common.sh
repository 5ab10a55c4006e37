# shellcheck shell=bash
# Helpers shared by the scripts of bench/; sourced, not run.
# The sourcing script sets $raw (the file of timed runs, one line each in
# measure's format) before it calls values or median.

# Where a script makes its designs: $TMPDIR or /tmp, unless --tmpdir says.
tmpbase=${TMPDIR:-/tmp}

say() { printf '%s\n' "$*" >&2; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
# values LABEL FIELD: a field of every run of the label, one a line.
# shellcheck disable=SC2154 # raw is set by the script that sources this
values() {
  awk -v l="$1" -v f="$2" '$1 == l { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' "$raw"
}
# median LABEL FIELD: the median of a field over the label's runs.
median() {
  values "$1" "$2" | sort -g | awk '{ v[NR] = $1 } END { if (!NR) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# order N SEED: 0 to N-1 in an order drawn from SEED (the same for the same SEED).
order() {
  awk -v n="$1" -v seed="$2" 'BEGIN { srand(seed); for (i = 0; i < n; ++i) a[i] = i
    for (i = n - 1; i > 0; --i) { j = int(rand() * (i + 1)); t = a[i]; a[i] = a[j]; a[j] = t }
    for (i = 0; i < n; ++i) printf "%d ", a[i] }'
}
# default_cores: 0-4 where the machine has at least 5 cores, else all of them.
default_cores() {
  if [ "$(nproc)" -ge 5 ]; then echo 0-4; else echo 0-$(($(nproc) - 1)); fi
}
# machine_line: the cores and the processor, for a report's first line.
machine_line() { echo "$(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -1))"; }
# revision_of DIR: the short commit of the tree at DIR, and whether it has local changes.
revision_of() {
  local r
  r=$(git -C "$1" rev-parse --short HEAD 2>/dev/null || echo unknown)
  [ -z "$(git -C "$1" status --porcelain --untracked-files=no 2>/dev/null)" ] || r+=" with local changes"
  echo "$r"
}
# build_jobs: the compile jobs a build of these scripts takes (the machine is
# shared: at most 6).
build_jobs() {
  local n
  n=$(nproc)
  echo $((n < 6 ? n : 6))
}
# read_options OPTIONS ARGS...: reads the script's command line.  OPTIONS
# names the options it takes, separated by blanks: "--rounds=rounds" takes a
# value into the variable rounds, "--keep" is a flag that sets keep to 1
# (--build-jobs would set build_jobs).  -h and --help print the script's
# opening comment; anything else ends the script with status 2.
read_options() {
  local known=" $1 " var
  shift
  while [ $# -gt 0 ]; do
    if [ "$1" = -h ] || [ "$1" = --help ]; then
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
    elif [[ $1 == --* && $known == *" $1="* ]]; then
      var=${known#* "$1="}
      [ $# -ge 2 ] || { echo "${0##*/}: $1 takes a value" >&2; exit 2; }
      printf -v "${var%% *}" '%s' "$2"
      shift
    elif [[ $1 == --* && $known == *" $1 "* ]]; then
      var=${1#--}
      printf -v "${var//-/_}" 1
    else
      echo "${0##*/}: unknown option $1" >&2
      exit 2
    fi
    shift
  done
}
# release_build LOG DIR SOURCE TARGETS [FLAGS...]: a Release build of the
# targets (a blank-separated list) from SOURCE in DIR, the tests off, with
# $build_jobs compile jobs (else build_jobs'); the output is appended to LOG.
# A failed build shows the end of LOG and ends the script.
release_build() {
  local log=$1 dir=$2 src=$3 targets=$4
  shift 4
  # shellcheck disable=SC2086 # one word a target
  if ! { cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_TESTS=OFF "$@" &&
         cmake --build "$dir" -j"${build_jobs:-$(build_jobs)}" --target $targets; } >>"$log" 2>&1; then
    tail -20 "$log" >&2
    exit 1
  fi
}
# build_folder NAME: sets out to $root/NAME, where the script's builds go,
# and log to the build log there, emptied.
# shellcheck disable=SC2034,SC2154 # root is the sourcing script's; it uses the rest
build_folder() {
  out=$root/$1
  mkdir -p "$out"
  log=$out/build.log
  : >"$log"
}
# build_base REV LOG TARGETS [FLAGS...]: release_build of the tree of
# revision REV (`git archive REV`, unpacked in $out/base-src) in $out/base.
# shellcheck disable=SC2154 # out is the sourcing script's
build_base() {
  local rev=$1 log=$2 targets=$3 commit
  shift 3
  rm -rf "$out/base-src"
  mkdir -p "$out/base-src"
  git -C "$root" archive "$rev" | tar -x -C "$out/base-src"
  # The archive's files carry the revision's commit time, older than a build
  # of another revision: that build is removed, or make would keep it.
  commit=$(git -C "$root" rev-parse "$rev^{commit}")
  [ "$(cat "$out/base/revision" 2>/dev/null)" = "$commit" ] || rm -rf "$out/base"
  release_build "$log" "$out/base" "$out/base-src" "$targets" "$@"
  echo "$commit" >"$out/base/revision"
}
# temp_dir NAME: sets tmp to a new folder under $tmpbase, removed when the
# script ends unless keep is 1 then (it is named instead).
# shellcheck disable=SC2154 # tmpbase is the sourcing script's
temp_dir() {
  tmp=$(mktemp -d "$tmpbase/vhdlscan-$1.XXXXXX")
  trap 'if [ "${keep:-0}" = 1 ]; then say "designs kept in $tmp"; else rm -rf "$tmp"; fi' EXIT
}
# build_tools NAME: builds the program, gendesign and measure in
# $root/build-bench (Release, the benchmarks on) and sets build, results, B
# (the tools' folder), VS (the program) and revision; the build's log is
# results/NAME-build.log.  A failed build ends the script.
# shellcheck disable=SC2034,SC2154 # root is the sourcing script's; it uses the rest
build_tools() {
  build=$root/build-bench
  results=$build/bench-results
  mkdir -p "$results"
  say "building $build"
  : >"$results/$1-build.log"
  release_build "$results/$1-build.log" "$build" "$root" "vhdlscan gendesign measure" -DVHDLSCAN_BENCH=ON
  B=$build/bench
  VS=$build/vhdlscan
  revision=$(revision_of "$root")
}
