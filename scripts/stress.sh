#!/usr/bin/env bash
# Stress runs of vhdlscan on very large inputs (not part of the test suite):
#   design-1g    a 1 GiB design of 256 units of 4 MiB
#   source-200m  one 200 MiB source
#   line-100m    one 100 MiB line of ordinary tokens
#   string-50m   one 50 MiB string literal
#   units-20k    a design list of 20,000 small units
#   lexeme-1g    a string literal of 2^30 - 3 bytes, the longest lexeme the
#                scanner takes, then one a byte longer, which must end the run
#                with status 2 and the one line that says so
# Each run but the last of lexeme-1g must end with status 0 and the closing message, give every source
# line end (plus the appended one) its line mark, keep each giant token on one
# line, and leave no lexeme twice in the identifier file. Prints the wall time
# and the peak resident set size of each run.
#
#   scripts/stress.sh [--tmpdir DIR] [--only CASE] [--keep]
#
# Needs about 14 GB of free space under DIR (default: the first of /work and
# ${TMPDIR:-/tmp} that has it); each case's files are removed before the next.
# Uses a Release build in build-stress/.
set -eEuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-stress"
need_kb=$((14 * 1024 * 1024))

base=""
only=""
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --tmpdir) base=$2; shift ;;
    --only) only=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

free_kb() { df -Pk "$1" | awk 'NR == 2 { print $4 }'; }
if [ -z "$base" ]; then
  for dir in /work "${TMPDIR:-/tmp}"; do
    if [ -d "$dir" ] && [ -w "$dir" ] && [ "$(free_kb "$dir")" -ge $need_kb ]; then
      base=$dir
      break
    fi
  done
  [ -n "$base" ] || { echo "stress.sh: no directory with $((need_kb / 1024 / 1024)) GB free" >&2; exit 1; }
elif [ "$(free_kb "$base")" -lt $need_kb ]; then
  echo "stress.sh: $base has less than $((need_kb / 1024 / 1024)) GB free" >&2
  exit 1
fi

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vhdlscan >/dev/null
bin="$build/vhdlscan"

tmp=$(mktemp -d "$base/vhdlscan-stress-XXXXXX")
cleanup() { if [ $keep = 0 ]; then rm -rf "$tmp"; else echo "kept $tmp"; fi; }
trap cleanup EXIT
trap 'echo "stress.sh: command failed at line $LINENO" >&2' ERR

# Time and peak memory: GNU time when present, else a small wait4 helper.
if /usr/bin/time -f '%e' true >/dev/null 2>&1; then
  timed() { /usr/bin/time -o "$1" -f '%e %M' "${@:2}"; }
else
  cat >"$tmp/timed.c" <<'EOF'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
  struct timeval a, b;
  struct rusage ru;
  int status;
  if (argc < 3) return 2;
  gettimeofday(&a, 0);
  pid_t pid = fork();
  if (pid == 0) { execvp(argv[2], argv + 2); _exit(127); }
  if (wait4(pid, &status, 0, &ru) < 0) return 2;
  gettimeofday(&b, 0);
  FILE *f = fopen(argv[1], "w");
  if (!f) return 2;
  fprintf(f, "%.2f %ld\n", (b.tv_sec - a.tv_sec) + (b.tv_usec - a.tv_usec) / 1e6, ru.ru_maxrss);
  fclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
EOF
  cc -O2 -o "$tmp/timed" "$tmp/timed.c"
  timed() { "$tmp/timed" "$@"; }
fi

