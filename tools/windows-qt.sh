#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Qt for 64-bit Windows, cross-built from Debian's own qt6-base source
# package at exactly the version of the host's qt6-base-dev, so that the
# host's moc, rcc and uic match it. Only what the program and its tests use is
# built: Core, Gui, Widgets and Test, with the windows and offscreen platform
# plugins, as static libraries, so that the program is one .exe.
#
# Usage: tools/windows-qt.sh         prints the Qt folder on its last line
# The result is kept in $QUORVEL_WINDOWS_CACHE (default
# /var/cache/quorvel-windows as root, else ~/.cache/quorvel-windows), outside
# the work tree, in a folder named by the Qt version and a digest of the
# build options, compiler and toolchain file; a half-made build is never kept.
# The source comes through apt (`apt-get source`), which checks it against
# the signed archive (tools/setup.sh --windows adds the deb-src entry).
# Exit status 0 with the folder printed, 1 when the fetch or build fails (the
# tail of its log is printed).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$repo/cmake/windows-toolchain.cmake

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
upstream=${upstream#*:}

# What qtbase is built with; every line is part of the cache key.
options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_GENERATE_SBOM=OFF
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_testlib=ON
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_openssl=OFF
  -DFEATURE_accessibility=ON
  # Debian's source leaves out the Wintab headers of src/3rdparty.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_sql_sqlite=OFF
  -DFEATURE_pkg_config=OFF
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo none)
key=$( { printf '%s\n' "$version" "$compiler" "${options[@]}"; cat "$toolchain"; } | sha256sum | cut -c1-16)

if [ -n "${QUORVEL_WINDOWS_CACHE:-}" ]; then
  cache=$QUORVEL_WINDOWS_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quorvel-windows
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-windows
fi
prefix=$cache/qt-$upstream-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "windows-qt.sh: the mingw-w64 compiler is missing (tools/setup.sh --windows installs it)" >&2; exit 1; }

apt-get indextargets 'Identifier: Sources' 2>/dev/null | grep -q . ||
  { echo "windows-qt.sh: apt has no deb-src entry (tools/setup.sh --windows adds one)" >&2; exit 1; }

mkdir -p "$cache"
work=$(mktemp -d "$cache/build-$upstream-$key.XXXXXX")
# The log of the last build stays beside the cache, whatever its end.
log=$cache/build-$upstream-$key.log
: >"$log"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'echo "windows-qt.sh: interrupted; nothing kept" >&2; exit 130' INT TERM HUP

fail() {
  tail -n 40 "$log" >&2 || true
  echo "windows-qt.sh: $1 (log above)" >&2
  exit 1
}

echo "windows-qt.sh: building Qt $version for Windows in $work (log: $log)" >&2
(cd "$work" && apt-get source --only-source "qt6-base=$version") >"$log" 2>&1 ||
  fail "apt-get source qt6-base=$version failed"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$src" ] || fail "no source folder after apt-get source"

cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${options[@]}" >>"$log" 2>&1 || fail "configuring qtbase failed"
cmake --build "$work/build" --parallel "$(nproc)" >>"$log" 2>&1 || fail "building qtbase failed"
DESTDIR=$work/install cmake --install "$work/build" >>"$log" 2>&1 || fail "installing qtbase failed"

touch "$work/install$prefix/.complete"
rm -rf "$prefix"
mv "$work/install$prefix" "$prefix"
echo "$prefix"
