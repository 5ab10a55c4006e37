#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in build-fuzz
# and runs them.
#   scripts/fuzz.sh run SECONDS   fuzz every target for SECONDS (all at once,
#                                 one process each), growing build-fuzz/corpus
#   scripts/fuzz.sh replay        replay the seed corpora and the regression
#                                 inputs, then fuzz every target briefly
#                                 (FUZZ_REPLAY_SECONDS, default 20): for CI
#   scripts/fuzz.sh build         only build
# Installs clang and its libFuzzer runtime when they are missing (as root).
# Faults are saved in build-fuzz/artifacts/TARGET/; logs in build-fuzz/logs/.
# The exit status is 0 only when no target found a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  run)
    seconds=${2:-}
    [[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 run SECONDS | replay | build" >&2; exit 2; }
    ;;
  replay) seconds=${FUZZ_REPLAY_SECONDS:-20} ;;
  build) ;;
  *) echo "usage: $0 run SECONDS | replay | build" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh" clang libclang-rt-14-dev

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVHDLSCAN_FUZZ=ON -DVHDLSCAN_SANITIZE=ON -DVHDLSCAN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets
[ "$mode" = build ] && exit 0

targets=(fuzz_scanner fuzz_run fuzz_konwert fuzz_records fuzz_filter fuzz_errmsg)
max_len() {  # lexemes longer than the scanner's 16384-byte buffer, lines longer than one read
  case "$1" in
    fuzz_scanner | fuzz_filter | fuzz_errmsg) echo 40000 ;;
    *) echo 8192 ;;
  esac
}
len_control() {  # whole runs are slow: let their inputs reach full length at once
  if [ "$1" = fuzz_run ]; then echo 0; else echo 100; fi
}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/logs"
failed=()

if [ "$mode" = replay ]; then
  for t in "${targets[@]}"; do
    inputs=("$root/fuzz/corpus/$t"/*)
    if [ -d "$root/fuzz/regressions/$t" ]; then
      inputs+=("$root/fuzz/regressions/$t"/*)
    fi
    mkdir -p "$build/artifacts/$t"
    # Every seed takes milliseconds; 5 s per input also catches inputs that
    # once took time quadratic in their length.
    if "$build/fuzz/$t" -max_len=1000000 -timeout=5 -artifact_prefix="$build/artifacts/$t/" "${inputs[@]}" \
      >"$build/logs/$t.replay.log" 2>&1; then
      echo "$t: replayed ${#inputs[@]} inputs"
    else
      echo "$t: FAULT while replaying; see $build/logs/$t.replay.log" >&2
      failed+=("$t")
    fi
  done
fi

# Every target at once, each for $seconds; the pids are kept so that an
# interrupt ends exactly these processes.
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap 'stop; exit 130' INT TERM
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus" "$build/artifacts/$t"
  cp -n "$root/fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  "$build/fuzz/$t" "$corpus" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -len_control="$(len_control "$t")" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=0; else status=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "$t: ${runs:-?} executions, no fault"
  else
    echo "$t: FAULT (status $status) after ${runs:-?} executions; see $build/logs/$t.log" >&2
    failed+=("$t")
  fi
done
trap - INT TERM

if [ ${#failed[@]} -gt 0 ]; then
  echo "Faults in: ${failed[*]}; inputs in $build/artifacts/" >&2
  exit 1
fi
echo "No faults."