# A unit of about B bytes: entity, architecture and lines that cycle through
# declarations, literals of every kind, comments and translate-off regions,
# over D names of the unit's own and 101 shared ones.
gen_unit() {  # gen_unit U BYTES DISTINCT > file
  awk -v U="$1" -v B="$2" -v D="$3" 'BEGIN {
    n = 0
    printf "library ieee;\nuse ieee.std_logic_1164.all;\nentity u%d is\n  port (clk : in std_logic; q : out std_logic_vector(7 downto 0));\nend u%d;\narchitecture rtl of u%d is\n", U, U, U
    for (i = 0; n < B; i++) {
      k = i % D; r = i % 7
      if (r == 0) s = sprintf("  signal u%d_s%d : std_logic_vector(%d downto 0) := x\"%X\";\n", U, k, k % 32, i)
      else if (r == 1) s = sprintf("  constant u%d_c%d : integer := %d; -- value %d\n", U, k, U * 100000 + k, i)
      else if (r == 2) s = sprintf("  u%d_s%d <= b\"%s\" when clk%cevent and clk = %c1%c else 16#%X#;\n", U, k, (i % 2 ? "1010_0101" : "0110"), 39, 39, 39, k)
      else if (r == 3) s = sprintf("  report \"unit %d item %d\" severity note; x := 3.25e2 * shared_%d;\n", U, k, i % 101)
      else if (r == 4) s = sprintf("  -- vorum_t_off\n  u%d_hidden%d <= %cz%c;\n  -- vorum_t_on\n", U, k, 39, 39)
      else if (r == 5) s = sprintf("  -- synopsys translate_off\n  assert u%d_a%d = o\"17\";\n  -- synopsys translate_on\n", U, k)
      else s = sprintf("  q(%d) <= u%d_s%d(%d) and not \\Ext %d\\;\n", i % 8, U, k, i % 8, k % 50)
      printf "%s", s
      n += length(s)
    }
    printf "end rtl;\n"
  }'
}
export -f gen_unit

fail_msgs=()
results=()
check() {  # check CONDITION-TEXT COMMAND...
  local what=$1; shift
  if ! "$@"; then fail_msgs+=("$case_name: $what"); ok=0; fi
}

# Line marks and line count of a raw token stream, and the length of its
# longest line (CR included): "MARKS LINES LONGEST".
rdr_stats() {
  perl -ne '$m++ if /^#line /; $n++; $l = length($_) - 1; $x = $l if $l > $x;
            END { printf "%d %d %d\n", $m, $n, $x }' "$1"
}
lf_count() { tr -cd '\n' <"$1" | wc -c; }
no_duplicate_lexemes() { [ -z "$(cut -f2- "$1" | sort | uniq -d | head -1)" ]; }

# The line marks of every unit: one per source line end, plus one.
units_marked() {  # units_marked DIR UNIT...
  local dir=$1; shift
  local u marks
  for u in "$@"; do
    [ -f "$dir/work/$u.lex" ] || return 1
    marks=$(grep -c '^#line ' "$dir/work/$u.rdr")
    [ "$marks" -eq $(($(lf_count "$dir/$u.vhd") + 1)) ] || { echo "  $u: $marks line marks" >&2; return 1; }
  done
}

run_case() {  # run_case NAME DIR DESCRIPTION
  case_name=$1
  local dir=$2 what=$3
  ok=1
  local size
  size=$(du -sm --apparent-size "$dir" | cut -f1)
  echo "== $case_name: $what ($size MB of input)"
  local status=0
  (cd "$dir/work" && timed "$tmp/measure" "$bin" ids.txt consts.txt >"$tmp/stdout" 2>"$tmp/stderr") || status=$?
  read -r secs rss_kb <"$tmp/measure"
  check "exit status $status" [ "$status" -eq 0 ]
  check "closing message" grep -qx "Lexical scanner passed input files." "$tmp/stdout"
  check "error stream: $(head -c 200 "$tmp/stderr")" [ ! -s "$tmp/stderr" ]
  check "a lexeme twice in the identifier file" no_duplicate_lexemes "$dir/work/ids.txt"
  last_time=$secs
  last_rss=$((rss_kb / 1024))
  last_size=$size
}

