#!/usr/bin/env bash
# Sets everything up, builds vhdlscan and scans the example design examples/demo/.
# The outputs land in build/example-run/work/.  The build is the one scripts/test.sh uses
# (scripts/shared-build.sh), so running the tests afterwards compiles only the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shared-build.sh"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$shared_build" "${shared_flags[@]}" >/dev/null
cmake --build "$shared_build" -j"$(nproc)" --target vhdlscan

run="$shared_build/example-run"
rm -rf "$run"
mkdir -p "$run"
cp -R "$root/examples/demo/." "$run/"
rm -f "$run/work/"*.rdr "$run/work/"*.lex
cd "$run/work"
"$shared_build/vhdlscan" ids.txt consts.txt
echo
echo "Outputs in $run/work:"
ls -l "$run/work"
