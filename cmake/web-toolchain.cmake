# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Building for the web (WebAssembly) with Debian's emscripten, through its
# own toolchain file. Only the core is built for the web (web/); the
# page's generator and the image tools are built for the build machine, by
# its own compiler, as steps of the build.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
