#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Runs Windows programs of the cross build under wine, in a wine prefix of
# the build tree's own: ctest's emulator for the Windows suites.
#
# Usage:
#   wine.sh PREFIX --boot        makes the prefix if it is not made yet
#   wine.sh PREFIX PROGRAM ARG…  runs PROGRAM (a .exe) in the prefix, made on
#                                first use; the exit status is the program's
#   wine.sh PREFIX --beside PROGRAM ARG…
#                                the same, beside a program of the prefix that
#                                runs now under the same locale: without
#                                waiting for it to end (another locale fails)
#   wine.sh PREFIX --end         ends every process of the prefix and its
#                                wineserver; fails if one is left
#
# Wine keeps the host's QT_* variables from Windows programs and hands each
# WINEQT_* variable on as QT_*: every QT_* variable of the caller is passed
# that way. Qt's messages go to the error output rather than the debugger.
# Wine's background services outlive the program that started them, and
# would hold the caller's output open: the program writes into a file, which
# is copied to the output when the program ends.
#
# A program's regional settings (its decimal separator) are read from the
# prefix's registry, which wine rewrites, one value after another, from the
# locale of each process that starts under a locale other than the one the
# registry holds. Wine's background services, started by the first program of
# a run, keep that program's locale, outlive it and start further services on
# their own, later: a program under another locale beside them would find its
# settings rewritten under it. So a prefix runs one locale at a time: before a
# program under a locale other than that of the prefix's processes, those
# processes are ended, and the program starts them anew under its own locale,
# with every regional setting written afresh from it.
set -euo pipefail

prefix=${1:?usage: wine.sh PREFIX --boot|--end|[--beside] PROGRAM ARG...}
shift
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts: the programs need neither. No menu
# entries or icons of Windows programs in the user's own desktop menus.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winemenubuilder.exe=d}
# The prefix's user folders lead into a home of its own, not the caller's.
export HOME=$prefix.home
mkdir -p "$HOME"
while IFS='=' read -r name _; do
  [[ $name == QT_* ]] && export "WINE$name=${!name}"
done < <(env)
export WINEQT_FORCE_STDERR_LOGGING=1

# The wine processes of this prefix: wine's own programs (not another
# caller of this script) whose environment names it.
prefix_processes() {
  local file pid
  for file in $(grep -lszxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */wine/* ]] && echo "$pid"
  done
  return 0
}

# Ends every process of the prefix and its wineserver; fails if one is left.
end_prefix() {
  wineserver -k 2>/dev/null || true
  for _ in $(seq 100); do
    [ -z "$(prefix_processes)" ] && return 0
    sleep 0.1
  done
  echo "wine.sh: processes of $prefix left:" >&2
  prefix_processes | xargs -r ps -o pid,args -p >&2
  return 1
}

if [ "${1:-}" = --end ]; then
  end_prefix
  exit
fi

# The locale wine takes the user's regional settings from, as setlocale
# reads the environment; and the one the prefix's processes run under.
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
locale_file=$prefix.locale

# One caller at a time makes the prefix (the first run takes some seconds),
# and programs run one at a time: the regional settings live in the
# prefix's registry, which a program started under another locale rewrites,
# so that a program running beside it would see the other's settings.
exec 9>"$prefix.lock"
beside=false
if [ "${1:-}" = --beside ]; then
  beside=true
  shift
fi
# Beside a running program the prefix is made already, and its lock held.
if $beside; then
  if [ "$(cat "$locale_file" 2>/dev/null)" != "$locale" ]; then
    echo "wine.sh: $prefix runs under $(cat "$locale_file" 2>/dev/null || echo "no locale");" \
      "a program under $locale cannot run beside it" >&2
    exit 1
  fi
else
  flock 9
fi
if [ ! -e "$prefix/.booted" ]; then
  wineboot -i >"$prefix.boot.log" 2>&1 </dev/null || { cat "$prefix.boot.log" >&2; exit 1; }
  wineserver -w
  echo "$locale" >"$locale_file"
  touch "$prefix/.booted"
fi
[ "${1:-}" = --boot ] && exit 0

if ! $beside && [ "$(cat "$locale_file" 2>/dev/null)" != "$locale" ]; then
  end_prefix
  # Without the name of the locale it holds, the registry gets every regional
  # setting written anew by the program's start.
  [ ! -e "$prefix/user.reg" ] ||
    sed -i '/^\[Control Panel\\\\International\]/,/^\[/{/^"LocaleName"=/d}' "$prefix/user.reg"
  echo "$locale" >"$locale_file"
fi

out=$(mktemp "${TMPDIR:-/tmp}/quorvel-wine.XXXXXX")
trap 'rm -f "$out"' EXIT
# The program and what it starts do not inherit the lock.
run() { wine "$@" 9>&- >"$out" 2>&1 </dev/null; }
status=0
run "$@" || status=$?
# The prefix's wineserver ends a few seconds after its last program; wine's
# client that reaches it just as it ends loses it and stops at once, with
# only "wine client error:…: Connection reset by peer" (seen on a busy
# machine, on a program started as the one before it ended). That is no
# fault of the program's, and wine starts a new wineserver for the next
# client: such a run is made once more, and says so.
if [ "$status" -ne 0 ] && grep -q '^wine client error:.*Connection reset by peer' "$out"; then
  echo "wine.sh: wine lost the prefix's wineserver as it ended; $1 runs once more" >&2
  status=0
  run "$@" || status=$?
fi
flock -u 9
cat "$out"
exit "$status"
