#!/usr/bin/env bash
# Checks the installation and the Debian package end to end:
#   1. builds (in build/, as scripts/test.sh does, so that after the tests nothing is compiled
#      again), and checks that the newest CHANGELOG entry is the project's version;
#   2. installs the build into a scratch prefix and looks for every installed file, renders the
#      manual page, follows every link of the installed Markdown documents and checks that they
#      name nothing of the source tree that is not installed;
#   3. builds the package with cpack, checks its name, version and contents, runs lintian on it
#      (no errors, no warnings) and hardening-check on the packaged program (control-flow
#      protection included, unless the C library's start files lack it: then every object of the
#      program's own must carry it);
#   4. installs it with dpkg, scans copies of the installed example designs with the installed program (the
#      outputs must equal those of the program in the build tree for the designs of the source
#      tree), reads "man vhdlscan", checks the installed changelog and documents, and, where the
#      program has the option, "vhdlscan --version";
#   5. removes the package again and checks that nothing of it is left.
# Installs the tools it needs (file, dpkg-dev, lintian, man-db, devscripts) with scripts/deps.sh.
# Needs root, for apt-get and dpkg.  Refuses to run when vhdlscan is installed already, so that it
# never replaces or removes an installation of someone else's.
# Usage: scripts/package-check.sh [BUILD_DIR]     (default: build/ in the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shared-build.sh"
build=$(realpath -m "${1:-$shared_build}")

