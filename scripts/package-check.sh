#!/usr/bin/env bash
# Checks the installation and the Debian package end to end:
#   1. installs the build into a scratch prefix and looks for the program and its manual page;
#   2. builds the package with cpack and checks its name, version and contents;
#   3. installs it with dpkg, scans a copy of examples/ with the installed program (the outputs must
#      equal those of the program in the build tree), reads "man vhdlscan";
#   4. removes the package again and checks that nothing of it is left.
# Needs root, for dpkg.  Refuses to run when vhdlscan is installed already, so that it never
# replaces or removes an installation of someone else's.
# Usage: scripts/package-check.sh [BUILD_DIR]     (default: build-package in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-package}")

fail() {
  echo "package-check: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (dpkg -i and dpkg -r)"
"$root/scripts/deps.sh" dpkg-dev man-db

if dpkg-query -W -f='${Status}' vhdlscan 2>/dev/null | grep -q 'install ok installed'; then
  fail "the package vhdlscan is installed already; remove it first (dpkg -r vhdlscan)"
fi
if command -v vhdlscan >/dev/null 2>&1; then
  fail "a vhdlscan is on the PATH already ($(command -v vhdlscan)); remove it first"
fi

scratch=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r vhdlscan >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== build ($build)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/vhdlscan share/man/man1/vhdlscan.1 share/doc/vhdlscan/formats.md; do
  [ -f "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$scratch/prefix/bin/vhdlscan" ] || fail "the installed bin/vhdlscan is not executable"
man -l "$scratch/prefix/share/man/man1/vhdlscan.1" 2>&1 | grep -q 'lexical scanner of VHDL designs' \
  || fail "the installed manual page does not render"

echo "== cpack -G DEB"
rm -f "$build"/vhdlscan_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
arch=$(dpkg --print-architecture)
deb="$build/vhdlscan_${version}_${arch}.deb"
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Package)" = vhdlscan ] || fail "wrong package name in $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
[ "$(dpkg-deb -f "$deb" Section)" = devel ] || fail "the package section is not devel"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package does not depend on libc6"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vhdlscan ./usr/share/man/man1/vhdlscan.1 ./usr/share/doc/vhdlscan/formats.md; do
  grep -q " $f\$" <<<"$contents" || fail "$deb lacks $f"
done
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

echo "== dpkg -i"
installed=yes
dpkg -i "$deb" >/dev/null
[ "$(command -v vhdlscan)" = /usr/bin/vhdlscan ] || fail "dpkg -i did not put vhdlscan on the PATH"

echo "== scan examples/ with the installed program"
cp -R "$root/examples" "$scratch/installed"
cp -R "$root/examples" "$scratch/built"
rm -f "$scratch"/{installed,built}/work/*.{rdr,lex}
(cd "$scratch/installed/work" && vhdlscan ids.txt consts.txt >../stdout 2>../stderr) || fail "the installed vhdlscan failed"
[ "$(cat "$scratch/installed/stdout")" = "Lexical scanner passed input files." ] || fail "unexpected console output"
[ ! -s "$scratch/installed/stderr" ] || fail "the installed vhdlscan wrote to the error stream"
(cd "$scratch/built/work" && "$build/vhdlscan" ids.txt consts.txt >/dev/null)
diff -r "$scratch/built/work" "$scratch/installed/work" >/dev/null || fail "installed and built programs disagree"
mapfile -t units < <(tr -d '\r' <"$root/examples/work/design.dgn" | sed 's/.\{4\}$//')
for u in "${units[@]}"; do
  if [ ! -s "$scratch/installed/work/$u.rdr" ] || [ ! -s "$scratch/installed/work/$u.lex" ]; then
    fail "no outputs for $u"
  fi
done
echo "units scanned: ${units[*]}"

echo "== man vhdlscan"
[ "$(man -w vhdlscan)" = /usr/share/man/man1/vhdlscan.1 ] || fail "man finds no vhdlscan page in /usr/share/man"
MANPAGER=cat MANWIDTH=80 man vhdlscan 2>/dev/null | grep -q 'EXIT STATUS' || fail "man vhdlscan shows no page"

echo "== dpkg -r"
dpkg -r vhdlscan >/dev/null
installed=no
[ ! -e /usr/bin/vhdlscan ] || fail "dpkg -r left /usr/bin/vhdlscan"
[ ! -e /usr/share/man/man1/vhdlscan.1 ] || fail "dpkg -r left the manual page"
dpkg-query -W -f='${Status}' vhdlscan 2>/dev/null | grep -q 'install ok installed' && fail "vhdlscan still installed"

echo "package-check: all good"
