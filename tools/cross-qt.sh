#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Qt for another platform, cross-built from Debian's own qt6-base source
# package at exactly the version of the host's qt6-base-dev, so that the
# host's moc, rcc and uic match it. Only what the program (and, for Windows,
# its tests) uses is built, as static libraries, so that the program is one
# file:
#   windows  64-bit Windows with mingw-w64: Core, Gui, Widgets and Test, with
#            the windows and offscreen platform plugins;
#   web      WebAssembly with Debian's emscripten: Core, Gui and Widgets, with
#            the wasm platform plugin, optimised for size.
#
# Usage: tools/cross-qt.sh windows|web     prints the Qt folder on its last line
# The result is kept in $QUORVEL_WINDOWS_CACHE or $QUORVEL_WEB_CACHE (default
# /var/cache/quorvel-windows or /var/cache/quorvel-web as root, else the same
# names under ~/.cache), outside the work tree, in a folder named by the Qt
# version and a digest of the build options, compiler and toolchain file; a
# half-made build is never kept.
# The source comes through apt (`apt-get source`), which checks it against
# the signed archive (tools/setup.sh --windows or --web adds the deb-src
# entry).
# Exit status 0 with the folder printed, 1 when the fetch or build fails (the
# tail of its log is printed), 2 on a wrong argument.
set -euo pipefail

target=${1:-}
me="cross-qt.sh $target"
repo=$(cd "$(dirname "$0")/.." && pwd)

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
upstream=${upstream#*:}

# What qtbase is built with; every line is part of the cache key.
case "$target" in
  windows)
    toolchain=$repo/cmake/windows-toolchain.cmake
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
    cache_name=quorvel-windows
    cache_override=${QUORVEL_WINDOWS_CACHE:-}
    # Nothing to change in the source.
    source_edit=()
    needs="the mingw-w64 compiler"
    has_compiler() { command -v x86_64-w64-mingw32-g++-posix >/dev/null; }
    ;;
  web)
    toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    options=(
      -DCMAKE_BUILD_TYPE=Release
      -DQT_QMAKE_TARGET_MKSPEC=wasm-emscripten
      -DBUILD_SHARED_LIBS=OFF
      -DQT_BUILD_EXAMPLES=OFF
      -DQT_BUILD_TESTS=OFF
      -DQT_BUILD_BENCHMARKS=OFF
      -DQT_GENERATE_SBOM=OFF
      # -Os: the page is downloaded at every first visit.
      -DFEATURE_optimize_size=ON
      -DFEATURE_gui=ON
      -DFEATURE_widgets=ON
      -DFEATURE_testlib=OFF
      -DFEATURE_network=OFF
      -DFEATURE_sql=OFF
      -DFEATURE_xml=OFF
      -DFEATURE_dbus=OFF
      -DFEATURE_concurrent=OFF
      -DFEATURE_printsupport=OFF
      -DFEATURE_thread=OFF
      -DFEATURE_accessibility=ON
      -DFEATURE_system_zlib=OFF
      -DFEATURE_system_pcre2=OFF
      -DFEATURE_system_freetype=OFF
      -DFEATURE_system_harfbuzz=OFF
      -DFEATURE_system_png=OFF
      -DFEATURE_system_jpeg=OFF
      -DFEATURE_jpeg=OFF
      -DFEATURE_gif=OFF
      -DFEATURE_ico=OFF
      -DFEATURE_sql_sqlite=OFF
      -DFEATURE_pkg_config=OFF
      -DFEATURE_sessionmanager=OFF
      -DFEATURE_imageformat_bmp=OFF
      -DFEATURE_imageformat_ppm=OFF
      -DFEATURE_imageformat_xbm=OFF
      -DFEATURE_textodfwriter=OFF
      -DFEATURE_textmarkdownreader=OFF
      -DFEATURE_textmarkdownwriter=OFF
      # Widgets and services the window never uses, some of which the
      # widgets it does use would otherwise link in.
      -DFEATURE_style_stylesheet=OFF
      -DFEATURE_graphicsview=OFF
      -DFEATURE_graphicseffect=OFF
      -DFEATURE_completer=OFF
      -DFEATURE_combobox=OFF
      -DFEATURE_fontcombobox=OFF
      -DFEATURE_filedialog=OFF
      -DFEATURE_colordialog=OFF
      -DFEATURE_fontdialog=OFF
      -DFEATURE_inputdialog=OFF
      -DFEATURE_progressdialog=OFF
      -DFEATURE_errormessage=OFF
      -DFEATURE_wizard=OFF
      -DFEATURE_calendarwidget=OFF
      -DFEATURE_datetimeedit=OFF
      -DFEATURE_mdiarea=OFF
      -DFEATURE_dockwidget=OFF
      -DFEATURE_undocommand=OFF
      -DFEATURE_undostack=OFF
      -DFEATURE_undogroup=OFF
      -DFEATURE_undoview=OFF
      -DFEATURE_whatsthis=OFF
      -DFEATURE_hijricalendar=OFF
      -DFEATURE_jalalicalendar=OFF
      -DFEATURE_islamiccivilcalendar=OFF
      -DQT_HOST_PATH=/usr
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    )
    compiler=$( (emcc --version 2>/dev/null || echo none) | head -n 1)
    cache_name=quorvel-web
    cache_override=${QUORVEL_WEB_CACHE:-}
    # Qt's web platform carries three fallback faces (1 MB); the program
    # carries its own face, so only the smallest fallback (Vera, 66 kB) is
    # kept, for a text in no face of the program.
    source_edit=(-e '/DejaVuSans\.ttf"$/d' -e '/DejaVuSansMono\.ttf"$/d'
                 src/plugins/platforms/wasm/CMakeLists.txt)
    needs="emscripten"
    has_compiler() { command -v emcc >/dev/null && [ -f "$toolchain" ]; }
    ;;
  *)
    echo "usage: tools/cross-qt.sh windows|web" >&2
    exit 2
    ;;
