#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: ./fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
tools/setup.sh clang libclang-rt-dev
cmake --preset fuzz
cmake --build --preset fuzz
for target in read_number actions; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz_$target: $seconds s"
  build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "$corpus" "fuzz/corpus/$target" 2>&1 | grep -E '^(#|INFO: seed|stat::number_of_executed_units|==|SUMMARY)|ERROR|crash' | tail -n 6
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$target found a failure"; exit 1; }
done
echo "fuzzing: no failure"
