# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Header-only libraries from Debian's packages, copied into the build tree so
# that no build, native or cross, puts the build machine's /usr/include on
# the include path, where a cross compiler would find the build machine's C
# and C++ library headers.
#
# quorvel_stage_headers(<name> <folder> <package>) copies /usr/include/<folder>
# into ${CMAKE_BINARY_DIR}/staged/include and defines the INTERFACE target
# quorvel::<name> whose only include folder is that one.
function(quorvel_stage_headers name folder package)
  set(from /usr/include/${folder})
  if(NOT IS_DIRECTORY ${from})
    message(FATAL_ERROR "${from} is missing: install Debian's ${package} (tools/setup.sh)")
  endif()
  set(staged ${CMAKE_BINARY_DIR}/staged/include)
  file(COPY ${from} DESTINATION ${staged})
  # Configure again when the package changes its headers.
  file(GLOB headers ${from}/*)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
  add_library(quorvel_${name} INTERFACE)
  add_library(quorvel::${name} ALIAS quorvel_${name})
  target_include_directories(quorvel_${name} SYSTEM INTERFACE ${staged})
endfunction()

# fast_float: reading decimal numbers, exactly.
quorvel_stage_headers(fast_float fast_float libfast-float-dev)
# {fmt}, used header-only: no compiled library to build for another system.
quorvel_stage_headers(fmt fmt libfmt-dev)
target_compile_definitions(quorvel_fmt INTERFACE FMT_HEADER_ONLY)
