#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs a build's tests many times over on 2 loaded cores, as a small CI
# machine that a build keeps busy runs them, to find the test that fails
# one run in twenty.
#
#   tools/stress.sh [--slow-webkit-cache MS] BUILD RUNS [CTEST OPTION...]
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
#
# --slow-webkit-cache MS: each time the runs' processes open the body of an
# entry of WebKitGTK's HTTP disk cache (WebKitCache/.../Records/...-blob,
# every body over 4 KB) to read it, the open waits MS milliseconds first,
# as on a machine whose disk is busy or whose memory is short. WebKit gives
# up on its reads of that cache when they take over 1.5 s, and fetches
# from the network instead: 2000 brings at will what a loaded machine brings
# at times. It is a library of the run's own in LD_PRELOAD, built here with
# gcc; nothing else waits (the records' headers neither, which WebKit also
# reads one by one when it walks its cache).
set -euo pipefail
usage() { sed -n '9,10p' "$0" | sed 's/^# *//' >&2; exit 2; }
slow_cache=
if [ "${1:-}" = --slow-webkit-cache ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
  slow_cache=$2
  shift 2
fi
if [ $# -lt 2 ] || ! [ -d "${1}" ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  usage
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
if [ -n "$slow_cache" ]; then
  cat >"$root/slow-cache.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

/* Waits QUORVEL_SLOW_CACHE_MS ms when PATH, opened for reading, is the
   body of an entry of WebKit's disk cache. */
static void wait_if_a_body(const char *path, int flags)
{
    const char *ms = getenv("QUORVEL_SLOW_CACHE_MS");
    size_t length = path ? strlen(path) : 0;
    if (!ms || !path || (flags & O_ACCMODE) != O_RDONLY || !strstr(path, "/WebKitCache/") ||
        !strstr(path, "/Records/") || length < 5 || strcmp(path + length - 5, "-blob"))
        return;
    long delay = atol(ms);
    struct timespec pause = { delay / 1000, (delay % 1000) * 1000000L };
    nanosleep(&pause, NULL);
}

static mode_t mode_of(int flags, va_list rest)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
}

#define PASS_ON(name, ...) \
    static int (*real)(); \
    if (!real) \
        real = (int (*)())dlsym(RTLD_NEXT, name); \
    va_list rest; \
    va_start(rest, flags); \
    mode_t mode = mode_of(flags, rest); \
    va_end(rest); \
    wait_if_a_body(path, flags); \
    return real(__VA_ARGS__, flags, mode);

int open(const char *path, int flags, ...) { PASS_ON("open", path) }
int open64(const char *path, int flags, ...) { PASS_ON("open64", path) }
int openat(int dir, const char *path, int flags, ...) { PASS_ON("openat", dir, path) }
int openat64(int dir, const char *path, int flags, ...) { PASS_ON("openat64", dir, path) }
EOF
  gcc -shared -fPIC -O2 -Wall -Werror -o "$root/slow-cache.so" "$root/slow-cache.c" -ldl
  export LD_PRELOAD="$root/slow-cache.so${LD_PRELOAD:+:$LD_PRELOAD}" QUORVEL_SLOW_CACHE_MS=$slow_cache
  echo "stress.sh: each read of a body in WebKitGTK's disk cache waits $slow_cache ms"
fi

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
# grep -L ends with status 1 when it names a file: the runs that failed.
mapfile -t failed < <(grep -L passed "$root"/run-*/verdict || true)
echo "stress.sh: $(( runs - ${#failed[@]} )) of $runs runs passed; logs in $root"
for verdict in "${failed[@]}"; do
  # ctest's line for each test that failed, and pytest's for each case.
  grep -h 'Failed\|Timeout\|^FAILED ' "$(dirname "$verdict")/ctest.log" | sed 's/^/  /' || true
done
[ "${#failed[@]}" = 0 ]
