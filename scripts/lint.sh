#!/usr/bin/env bash
# Checks the project's own C++ files: clang-format style everywhere, and
# clang-tidy on the program's modules.  The generated scanner is not ours and
# is not checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" clang-format clang-tidy
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files follow the style"

build="$root/build-lint"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVHDLSCAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vhdlscan >/dev/null  # generates the scanner the modules include
mapfile -t modules < <(git ls-files 'platform/*.cpp' 'convert/*.cpp' 'clean/*.cpp' 'pipeline/*.cpp' 'registry/*.cpp' \
                                      'scanner/*.cpp' 'passes/*.cpp' 'errors/*.cpp' 'driver/*.cpp')
clang-tidy -p "$build" --quiet "${modules[@]}"
echo "clang-tidy: ${#modules[@]} files pass"
