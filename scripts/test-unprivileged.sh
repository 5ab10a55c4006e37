#!/usr/bin/env bash
# Runs the tests that mean something only without root's privileges: root
# writes into a read-only directory and reads an unreadable file all the same,
# so the Faults.ReadOnlyWorkDirectory tests and RerunCases.AnOutputThatCanNotBeWritten
# skip themselves when run as root, which the whole suite is in CI (and the
# table of re-runs leaves out its unreadable stream).
#
# Run as root, this runs those tests as the user nobody (or VHDLSCAN_TEST_USER)
# through setpriv, with a temporary directory of that user's own as TMPDIR and
# working directory; run as anyone else, as the calling user.  Fails when one
# of them fails, is skipped or doesn't exist.
#
# Uses the build tree of scripts/test.sh (build/, brought up to date here).
# When the user can't reach that tree (a clone under /root, say), it builds
# the tests afresh in a temporary directory that the user can reach.
#   scripts/test-unprivileged.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# PROGRAM:SUITE.NAME
tests=(fault_tests:Faults.ReadOnlyWorkDirectory fault_tests:Faults.ReadOnlyWorkDirectoryWithItsOutputs
       rerun_tests:RerunCases.AnOutputThatCanNotBeWritten rerun_tests:RerunCases.EqualAFreshRunAndTouchWhatTheyShould
       rerun_tests:RerunCases.EqualAFreshRunAndTouchWhatTheyShouldInLongerUnits)
programs=(fault_tests rerun_tests)
user=${VHDLSCAN_TEST_USER:-nobody}

fail() {
  echo "test-unprivileged: $*" >&2
  exit 1
}

. "$root/scripts/shared-build.sh"
"$root/scripts/deps.sh"
umask 022  # the build trees must be readable by the user
flags=("${shared_flags[@]}")  # those of build/, which scripts/test.sh uses too

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vhdlscan-unprivileged-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
home="$scratch/home"  # the user's TMPDIR and working directory
mkdir "$home"

if [ "$(id -u)" -eq 0 ]; then
  uid=$(id -u "$user") || fail "no user $user"
  gid=$(id -g "$user")
  [ "$uid" -ne 0 ] || fail "$user is root"
  chown "$uid:$gid" "$home"
  chmod 700 "$home"
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
else
  user=$(id -un)
  as_user() { "$@"; }
fi

build="$shared_build"
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}" >/dev/null
reachable() { as_user test -x "$1/tests/fault_tests" && as_user test -x "$1/tests/rerun_tests" && as_user test -x "$1/vhdlscan"; }
if ! reachable "$build"; then
  echo "== $user can't reach $build; building the tests in $scratch/build"
  build="$scratch/build"
  cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${programs[@]}" >/dev/null
  reachable "$build" || fail "$user can't reach $build either"
fi

for program in "${programs[@]}"; do
  mine=()
  for t in "${tests[@]}"; do [ "${t%%:*}" = "$program" ] && mine+=("${t#*:}"); done
  filter=$(IFS=:; echo "${mine[*]}")
  echo "== $program --gtest_filter='$filter' as $user"
  status=0
  (cd "$home" && as_user env TMPDIR="$home" HOME="$home" "$build/tests/$program" --gtest_filter="$filter" \
    --gtest_output="xml:$home/$program.xml") || status=$?
  [ "$status" -eq 0 ] || fail "$program failed (status $status)"
  for t in "${mine[@]}"; do
    suite=${t%%.*}
    name=${t#*.}
    line=$(grep -E "<testcase name=\"$name\" .*classname=\"$suite\"" "$home/$program.xml" || true)
    [ -n "$line" ] || fail "$t did not run"
    grep -q 'result="completed"' <<<"$line" || fail "$t did not complete as $user: $(grep -o 'result="[a-z]*"' <<<"$line")"
  done
done
echo "test-unprivileged: ${#tests[@]} test(s) passed as $user"
