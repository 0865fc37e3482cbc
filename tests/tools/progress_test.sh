#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# tools/progress.py runs a step with its output in a log and says how far it
# is. Cases, each with steps made up here:
#   a step that prints [1/3]..[3/3] and ends with status 0, 1, 3, or is
#   killed by SIGKILL (137): that status is passed on; the steps are shown,
#   off a terminal a line each tenth of a second; the last line names
#   the step and its time, and, on a failure, the log's path after the tail
#   of the log, which holds what this step wrote and nothing from before;
#   a long log with a FAILED: line far above its end: that line is shown too;
#   [n/N] lines followed by 60 others: the newest line is the state;
#   on a terminal (script(1)'s): the line is rewritten in place;
#   a step that ignores SIGTERM, SIGINT and SIGHUP, with a child that does
#   too, sent SIGINT (Ctrl-C) or SIGTERM: both are ended and the tool ends
#   by the same signal (130, 143);
#   a step that leaves a process running with the log open: the tool ends
#   with the step;
#   a command that does not exist: 127.
# Usage: progress_test.sh PROGRESS_PY
# Exit status 0 when every case holds, 1 when one fails.
set -euo pipefail
progress=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
leftovers=()
cleanup() {
  [ ${#leftovers[@]} -eq 0 ] || kill -KILL "${leftovers[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failures=0
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qF -- "$2" "$1"; }

# Waits at most 20 s for the process $1 to end, and sets `status` to its
# exit status; a tool that does not end fails the case and is killed.
wait_for() {
  local i
  for i in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    bad "$2: the tool has not ended 20 s on"
    kill -KILL "$1" 2>/dev/null || true
  fi
  status=0
  wait "$1" || status=$?
}

# Whether process $1 is still running (a zombie that awaits its reaper is
# not).
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "$state" != Z ]
}

cat >steps.sh <<'EOF'
#!/bin/bash
for i in 1 2 3; do
  echo "[$i/3] Building object$i.o"
  echo "object$i.cpp: warning: unused variable" >&2
  sleep 0.6
done
echo "error: the step's last word" >&2
case $1 in
  kill) kill -KILL $$ ;;
  *) exit "$1" ;;
esac
EOF
chmod +x steps.sh

# The exit statuses: the step's argument, and the status passed on.
while read -r arg expected; do
  log=$work/logs/steps-$arg.log
  mkdir -p logs
  echo "an earlier step's line" >"$log"
  status=0
  "$progress" --interval 0.1 --log "$log" "steps $arg" ./steps.sh "$arg" 2>out-$arg || status=$?
  [ "$status" = "$expected" ] || bad "steps $arg: status $status, not $expected"
  for i in 1 2 3; do
    grep -q "^steps $arg [0-9]:[0-9][0-9] \[$i/3\] Building object$i.o\$" out-$arg ||
      bad "steps $arg: no [$i/3] state line"
  done
  grep -q "^steps $arg [0-9:]* object" out-$arg && bad "steps $arg: a warning shown as the state"
  for line in "[1/3] Building object1.o" "object2.cpp: warning: unused variable" \
              "error: the step's last word"; do
    has "$log" "$line" || bad "steps $arg: '$line' not in the log"
  done
  has "$log" "an earlier step's line" || bad "steps $arg: the log's earlier content is lost"
  last=$(tail -n 1 out-$arg)
  if [ "$expected" = 0 ]; then
    [[ $last =~ ^"steps $arg: done in "[0-9.]+" s"$ ]] || bad "steps $arg: last line '$last'"
    has out-$arg "error: the step's last word" && bad "steps $arg: the log's tail shown after success"
  else
    how="status $expected"
    [ "$arg" = kill ] && how="signal 9 (status 137)"
    [[ $last =~ ^"steps $arg: failed with $how after "[0-9.]+" s (log: $log)"$ ]] ||
      bad "steps $arg: last line '$last'"
    grep -q "^error: the step's last word\$" out-$arg || bad "steps $arg: no tail of the log"
    has out-$arg "an earlier step's line" && bad "steps $arg: an earlier step's line in the tail"
  fi
done <<'EOF'
0 0
1 1
3 3
kill 137
EOF

