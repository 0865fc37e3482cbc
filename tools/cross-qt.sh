#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Qt for Windows, cross-built from Debian's own qt6-base source package at
# exactly the version of the host's qt6-base-dev, so that the host's moc,
# rcc and uic match it. Only what the program and its tests use is built, as
# static libraries built for size (docs/windows.md, "The download's size"),
# so that the program is one file:
#   windows  64-bit Windows with mingw-w64: Core, Gui, Widgets and Test, with
#            the windows and offscreen platform plugins.
# (The web page needs no Qt: web/ builds it from the control table, with the
# core alone in WebAssembly.)
#
# Usage: tools/cross-qt.sh windows     prints the Qt folder on its last line
# The result is kept in $QUORVEL_WINDOWS_CACHE (default
# /var/cache/quorvel-windows as root, else the same name under ~/.cache),
# outside the work tree, in a folder named by the Qt version and a digest
# of the build options, compiler and toolchain file; a half-made build is
# never kept.
# The source comes through apt (`apt-get source`), which checks it against
# the signed archive (tools/setup.sh --windows adds the deb-src entry).
# Qt's build time is that of its Debian changelog's newest entry, as
# dpkg-buildpackage gives it to Debian's own build. Qt for Windows is built
# reproducibly, so that the program built with it is too, wherever the cache
# lies: it is configured for one fixed prefix, /usr/local/Qt-<version>
# (QtCore holds it, as where to look for plugins, of which the static
# program has none to find), and installed into the cache; the names of its
# source files are written relative to the folder it is unpacked in.
# Beside Qt, in quorvel-notices/, it keeps what the program's third-party
# notices need of Qt's source (made again from the source when missing or
# of an older format).
# Its fetch, configure, build and install steps run through
# tools/progress.py: on standard error, while each runs, one line says how
# far it is (ninja's [n/N] steps; rewritten in place on a terminal, else a
# line every 10 s), then the step's time.
# Exit status 0 with the folder printed, 1 when the fetch or build fails (the
# tail of its log is printed), 130 (or the signal's) when interrupted, 2 on a
# wrong argument.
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
    install_prefix=/usr/local/Qt-$upstream
    options=(
      -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_INSTALL_PREFIX=$install_prefix"
      # Built for size: -Os, each function and datum in a section of its own,
      # so that the program's link leaves out what it never reaches
      # (--gc-sections, in the top CMakeLists.txt).
      -DFEATURE_optimize_size=ON
      # @WORK@ is the build's own folder, where the source is unpacked.
      "-DCMAKE_C_FLAGS=-ffile-prefix-map=@WORK@/= -ffunction-sections -fdata-sections"
      "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=@WORK@/= -ffunction-sections -fdata-sections"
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
      # What the window never shows nor reads, cut for size (docs/
      # benchmarks.md has what they save): the MIME database, regular
      # expressions and PCRE2, the graphics view, the file dialog and its
      # model, the line edit's completer, style sheets, OpenGL, the ODF
      # writer and Markdown, GIF, PPM and XBM images, pictures and movies in
      # labels, the tray icon and PDF.
      -DFEATURE_mimetype=OFF
      -DFEATURE_regularexpression=OFF
      -DFEATURE_pcre2=OFF
      -DFEATURE_graphicsview=OFF
      -DFEATURE_filedialog=OFF
      -DFEATURE_filesystemmodel=OFF
      -DFEATURE_completer=OFF
      -DFEATURE_style_stylesheet=OFF
      -DINPUT_opengl=no
      -DFEATURE_textodfwriter=OFF
      -DFEATURE_textmarkdownreader=OFF
      -DFEATURE_textmarkdownwriter=OFF
      -DFEATURE_gif=OFF
      -DFEATURE_imageformat_ppm=OFF
      -DFEATURE_imageformat_xbm=OFF
      -DFEATURE_picture=OFF
      -DFEATURE_movie=OFF
      -DFEATURE_systemtrayicon=OFF
      -DFEATURE_pdf=OFF
      -DQT_HOST_PATH=/usr
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    )
    compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo none)
    cache_name=quorvel-windows
    cache_override=${QUORVEL_WINDOWS_CACHE:-}
    # Qt 6.4's configure wants PCRE2 even where regular expressions are off.
    source_edit=(-e '/^set_package_properties(WrapPCRE2 PROPERTIES TYPE REQUIRED)$/d'
                 src/corelib/configure.cmake)
    needs="the mingw-w64 compiler"
    has_compiler() { command -v x86_64-w64-mingw32-g++-posix >/dev/null; }
    ;;
  *)
    echo "usage: tools/cross-qt.sh windows" >&2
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

# What the program's third-party notices need of this Qt's source, kept
# beside it in quorvel-notices/: Qt's attribution data, its licence texts
# and its source package's .dsc digest (packaging/notices/make_notices.py).
notices_data() {
  local src=$1 dsc=$2 dest=$3
  rm -rf "$dest.new"
  /usr/bin/python3 "$repo/packaging/notices/make_notices.py" qt-data "$src" "$dsc" "$dest.new" &&
    chmod -R a+rX "$dest.new" && rm -rf "$dest" && mv "$dest.new" "$dest"
}

if [ -e "$prefix/.complete" ]; then
  # A Qt built before its notices data was kept, or kept in an older format
  # than make_notices.py writes now: the source alone is fetched again, for
  # that data; the Qt stays as it is.
  if ! /usr/bin/python3 "$repo/packaging/notices/make_notices.py" qt-data-current "$prefix/quorvel-notices"; then
    data_work=$(mktemp -d "$cache/notices-$upstream.XXXXXX")
    trap 'rm -rf "$data_work"' EXIT
    (cd "$data_work" && apt-get source --only-source "qt6-base=$version") >"$data_work/log" 2>&1 &&
      notices_data "$(find "$data_work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)" \
        "$(ls "$data_work"/qt6-base_*.dsc)" "$prefix/quorvel-notices" >>"$data_work/log" 2>&1 ||
      { tail -n 20 "$data_work/log" >&2; echo "$me: could not make Qt's notices data" >&2; exit 1; }
  fi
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
# A long step, through tools/progress.py, which prints the log's tail and
# the step's status itself when it fails.
step() {
  /usr/bin/python3 "$repo/tools/progress.py" --log "$log" "$me: $1" "${@:2}" || exit 1
}

echo "$me: building Qt $version in $work (log: $log)" >&2
step "fetching qt6-base=$version" env -C "$work" apt-get source --only-source "qt6-base=$version"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
[ -n "$src" ] || fail "no source folder after apt-get source"
if [ ${#source_edit[@]} -gt 0 ]; then
  (cd "$src" && sed -i "${source_edit[@]}") >>"$log" 2>&1 || fail "editing the source failed"
fi

# At most eight compilers at once, on a machine that others share.
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp) ||
  fail "no time in $src/debian/changelog"
export SOURCE_DATE_EPOCH
step "configuring qtbase" cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  "${options[@]//@WORK@/$work}"
step "building qtbase" cmake --build "$work/build" --parallel "$jobs"
step "installing qtbase" env DESTDIR="$work/install" cmake --install "$work/build"

installed=$work/install$install_prefix
notices_data "$src" "$(ls "$work"/qt6-base_*.dsc)" "$installed/quorvel-notices" >>"$log" 2>&1 ||
  fail "making Qt's notices data failed"
# Readable by every builder, whatever the umask of the one that made it.
chmod -R a+rX "$installed"
touch "$installed/.complete"
rm -rf "$prefix"
mv "$installed" "$prefix"
echo "$prefix"
