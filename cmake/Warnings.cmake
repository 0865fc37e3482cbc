# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Warnings for every target of the project, linked PRIVATE; errors when
# QUORVEL_WERROR is on (CI).
option(QUORVEL_WERROR "Treat compiler warnings as errors" OFF)
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion>
  $<$<AND:$<BOOL:${QUORVEL_WERROR}>,$<CXX_COMPILER_ID:GNU,Clang>>:-Werror>)
