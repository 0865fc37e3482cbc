# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sourced by the tests that need a real display server. Each function starts
# one server for this test alone and returns 1 when it cannot start;
# stop_servers (run on exit) ends every process started here.
#   start_xvfb    sets DISPLAY to a free display of a new Xvfb
#   start_weston  sets WAYLAND_DISPLAY to a new headless weston
# Both leave XDG_RUNTIME_DIR at a private directory that stop_servers removes.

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

# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

start_xvfb() {
  command -v Xvfb >/dev/null || return 1
  local number_file=$scratch_dir/display
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$number_file" 2>"$scratch_dir/xvfb.log" &
  started_pids+=($!)
  wait_for 10 test -s "$number_file" || { cat "$scratch_dir/xvfb.log" >&2; return 1; }
  export DISPLAY=:$(tr -dc 0-9 <"$number_file")
  unset WAYLAND_DISPLAY
}

start_weston() {
  command -v weston >/dev/null || return 1
  local socket=wayland-quorvel-$$
  weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >"$scratch_dir/weston.log" 2>&1 &
  started_pids+=($!)
  wait_for 10 test -S "$XDG_RUNTIME_DIR/$socket" || { tail -n 20 "$scratch_dir/weston.log" >&2; return 1; }
  export WAYLAND_DISPLAY=$socket
  unset DISPLAY
}
