#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Builds Release with the benchmarks and runs them: the core's speed, the
# start-up against a bare Qt window (time, memory and instructions), and
# memory over 10,000 clicks; then, when ./web.sh has built the web page, the
# page's weight and start (bench/web.sh).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh libbenchmark-dev valgrind
cmake --preset bench
cmake --build --preset bench
b=build/bench/bench
# Qt wants a private runtime folder; without one it warns on every start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
"$b/core_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2
"$b/startup_bench" "$b/quorvel_probe" "$b/floor_probe" 51
"$b/click_soak"

# Instructions to the first paint, counted by callgrind: unlike times, the
# same for the same binary whatever else the machine is doing.
instructions() {
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 |
    sed -nE 's/^==[0-9]+== Collected : ([0-9]+)$/\1/p'
}
form1=$(instructions "$b/quorvel_probe")
floor=$(instructions "$b/floor_probe")
echo "instructions to the first paint (callgrind, offscreen): Form1 $form1, floor $floor," \
  "ratio $(awk -v a="$form1" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"

web_site=build/$([ -n "${CI:-}" ] && echo web-ci || echo web)/site
if [ -f "$web_site/index.html" ]; then
  bench/web.sh
else
  echo "the web page's benchmarks: no $web_site (./web.sh builds it); left out"
fi
