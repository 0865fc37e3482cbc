# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# In a cross build, the image tools (assets/) are built for the build machine
# with its own compiler and Qt, as a step of this build, and the image rules
# run them under their usual target names.
include(ExternalProject)
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
set(host_tools render_schematic make_icon)
list(TRANSFORM host_tools PREPEND ${host_tools_dir}/ OUTPUT_VARIABLE host_tool_files)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/assets
  BINARY_DIR ${host_tools_dir}
  CMAKE_GENERATOR Ninja
  # The host's default compiler, not the cross toolchain.
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=${QUORVEL_WERROR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tool_files}
  USES_TERMINAL_BUILD ON)
foreach(tool IN LISTS host_tools)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/${tool})
  add_dependencies(${tool} host_tools)
endforeach()
