#!/usr/bin/env bash
# Peak memory against the thread count, on designs of many distinct lexemes:
# the ROM design of 1,000,000 distinct literals in one unit and the same
# count in 8 units of 125,000 (so that 8 threads each meet 125,000 new
# lexemes), at --jobs 1, 2, 4 and 8; with --base REV, the program of an
# earlier revision beside it.  Prints the peak resident set sizes, what each
# thread adds to the --jobs 1 figure, and the bytes per distinct lexeme.
#
#   bench/memory.sh [--base REV] [--tmpdir DIR] [--build-jobs N]
#
# The builds go to build-memory/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

base=
build_jobs=$(build_jobs)
read_options "--base=base --tmpdir=tmpbase --build-jobs=build_jobs" "$@"

build_folder build-memory
say "building in $out"
release_build "$log" "$out/now" "$root" "vhdlscan gendesign measure" -DVHDLSCAN_BENCH=ON
programs=(now)
if [ -n "$base" ]; then
  build_base "$base" "$log" vhdlscan
  programs+=(base)
fi
B=$out/now/bench

temp_dir memory
say "generating the designs in $tmp"
"$B/gendesign" rom "$tmp/one" 1000000 >/dev/null
"$B/gendesign" rom "$tmp/small" 250000 >/dev/null
mkdir -p "$tmp/eight/work"
: >"$tmp/eight/work/design.dgn"
for i in 1 2 3 4 5 6 7 8; do
  "$B/gendesign" rom "$tmp/part" 125000 --seed="$i" >/dev/null
  sed "s/rom_t/rom${i}_t/g; s/rom_pkg/rom${i}_pkg/g" "$tmp/part/rom.vhd" >"$tmp/eight/rom$i.vhd"
  printf 'rom%d.vhd\n' "$i" >>"$tmp/eight/work/design.dgn"
  rm -rf "$tmp/part"
done

# peak PROGRAM DESIGN JOBS: the peak resident set size of one fresh run, in KiB.
peak() {
  (cd "$tmp/$2/work" && rm -f ./*.rdr ./*.lex ids.txt consts.txt)
  "$B/measure" -n 1 -w 0 -C "$tmp/$2/work" -- "$out/$1/vhdlscan" --jobs "$3" ids.txt consts.txt |
    sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p'
}
revision=$(revision_of "$root")
echo "Peak resident set size, sources at $revision${base:+, base $base}; one fresh run each."
echo
echo "| program | design | --jobs 1 MB | 2 | 4 | 8 | MB a thread added at 8 |"
echo "|---|---|---|---|---|---|---|"
for p in "${programs[@]}"; do
  for d in one eight; do
    row="| $p | $d |"
    one=
    for j in 1 2 4 8; do
      k=$(peak "$p" "$d" "$j")
      [ -n "$one" ] || one=$k
      row+=" $(calc "$k / 1024" 1) |"
      last=$k
    done
    # Eight scanning threads beside the numbering thread, against one thread.
    echo "$row $(calc "($last - $one) / 1024 / 8" 1) |"
  done
done
small=$(peak now small 1)
large=$(peak now one 1)
echo
echo "Bytes per distinct lexeme at --jobs 1 (1,000,000 against 250,000 literals): $(calc "($large - $small) * 1024 / 750000" 0)"
