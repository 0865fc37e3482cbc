# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Building for the web (WebAssembly) with Debian's emscripten and Qt for the
# web, found in QUORVEL_QT_WEB (tools/cross-qt.sh web prints where it is).
# Qt's own toolchain file sets up Qt and loads emscripten's; Qt's build-time
# tools (moc, rcc, uic) are the host's, from Debian's qt6-base-dev-tools at
# the same version.

# Toolchain files are read again by try_compile: pass the Qt folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_QT_WEB)
if(NOT QUORVEL_QT_WEB AND DEFINED ENV{QUORVEL_QT_WEB})
  set(QUORVEL_QT_WEB $ENV{QUORVEL_QT_WEB})
endif()
set(qt_toolchain ${QUORVEL_QT_WEB}/lib/cmake/Qt6/qt.toolchain.cmake)
if(NOT QUORVEL_QT_WEB OR NOT EXISTS ${qt_toolchain})
  message(FATAL_ERROR "No Qt for the web: run ./web.sh, or set QUORVEL_QT_WEB to the folder "
                      "that tools/cross-qt.sh web prints.")
endif()
# Qt's rules read emscripten's layout from an SDK folder; the one made with
# Qt points at Debian's emscripten.
set(ENV{EMSDK} ${QUORVEL_QT_WEB}/emsdk)
set(QT_CHAINLOAD_TOOLCHAIN_FILE /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
include(${qt_toolchain})
