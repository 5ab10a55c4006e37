#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
#   scripts/test.sh             release build in build/ (shared with scripts/demo.sh), all tests
#   scripts/test.sh --sanitize  the same under AddressSanitizer + UBSan
#   scripts/test.sh --tsan      the same under ThreadSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/shared-build.sh"
"$root/scripts/deps.sh"
# The SARIF schema and its validator (Node.js and an npm package) for the
# tests of the diagnostics file; without them those tests fail in CI.
"$root/scripts/sarif-tools.sh" >/dev/null ||
  echo "the SARIF schema could not be installed: the SARIF tests are skipped, and fail in CI" >&2
# The fuzz inputs are replayed as tests when clang's FuzzedDataProvider.h is
# present; as root it is installed, otherwise the build says it is missing.
if [ "$(id -u)" -eq 0 ]; then
  "$root/scripts/deps.sh" libclang-rt-14-dev ||
    echo "libclang-rt-14-dev could not be installed: the fuzz inputs are not replayed" >&2
fi

build="$shared_build"
flags=("${shared_flags[@]}")
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build-sanitize"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVHDLSCAN_WERROR=ON -DVHDLSCAN_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--tsan" ]; then
  build="$root/build-tsan"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVHDLSCAN_WERROR=ON -DVHDLSCAN_TSAN=ON)
  # A report makes the program end with status 66, which every test sees.
  export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
fi
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