esac

key=$( { printf '%s\n' "$version" "$compiler" "${options[@]}"
         [ ${#source_edit[@]} -eq 0 ] || printf '%s\n' "${source_edit[@]}"
         cat "$toolchain"; } | sha256sum | cut -c1-16)

if [ -n "$cache_override" ]; then
  cache=$cache_override
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/$cache_name
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/$cache_name
fi
prefix=$cache/qt-$upstream-$key
if [ -e "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

has_compiler ||
  { echo "$me: $needs is missing (tools/setup.sh --$target installs it)" >&2; exit 1; }

apt-get indextargets 'Identifier: Sources' 2>/dev/null | grep -q . ||
  { echo "$me: apt has no deb-src entry (tools/setup.sh --$target adds one)" >&2; exit 1; }

mkdir -p "$cache"
work=$(mktemp -d "$cache/build-$upstream-$key.XXXXXX")
# The log of the last build stays beside the cache, whatever its end.
log=$cache/build-$upstream-$key.log
: >"$log"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'echo "$me: interrupted; nothing kept" >&2; exit 130' INT TERM HUP

fail() {
  tail -n 40 "$log" >&2 || true
  echo "$me: $1 (log above)" >&2
  exit 1
}

echo "$me: building Qt $version in $work (log: $log)" >&2
(cd "$work" && apt-get source --only-source "qt6-base=$version") >"$log" 2>&1 ||
  fail "apt-get source qt6-base=$version failed"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$src" ] || fail "no source folder after apt-get source"
if [ ${#source_edit[@]} -gt 0 ]; then
  (cd "$src" && sed -i "${source_edit[@]}") >>"$log" 2>&1 || fail "editing the source failed"
fi

# At most eight compilers at once, on a machine that others share.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
configure_env=()
if [ "$target" = web ]; then
  # Qt's configure, and Qt's rules when a program is configured, read the
  # emscripten SDK's layout from $EMSDK: its .emscripten names the
  # compiler's folder, whose emcc they run. Debian's emscripten is laid out
  # as a system package, so a small folder in the shape of an SDK, kept
  # with Qt as emsdk/, points at it (cmake/web-toolchain.cmake sets EMSDK).
  sdk=$work/install$prefix/emsdk
  mkdir -p "$sdk/upstream/emscripten/cmake/Modules/Platform"
  for tool in emcc em++ emar emranlib; do ln -s "/usr/bin/$tool" "$sdk/upstream/emscripten/$tool"; done
  ln -s "$toolchain" "$sdk/upstream/emscripten/cmake/Modules/Platform/Emscripten.cmake"
  echo "EMSCRIPTEN_ROOT = emsdk_path + '/upstream/emscripten'" >"$sdk/.emscripten"
  # emcc's JavaScript parts need Debian's node modules (acorn), also when
  # another node comes first on PATH; emcc itself runs on Debian's python3,
  # also when another python3 comes first.
  configure_env=(EMSDK="$sdk" NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3)
fi

env "${configure_env[@]}" cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${options[@]}" >>"$log" 2>&1 || fail "configuring qtbase failed"
env "${configure_env[@]}" cmake --build "$work/build" --parallel "$jobs" >>"$log" 2>&1 ||
  fail "building qtbase failed"
DESTDIR=$work/install cmake --install "$work/build" >>"$log" 2>&1 || fail "installing qtbase failed"

touch "$work/install$prefix/.complete"
rm -rf "$prefix"
mv "$work/install$prefix" "$prefix"
echo "$prefix"
