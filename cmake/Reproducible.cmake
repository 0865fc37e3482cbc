# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The Windows build gives the same bytes from the same source, whoever builds
# it, wherever and whenever.
# - Its one time is that of the newest entry of debian/changelog,
#   QUORVEL_SOURCE_DATE_EPOCH (cmake/Changelog.cmake), as dpkg-buildpackage
#   reads it for the Debian package.
#   Every compile, link and custom command of the build (Qt's resource
#   compiler, which writes a time for each file it embeds, among them) runs
#   with it in SOURCE_DATE_EPOCH. Configuring sets nothing in the caller's
#   environment: the build tree holds the time, whatever runs the build.
# - The linker writes no time stamp: the PE header's and the export
#   directory's stay zero, and so the PE checksum depends on the contents
#   alone. (strip, which writes the PE header anew, writes the release's time
#   there, from SOURCE_DATE_EPOCH.)
set(source_date ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUORVEL_SOURCE_DATE_EPOCH})
foreach(lang C CXX)
  list(PREPEND CMAKE_${lang}_COMPILER_LAUNCHER ${source_date})
  list(PREPEND CMAKE_${lang}_LINKER_LAUNCHER ${source_date})
endforeach()
# Custom commands have no launcher variable of their own: this property is it.
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
  "\"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=${QUORVEL_SOURCE_DATE_EPOCH}")

add_link_options(LINKER:--no-insert-timestamp)
