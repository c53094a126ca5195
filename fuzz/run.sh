#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]: builds the libFuzzer targets with clang
# (AddressSanitizer and UBSan included) and runs each for SECONDS, starting
# from its seed corpus in fuzz/corpus/TARGET. New inputs found go to
# build/fuzz/corpus/TARGET, never into the repository's seeds; a crash
# leaves its input in build/fuzz/crashes/ and fails the run.
# Strict mode (set -euo pipefail) comes from common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
seconds=${1:-10}
shift || true
install_missing clang-14 libclang-rt-14-dev cmake ninja-build libsimdjson-dev
FUZZ=$BUILD/fuzz
fetch_simdjson_sources
echo "Building the fuzz targets with clang (ASan and UBSan; about a minute the first time on two cores)"
configure fuzz
build_preset fuzz >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets <"$FUZZ/fuzz/targets.txt"
mkdir -p "$FUZZ/crashes"
for target in "${targets[@]}"; do
  mkdir -p "$FUZZ/corpus/$target"
  log=$FUZZ/$target.log
  if ! "$FUZZ/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$FUZZ/crashes/$target-" \
       "$FUZZ/corpus/$target" "$ROOT/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target: FAILED (see $log)"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  echo "$target: ${runs:-?} executions in ${seconds}s, no failure"
done
