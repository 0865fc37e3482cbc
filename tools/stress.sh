#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs a build's tests many times over on 2 loaded cores, as a small CI
# machine that a build keeps busy runs them, to find the test that fails
# one run in twenty.
#
#   tools/stress.sh BUILD RUNS [CTEST OPTION...]
#   tools/stress.sh build/web-ci 20 -L web -E 'reproducible|notices|bom|zip|source_archive'
#
# The runs go side by side, each on a pair of cores of its own (taskset)
# beside two busy loops on the same pair, as many pairs at once as the
# cores it may use give (all, or those `taskset -c LIST tools/stress.sh`
# leaves it); each run keeps its scratch folders under a root of its own
# (QUORVEL_SCRATCH_ROOT) and its output in <root>/ctest.log. At the end it
# prints each run's verdict and time. Exit status: 0 when every run passed,
# 1 otherwise; 2 on a wrong call. The tests' own time limits hold, so no
# run can hang.
set -euo pipefail
if [ $# -lt 2 ] || ! [ -d "${1}" ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  sed -n '8,9p' "$0" | sed 's/^# *//' >&2
  exit 2
fi
build=$(realpath "$1") runs=$2
shift 2
read -r -a cores < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
pairs=$(( ${#cores[@]} / 2 ))
[ "$pairs" -ge 1 ] || { echo "stress.sh: it needs 2 cores at least" >&2; exit 2; }
root=$(mktemp -d /tmp/quorvel-stress.XXXXXX)
# Readable by the web servers' workers, which run as their own users.
chmod 755 "$root"
echo "stress.sh: $runs runs of ctest $* in $build, $pairs at once, each on 2 loaded cores; logs in $root"

one_run() {  # one_run NUMBER PAIR
  local number=$1 pair="${cores[$(( 2 * $2 ))]},${cores[$(( 2 * $2 + 1 ))]}" dir="$root/run-$1" start status
  mkdir -p "$dir"
  taskset -c "$pair" sh -c 'yes >/dev/null & yes >/dev/null & wait' &
  local load=$!
  start=$(date +%s)
  status=0
  QUORVEL_SCRATCH_ROOT="$dir" taskset -c "$pair" \
    ctest --test-dir "$build" --output-on-failure "$@" >"$dir/ctest.log" 2>&1 || status=$?
  pkill -P "$load" yes 2>/dev/null || true
  wait "$load" 2>/dev/null || true
  echo "run $number on cores $pair: $([ "$status" = 0 ] && echo passed || echo "FAILED ($status)"), $(( $(date +%s) - start )) s" \
    | tee "$dir/verdict"
}

number=0
while [ "$number" -lt "$runs" ]; do
  batch=()
  for (( pair = 0; pair < pairs && number < runs; pair++ )); do
    number=$(( number + 1 ))
    one_run "$number" "$pair" "$@" &
    batch+=($!)
  done
  wait "${batch[@]}"
done
failed=$(grep -L passed "$root"/run-*/verdict | wc -l)
echo "stress.sh: $(( runs - failed )) of $runs runs passed; logs in $root"
for log in $(grep -L passed "$root"/run-*/verdict); do
  grep -h 'Failed\|Timeout' "$(dirname "$log")/ctest.log" | sed 's/^/  /' || true
done
[ "$failed" = 0 ]
