#!/usr/bin/env bash
# Scans the example design examples/demo/ under valgrind's memcheck and fails on any
# memory error and on any definitely or indirectly lost block. Blocks still
# reachable at exit (the lexeme list lives until the process ends) are fine.
# Uses a RelWithDebInfo build in build-valgrind/, made here when missing.
#   scripts/valgrind-example.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-valgrind"

command -v valgrind >/dev/null 2>&1 || "$root/scripts/deps.sh" valgrind
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVHDLSCAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vhdlscan >/dev/null

run=$(mktemp -d "${TMPDIR:-/tmp}/vhdlscan-valgrind-XXXXXX")
trap 'rm -rf "$run"' EXIT
cp -R "$root/examples/demo/." "$run/"
rm -f "$run/work/"*.rdr "$run/work/"*.lex
log="$run/memcheck.log"

cd "$run/work"
status=0
valgrind --tool=memcheck --error-exitcode=9 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --log-file="$log" "$build/vhdlscan" ids.txt consts.txt >"$run/stdout" || status=$?
cat "$log"

fail() {
  echo "valgrind-example: FAILED: $*" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status (9 means memcheck found errors or leaks)"
grep -q "ERROR SUMMARY: 0 errors" "$log" || fail "memcheck reported errors"
grep -Eq "definitely lost: [1-9]|indirectly lost: [1-9]" "$log" && fail "blocks lost"
grep -qx "Lexical scanner passed input files." "$run/stdout" || fail "no closing message"
for unit in $(sed 's/.\{4\}$//' design.dgn); do
  [ -s "$unit.rdr" ] && [ -s "$unit.lex" ] || fail "outputs of $unit missing"
done
echo "valgrind-example: OK (no memory errors, nothing definitely or indirectly lost)"
