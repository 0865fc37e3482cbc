# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sourced by the tests that need a real display server. Each function starts
# one server for this test alone and returns 1 when it cannot start;
# stop_servers (run on exit) ends every process started here.
#   start_xvfb    sets DISPLAY to a free display of a new Xvfb
#   start_weston  sets WAYLAND_DISPLAY to a new headless weston
# Both leave XDG_RUNTIME_DIR at a private directory that stop_servers removes.
# A server gets $ready seconds to come up: under a second on an idle machine,
# several on 2 cores that a build keeps busy. When it does not, its log is
# printed; when it ends instead, the function returns 1 (it cannot start).

ready=60

started_pids=()
scratch_dir=$(mktemp -d)
chmod 0700 "$scratch_dir"
export XDG_RUNTIME_DIR=$scratch_dir

stop_servers() {
  local pid
  for pid in "${started_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch_dir"
}
trap stop_servers EXIT

# running PID: whether the process runs (a zombie, ended but not yet waited
# for, does not).
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# display_sockets: who listens on $DISPLAY's sockets, for reports. X's
# abstract socket is one name for the whole machine (its network namespace),
# its file socket one per /tmp.
display_sockets() {
  local name=/tmp/.X11-unix/X${DISPLAY#:} inode path fd pid
  awk -v n="$name" '{ p = $8; sub(/^@/, "", p) } p == n { print $7, $8 }' /proc/net/unix |
    while read -r inode path; do
      find /proc/[0-9]*/fd -lname "socket:\[$inode\]" 2>/dev/null | while read -r fd; do
        pid=${fd#/proc/}
        pid=${pid%%/*}
        echo "$path: $(cat "/proc/$pid/comm" 2>/dev/null) (pid $pid, root $(readlink "/proc/$pid/root"))"
      done
    done
}

start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  local number_file=$scratch_dir/display
  # Xvfb writes its display number, then a newline, once it takes connections.
  # -noreset: by default an X server resets when its last client leaves, and
  # drops every connection still being set up; on a busy machine the program
  # is slow to set up while a short client (xdotool polling) comes and goes.
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$number_file" 2>"$scratch_dir/xvfb.log" &
  local pid=$!
  started_pids+=("$pid")
  numbered() { [ -s "$number_file" ] && [ -z "$(tail -c 1 "$number_file")" ]; }
  up() { numbered || ! running "$pid"; }
  if ! wait_for "$ready" up; then
    echo "FAIL: Xvfb gave no display number within $ready s; its log:"
    cat "$scratch_dir/xvfb.log"
    exit 1
  fi
  numbered || { cat "$scratch_dir/xvfb.log" >&2; return 1; }
  export DISPLAY=:$(tr -dc 0-9 <"$number_file")
  unset WAYLAND_DISPLAY
}

start_weston() {
  command -v weston >/dev/null || return 1
  local socket=wayland-quorvel-$$
  weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >"$scratch_dir/weston.log" 2>&1 &
  local pid=$!
  started_pids+=("$pid")
  up() { [ -S "$XDG_RUNTIME_DIR/$socket" ] || ! running "$pid"; }
  if ! wait_for "$ready" up; then
    echo "FAIL: weston made no socket within $ready s; its log:"
    tail -n 40 "$scratch_dir/weston.log"
    exit 1
  fi
  [ -S "$XDG_RUNTIME_DIR/$socket" ] || { tail -n 20 "$scratch_dir/weston.log" >&2; return 1; }
  export WAYLAND_DISPLAY=$socket
  unset DISPLAY
}