report() {
  local out
  out=$(du -sm --apparent-size "$1/work" | cut -f1)
  results+=("$(printf '%-12s %8s MB %9s MB %9s s %8s MB  %s' "$case_name" "$last_size" "$out" "$last_time" "$last_rss" \
    "$([ $ok = 1 ] && echo ok || echo FAILED)")")
  echo "   ${results[-1]}"
  [ $keep = 1 ] || rm -rf "$1"
}

want() { [ -z "$only" ] || [ "$only" = "$1" ]; }

# 1 GiB design: 256 units of 4 MiB, 2000 names of each unit's own.
if want design-1g; then
  d="$tmp/design-1g"
  mkdir -p "$d/work"
  seq 0 255 | xargs -P "$(nproc)" -I{} bash -c 'gen_unit {} 4194304 2000 >"$0/u{}.vhd"' "$d"
  seq 0 255 | sed 's/.*/u&.vhd/' >"$d/work/design.dgn"
  run_case design-1g "$d" "256 units of 4 MiB"
  # shellcheck disable=SC2046
  check "line marks" units_marked "$d" $(seq 0 255 | sed 's/^/u/')
  report "$d"
fi

# One 200 MiB source, 50000 names of its own.
if want source-200m; then
  d="$tmp/source-200m"
  mkdir -p "$d/work"
  gen_unit 0 209715200 50000 >"$d/big.vhd"
  echo big.vhd >"$d/work/design.dgn"
  run_case source-200m "$d" "one source of 200 MiB"
  check "line marks" units_marked "$d" big
  report "$d"
fi

