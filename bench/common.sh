# shellcheck shell=bash
# Helpers shared by the scripts of bench/; sourced, not run.
# The sourcing script sets $raw (the file of timed runs, one line each in
# measure's format) before it calls values or median.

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
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_BENCH=ON -DVHDLSCAN_TESTS=OFF &&
         cmake --build "$build" -j"$(build_jobs)" --target vhdlscan gendesign measure; } >"$results/$1-build.log" 2>&1; then
    tail -20 "$results/$1-build.log" >&2
    exit 1
  fi
  B=$build/bench
  VS=$build/vhdlscan
  revision=$(revision_of "$root")
}