# A compiler's error far above the end of the log.
cat >far.sh <<'EOF'
#!/bin/bash
echo "[1/9] Building first.o"
echo "FAILED: second.o"
echo "second.cpp:1:1: error: expected unqualified-id"
for i in $(seq 100); do echo "[$((i + 2))/200] Building other$i.o"; done
echo "ninja: build stopped: subcommand failed."
exit 1
EOF
chmod +x far.sh
status=0
"$progress" --tail 10 --log far.log far ./far.sh 2>out-far || status=$?
[ "$status" = 1 ] || bad "far: status $status, not 1"
for line in "FAILED: second.o" "second.cpp:1:1: error: expected unqualified-id" \
            "ninja: build stopped: subcommand failed." "[102/200] Building other100.o"; do
  has out-far "$line" || bad "far: '$line' not shown"
done
has out-far "[22/200] Building other20.o" && bad "far: the whole log shown, not its tail"

# A build's [n/N] lines followed by many others (its install): the state is
# the newest line, not the build's last step.
cat >install.sh <<'EOF'
#!/bin/bash
echo "[9/9] Linking quorvel"
for i in $(seq 60); do echo "-- Installing: file$i"; done
sleep 0.6
EOF
chmod +x install.sh
"$progress" --interval 0.1 --log install.log install ./install.sh 2>out-install
grep -q "^install [0-9:]* -- Installing: file60\$" out-install || bad "install: the state is not the newest line"
grep -q "^install [0-9:]* \[9/9\]" out-install && bad "install: the build's old step shown as the state"

# On a terminal the state line is rewritten in place, and the step's end
# clears it for the last line.
if command -v script >/dev/null; then
  script -qec "'$progress' --log tty.log ttystep ./steps.sh 0" /dev/null >out-tty </dev/null || true
  grep -qP '\r\e\[Kttystep 0:0\d \[2/3\] Building object2\.o' out-tty ||
    bad "tty: no state line rewritten in place"
  has out-tty $'\r\e[Kttystep: done in ' || bad "tty: the last line is not written over the state"
  grep -q $'^ttystep [0-9:]* \\[' out-tty && bad "tty: a state line of its own, as off a terminal"
else
  bad "tty: script(1) (bsdutils) is missing"
fi

# A step that ignores SIGTERM, SIGINT and SIGHUP, and so does its child.
cat >stubborn.sh <<'EOF'
#!/bin/bash
trap '' TERM INT HUP
sleep 300 &
echo "$$ $!" >"$1.new" && mv "$1.new" "$1"
echo "[1/2] Waiting for nothing"
wait
EOF
chmod +x stubborn.sh
while read -r sig expected; do
  rm -f "pids-$sig"
  "$progress" --grace 1 --log "stubborn-$sig.log" "stubborn $sig" ./stubborn.sh "pids-$sig" \
    2>"out-stubborn-$sig" &
  tool=$!
  for i in $(seq 100); do [ -e "pids-$sig" ] && break; sleep 0.1; done
  [ -e "pids-$sig" ] || bad "stubborn $sig: the step has not started"
  read -r -a pids <"pids-$sig" || pids=()
  leftovers+=("${pids[@]}")
  kill "-$sig" "$tool"
  wait_for "$tool" "stubborn $sig"
  [ "$status" = "$expected" ] || bad "stubborn $sig: status $status, not $expected"
  for pid in "${pids[@]}"; do
    running "$pid" && bad "stubborn $sig: process $pid of the step still runs"
  done
  has "out-stubborn-$sig" "stubborn $sig: interrupted after" || bad "stubborn $sig: no last line"
done <<'EOF'
INT 130
TERM 143
EOF

# A step that leaves a process behind, holding the log open.
cat >leaves.sh <<'EOF'
#!/bin/bash
sleep 300 &
echo $! >leftover
echo "[1/1] Started a server"
EOF
chmod +x leaves.sh
"$progress" --log leaves.log leaves ./leaves.sh 2>out-leaves &
wait_for $! leaves
[ -e leftover ] && leftovers+=("$(cat leftover)")
[ "$status" = 0 ] || bad "leaves: status $status, not 0"
has out-leaves "leaves: done in" || bad "leaves: no last line"

status=0
"$progress" --log missing.log missing ./no-such-command 2>out-missing || status=$?
[ "$status" = 127 ] || bad "missing command: status $status, not 127"
has out-missing "missing: cannot run ./no-such-command" || bad "missing command: no message"

if [ "$failures" -gt 0 ]; then
  for f in out-*; do echo "--- $f"; cat -v "$f"; done
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case holds"