# One 100 MiB line of ordinary tokens: "x <= " then REPS times
# 'abc + 12 * x"F0" + ' (six tokens), then "0;" and the only line end.
if want line-100m; then
  d="$tmp/line-100m"
  mkdir -p "$d/work"
  piece='abc + 12 * x"F0" + '
  reps=$(((100 * 1048576 - 8) / ${#piece}))
  { printf 'x <= '; { yes "${piece% }" || true; } | head -n $reps | tr '\n' ' '; printf '0;\n'; } >"$d/line.vhd"
  echo line.vhd >"$d/work/design.dgn"
  run_case line-100m "$d" "one line of 100 MiB, $((6 * reps + 4)) tokens"
  read -r marks lines longest < <(rdr_stats "$d/work/line.rdr")
  check "line marks: $marks" [ "$marks" -eq 2 ]
  check "token lines: $((lines - marks))" [ $((lines - marks)) -eq $((6 * reps + 4)) ]
  check "token stream differs from the raw one" cmp -s "$d/work/line.rdr" "$d/work/line.lex"
  report "$d"
fi

# One 50 MiB string literal: its token line holds the whole literal.
if want string-50m; then
  d="$tmp/string-50m"
  mkdir -p "$d/work"
  len=$((50 * 1048576))
  { printf 'constant s : string := "'; head -c $len /dev/zero | tr '\0' 'a'; printf '";\n'; } >"$d/str.vhd"
  echo str.vhd >"$d/work/design.dgn"
  run_case string-50m "$d" "one string literal of 50 MiB"
  read -r marks lines longest < <(rdr_stats "$d/work/str.rdr")
  prefix=$(grep -a -m1 -o $'^[0-9]*\tstring_constant:\t"aaaa' "$d/work/str.rdr" | head -c 40 || true)
  # constant s : string := "..." ;  gives 7 token lines and 2 line marks
  check "raw token stream: $lines lines, $marks line marks" test "$marks" -eq 2 -a "$lines" -eq 9
  check "literal token line of $longest bytes" [ "$longest" -eq $((${#prefix} - 4 + len + 2)) ]
  # Its record: the text with its quotes, type 206, the value without them.
  check "no whole record of the literal in the constant file" perl -ne 'BEGIN { $w = shift }
    @f = split /\t/; $ok = 1 if length($f[1]) == $w + 2 && $f[2] eq "206" && $f[5] == $w && length($f[8]) == $w + 2;
    END { exit !$ok }' "$len" "$d/work/consts.txt"
  report "$d"
fi

# A design list of 20,000 units, each "entity eN is end;" on one line.
if want units-20k; then
  d="$tmp/units-20k"
  mkdir -p "$d/work"
  awk -v dir="$d" 'BEGIN {
    for (i = 0; i < 20000; i++) {
      f = dir "/e" i ".vhd"; printf "entity e%d is end;\n", i > f; close(f)
      print "e" i ".vhd" > (dir "/work/design.dgn")
    }
  }'
  run_case units-20k "$d" "20000 units"
  lexes=$(find "$d/work" -name '*.lex' | wc -l)
  marks=$(find "$d/work" -name '*.rdr' -exec cat {} + | grep -c '^#line ')
  ids=$(grep -c '' "$d/work/ids.txt")
  check "$lexes token streams" [ "$lexes" -eq 20000 ]
  check "$marks line marks" [ "$marks" -eq 40000 ]
  check "$ids identifier-file lines" [ "$ids" -eq 20036 ]
  report "$d"
fi

# The longest lexeme the scanner takes: a string literal of 1073741821 bytes
# is written whole; one of a byte more ends the run with status 2 and one
# line that names where it begins and the limit.
if want lexeme-1g; then
  d="$tmp/lexeme-1g"
  mkdir -p "$d/work"
  longest=1073741821
  { printf 'x := "'; head -c $((longest - 2)) /dev/zero | tr '\0' 'a'; printf '";\n'; } >"$d/long.vhd"
  echo long.vhd >"$d/work/design.dgn"
  run_case lexeme-1g "$d" "a string literal of $longest bytes, the longest lexeme taken"
  read -r marks lines longest_line < <(rdr_stats "$d/work/long.rdr")
  # x := "..." ;  gives 4 token lines and 2 line marks
  check "raw token stream: $lines lines, $marks line marks" test "$marks" -eq 2 -a "$lines" -eq 6
  check "literal token line of $longest_line bytes" [ "$longest_line" -ge $longest ]
  report "$d"
  mkdir -p "$d/work"
  { printf 'x := "'; head -c $((longest - 1)) /dev/zero | tr '\0' 'a'; printf '";\n'; } >"$d/long.vhd"
  echo long.vhd >"$d/work/design.dgn"
  case_name=lexeme-over-1g
  ok=1
  echo "== $case_name: a string literal of $((longest + 1)) bytes, one byte over the longest"
  status=0
  (cd "$d/work" && timed "$tmp/measure" "$bin" ids.txt consts.txt >"$tmp/stdout" 2>"$tmp/stderr") || status=$?
  read -r last_time rss_kb < <(tail -n 1 "$tmp/measure")  # GNU time says first that the command failed
  last_rss=$((rss_kb / 1024))
  last_size=$(du -sm --apparent-size "$d" | cut -f1)
  want_err="vhdlscan: ../long.vhd:1:6: a lexeme longer than $longest bytes; the scanner takes lexemes of up to $longest bytes"
  check "exit status $status" [ "$status" -eq 2 ]
  check "error stream: $(head -c 200 "$tmp/stderr")" [ "$(cat "$tmp/stderr")" = "$want_err" ]
  check "standard output: $(head -c 200 "$tmp/stdout")" [ ! -s "$tmp/stdout" ]
  check "the unit left a file" test ! -e "$d/work/long.rdr" -a ! -e "$d/work/long.lex"
  report "$d"
fi

echo
printf '%-12s %11s %12s %11s %11s  %s\n' case input output time "peak RSS" result
for r in "${results[@]}"; do echo "$r"; done
if [ ${#fail_msgs[@]} -gt 0 ]; then
  echo
  printf 'FAILED: %s\n' "${fail_msgs[@]}"
  exit 1
fi
