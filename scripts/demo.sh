#!/usr/bin/env bash
# Sets everything up, builds vhdlscan and scans the bundled example design.
# The outputs land in build/example-run/work/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target vhdlscan

run="$root/build/example-run"
rm -rf "$run"
mkdir -p "$run"
cp -R "$root/examples/." "$run/"
rm -f "$run/work/"*.rdr "$run/work/"*.lex
cd "$run/work"
"$root/build/vhdlscan" ids.txt consts.txt
echo
echo "Outputs in $run/work:"
ls -l "$run/work"