fail() {
  echo "package-check: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (apt-get, dpkg -i and dpkg -r)"
"$root/scripts/deps.sh" file dpkg-dev lintian man-db devscripts

if dpkg-query -W -f='${Status}' vhdlscan 2>/dev/null | grep -q 'install ok installed'; then
  fail "the package vhdlscan is installed already; remove it first (dpkg -r vhdlscan)"
fi
if command -v vhdlscan >/dev/null 2>&1; then
  fail "a vhdlscan is on the PATH already ($(command -v vhdlscan)); remove it first"
fi

scratch=$(mktemp -d)
installed=no
# The build tree is shared, and its install_manifest.txt, which cmake --install and cpack both
# rewrite, may be what someone keeps to remove an installation of theirs (see the README): it is
# put back as it was.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/kept_manifest.txt"; fi
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r vhdlscan >/dev/null || true; fi
  if [ -f "$scratch/kept_manifest.txt" ]; then cp -p "$scratch/kept_manifest.txt" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Every file of the installation, relative to its prefix.
docdir=share/doc/vhdlscan
designs=(demo formats-guide)  # under examples/
markdown=(README.md formats.md decisions.md examples/README.md)  # under the doc directory
files=(bin/vhdlscan share/man/man1/vhdlscan.1.gz $docdir/copyright $docdir/changelog.gz)
for f in "${markdown[@]}"; do files+=("$docdir/$f"); done
for design in "${designs[@]}"; do
  files+=("$docdir/examples/$design/work/design.dgn")
  for f in "$root/examples/$design"/*.vhd; do files+=("$docdir/examples/$design/$(basename "$f")"); done
done

# links_resolve TREE FILE: every relative link of the Markdown FILE names a file or directory
# that exists inside TREE.
links_resolve() {
  local tree file=$2 dir target path status=0
  tree=$(realpath -m "$1")
  dir=$(dirname "$file")
  while IFS= read -r target; do
    target=${target%%#*}
    case $target in '' | *:*) continue ;; esac  # an anchor, or an address
    path=$(realpath -m "$dir/$target")
    if [[ "$path" != "$tree"/* ]] || [ ! -e "$path" ]; then
      echo "package-check: $file links to $target, which is not installed" >&2
      status=1
    fi
  done < <(grep -o '\]([^)]*)' "$file" | sed 's/^](\(.*\))$/\1/')
  return $status
}

# installed_docs_hold_up TREE DOCDIR: every Markdown document in DOCDIR has links that resolve in
# TREE, and none names a script or the docs/ folder, which are not installed, renders the manual
# page's source (man -l), or keeps a marker of the source tree's copy.
installed_docs_hold_up() {
  local tree=$1 dir=$2 f status=0
  for f in "${markdown[@]}"; do
    links_resolve "$tree" "$dir/$f" || status=1
    if grep -nE 'scripts/|docs/|man -l|<!-- (source tree only|installed only|end of source tree only)' \
      "$dir/$f" >&2; then
      echo "package-check: the installed $f names what is not installed (above)" >&2
      status=1
    fi
  done
  return $status
}

# scan DIR PROGRAM: scans the design DIR (sources in DIR, the design list in DIR/work) with PROGRAM,
# which must succeed with the closing message and nothing on the error stream
# but advisory lines (the guide's design shows an unknown symbol).
scan() {
  local dir=$1 program=$2
  rm -f "$dir"/work/*.{rdr,lex} "$dir"/work/{ids,consts}.txt
  (cd "$dir/work" && "$program" ids.txt consts.txt >../stdout 2>../stderr) || fail "$program failed on $dir"
  [ "$(cat "$dir/stdout")" = "Lexical scanner passed input files." ] || fail "unexpected console output for $dir"
  if grep -qvE '^vhdlscan: (warning|note): ' "$dir/stderr"; then
    fail "$program wrote more than advisory lines to the error stream for $dir"
  fi
  rm -f "$dir/stdout" "$dir/stderr"
}

echo "== build ($build)"
cmake -S "$root" -B "$build" "${shared_flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
changelog_version=$(dpkg-parsechangelog -l "$root/CHANGELOG" -S Version)
[ "$changelog_version" = "$version" ] \
  || fail "the newest CHANGELOG entry is $changelog_version, the project version $version"
echo "version $version"

echo "== cmake --install into a scratch prefix"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "${files[@]}"; do
  [ -f "$prefix/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$prefix/bin/vhdlscan" ] || fail "the installed bin/vhdlscan is not executable"
man -l "$prefix/share/man/man1/vhdlscan.1.gz" 2>&1 | grep -q 'lexical scanner of VHDL designs' \
  || fail "the installed manual page does not render"
installed_docs_hold_up "$prefix" "$prefix/$docdir" || fail "the installed documents don't hold up in $prefix"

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
for f in "${files[@]}"; do
  grep -q " \./usr/$f\$" <<<"$contents" || fail "$deb lacks /usr/$f"
done
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

echo "== lintian"
lintian -EvIL +pedantic --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) \
  || fail "lintian finds errors or warnings in $deb"

echo "== hardening-check"
dpkg-deb -x "$deb" "$scratch/deb"
# A program shows control-flow protection (the IBT and SHSTK marks of -fcf-protection) only when
# every object linked into it has the marks.  Where the C library's start files lack them, as
# Debian 12's do, no program linked with them can have them: then that one check is left out, and
# every object compiled for the program must have the marks instead.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
marked() { readelf -n "$1" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; }
unmarked=()
if [ "$arch" = amd64 ]; then
  for f in Scrt1.o crti.o crtn.o; do marked "$("$cxx" -print-file-name="$f")" || unmarked+=("$f"); done
fi
if [ "$arch" = amd64 ] && [ ${#unmarked[@]} -eq 0 ]; then
  hardening-check "$scratch/deb/usr/bin/vhdlscan" || fail "hardening-check fails on /usr/bin/vhdlscan"
else
  hardening-check --nocfprotection "$scratch/deb/usr/bin/vhdlscan" || fail "hardening-check fails on /usr/bin/vhdlscan"
  if [ "$arch" = amd64 ]; then
    echo "(control-flow protection not checked in the program: the C library's ${unmarked[*]} lack the marks)"
    mapfile -t objects < <(find "$build/CMakeFiles/vhdlscan_core.dir" "$build/CMakeFiles/vhdlscan.dir" -name '*.o')
    [ ${#objects[@]} -gt 0 ] || fail "no object files of the program in $build"
    for o in "${objects[@]}"; do marked "$o" || fail "$o has no IBT and SHSTK marks: built without -fcf-protection"; done
    echo "all ${#objects[@]} objects of the program have the IBT and SHSTK marks"
  fi
fi
file -b "$scratch/deb/usr/bin/vhdlscan" | grep -q ', stripped' || fail "the packaged program is not stripped"

echo "== dpkg -i"
installed=yes
dpkg -i "$deb" >/dev/null
[ "$(command -v vhdlscan)" = /usr/bin/vhdlscan ] || fail "dpkg -i did not put vhdlscan on the PATH"

echo "== the installed documents"
doc=/usr/$docdir
[ "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] \
  || fail "the installed changelog's newest entry is not $version"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "$doc/copyright is not in the machine-readable format"
installed_docs_hold_up /usr "$doc" || fail "the installed documents don't hold up in /usr"

echo "== scan copies of the installed example designs with the installed program"
# As the installed README says: the documentation folder is not writable, so scan a copy.
scanned=()
for design in "${designs[@]}"; do
  cp -R "$doc/examples/$design" "$scratch/installed-$design"
  scan "$scratch/installed-$design" vhdlscan
  cp -R "$root/examples/$design" "$scratch/built-$design"
  scan "$scratch/built-$design" "$build/vhdlscan"
  diff -r "$scratch/built-$design" "$scratch/installed-$design" >/dev/null \
    || fail "installed and built programs disagree on $design"
  mapfile -t units < <(tr -d '\r' <"$doc/examples/$design/work/design.dgn" | sed 's/.\{4\}$//')
  for u in "${units[@]}"; do
    if [ ! -s "$scratch/installed-$design/work/$u.rdr" ] || [ ! -s "$scratch/installed-$design/work/$u.lex" ]; then
      fail "no outputs for $u of $design"
    fi
    scanned+=("$u")
  done
done
echo "units scanned: ${scanned[*]}"

echo "== man vhdlscan"
[ "$(man -w vhdlscan)" = /usr/share/man/man1/vhdlscan.1.gz ] || fail "man finds no vhdlscan page in /usr/share/man"
page=$(MANPAGER=cat MANWIDTH=80 man vhdlscan 2>/dev/null)
grep -q 'EXIT STATUS' <<<"$page" || fail "man vhdlscan shows no page"
tail -n 1 <<<"$page" | grep -q "vhdlscan $version" || fail "the manual page's footer does not name vhdlscan $version"

echo "== vhdlscan --version"
if (cd "$scratch" && vhdlscan --version >/dev/null 2>&1); then
  shown=$(cd "$scratch" && vhdlscan --version)
  [ "$shown" = "vhdlscan $version" ] || fail "vhdlscan --version prints \"$shown\", not \"vhdlscan $version\""
  echo "$shown"
else
  echo "this vhdlscan has no --version; not checked"
fi

echo "== dpkg -r"
dpkg -r vhdlscan >/dev/null
installed=no
for f in "${files[@]}"; do
  [ ! -e "/usr/$f" ] || fail "dpkg -r left /usr/$f"
done
[ ! -e "$doc" ] || fail "dpkg -r left $doc"
dpkg-query -W -f='${Status}' vhdlscan 2>/dev/null | grep -q 'install ok installed' && fail "vhdlscan still installed"

echo "package-check: all good"
