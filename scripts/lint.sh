#!/usr/bin/env bash
# Checks the project's own C++ files: clang-format style everywhere, and
# clang-tidy on the program's modules.  The generated scanner is not ours and
# is not checked.  clang-tidy takes the compile commands of build/, the tree that
# scripts/test.sh builds too (scripts/shared-build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shared-build.sh"
"$root/scripts/deps.sh" clang-format clang-tidy
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files follow the style"

build="$shared_build"
cmake -S "$root" -B "$build" "${shared_flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vhdlscan >/dev/null  # generates the scanner the modules include
mapfile -t modules < <(git ls-files 'platform/*.cpp' 'convert/*.cpp' 'clean/*.cpp' 'pipeline/*.cpp' 'registry/*.cpp' \
                                      'scanner/*.cpp' 'passes/*.cpp' 'errors/*.cpp' 'driver/*.cpp')
clang-tidy -p "$build" --quiet "${modules[@]}"
echo "clang-tidy: ${#modules[@]} files pass"
