#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The window's identity on a real display server, against the desktop entry
# that names it: on X11 (Xvfb) its WM_CLASS class is the entry's
# StartupWMClass; on Wayland (headless weston) its app id is the entry's id.
# Usage: identity_test.sh x11|wayland PROGRAM DESKTOP_FILE
# Exit status 77 (skipped) when the display server cannot start.
set -euo pipefail
kind=$1 program=$2 desktop=$3
. "$(dirname "$0")/servers.sh"

entry_id=$(basename "$desktop" .desktop)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || { echo "FAIL: $desktop has no StartupWMClass"; exit 1; }

case $kind in
  x11)
    start_xvfb || { echo "SKIP: Xvfb cannot start"; exit 77; }
    QT_QPA_PLATFORM=xcb "$program" 2>"$scratch_dir/program.log" &
    program_pid=$!
    started_pids+=("$program_pid")
    window() { xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -n1; }
    shown() { [ -n "$(window)" ] || ! running "$program_pid"; }
    if ! wait_for "$ready" shown || ! running "$program_pid"; then
      echo "FAIL: no window appeared on $DISPLAY within $ready s, or the program ended; listening there:"
      display_sockets
      echo "the program's log, then Xvfb's:"
      cat "$scratch_dir/program.log" "$scratch_dir/xvfb.log"
      exit 1
    fi
    seen=$(xprop -id "$(window)" WM_CLASS)
    echo "seen: $seen"
    want="WM_CLASS(STRING) = \"quorvel\", \"$wm_class\""
    [ "$seen" = "$want" ] || { echo "FAIL: want $want"; exit 1; }
    ;;
  wayland)
    start_weston || { echo "SKIP: weston cannot start"; exit 77; }
    log=$scratch_dir/program.log
    # The log exists before the first look into it: on a busy machine the
    # program's shell may open it later, and a look at a missing file would
    # write to the error output, which autopkgtest counts as a failure.
    : >"$log"
    QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 "$program" 2>"$log" &
    started_pids+=($!)
    wait_for "$ready" grep -q 'xdg_toplevel[@#][0-9]*\.set_app_id(' "$log" ||
      { echo "FAIL: the window set no app id within $ready s"; grep -v '^\[' "$log" | tail -n 20
        tail -n 20 "$scratch_dir/weston.log"; exit 1; }
    seen=$(grep -o 'xdg_toplevel[@#][0-9]*\.set_app_id("[^"]*")' "$log" | tail -n1)
    echo "seen: $seen"
    [[ $seen == *".set_app_id(\"$entry_id\")" ]] || { echo "FAIL: want app id $entry_id"; exit 1; }
    ;;
  *) echo "usage: identity_test.sh x11|wayland PROGRAM DESKTOP_FILE"; exit 2 ;;
esac
echo "PASS: $kind identity matches $desktop"
