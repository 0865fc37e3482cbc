# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Cross-building for 64-bit Windows on Debian with mingw-w64's POSIX-thread
# compilers (g++-mingw-w64-x86-64-posix), which std::thread and Qt need.
# Qt for Windows is found in QUORVEL_QT_WINDOWS (tools/cross-qt.sh windows prints
# where it is); Qt's build-time tools (moc, rcc, uic) are the host's, from
# Debian's qt6-base-dev-tools at the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

# Toolchain files are read again by try_compile: pass the Qt folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_QT_WINDOWS)
if(NOT QUORVEL_QT_WINDOWS AND DEFINED ENV{QUORVEL_QT_WINDOWS})
  set(QUORVEL_QT_WINDOWS $ENV{QUORVEL_QT_WINDOWS})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${QUORVEL_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(QUORVEL_QT_WINDOWS)
  list(APPEND CMAKE_PREFIX_PATH ${QUORVEL_QT_WINDOWS})
  set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose moc, rcc and uic the build runs")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake packages")
endif()

# The program and its tests are whole files: no libgcc, libstdc++ or
# winpthread DLL to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

