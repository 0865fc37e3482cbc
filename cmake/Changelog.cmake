# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The releases are written in debian/changelog alone, newest first; this
# module is the build's one reader of it. Included before project(), whose
# version it gives. It runs dpkg-parsechangelog (dpkg-dev), the reader that
# dpkg-buildpackage uses for the Debian package, once, over every entry, and
# sets:
#   QUORVEL_DEBIAN_VERSION    the newest entry's version as written there
#                             ([EPOCH:]UPSTREAM[-REVISION]);
#   QUORVEL_VERSION           its upstream part, without the epoch and the
#                             Debian revision (1:1.0.0-2 gives 1.0.0): the
#                             project's version, of digits and dots only, as
#                             project() takes it; any other upstream version
#                             (1.0.0~rc1) fails the configuration;
#   QUORVEL_SOURCE_DATE_EPOCH the newest entry's time, in seconds since
#                             1970-01-01 00:00 UTC (the build's one time, as
#                             SOURCE_DATE_EPOCH is the package's);
#   QUORVEL_RELEASES_XML      the AppStream <release> elements of every
#                             upstream version, newest first, each with the
#                             day of the sign-off of the entry that brought
#                             it (the oldest of its Debian revisions) and
#                             that entry's changes ("*" items) as a list.
# The changelog is a configure dependency: a new entry configures the tree
# again. Fails the configuration when dpkg-parsechangelog is missing or
# cannot read the file.
# QUORVEL_CHANGELOG names another changelog (for the module's own test).
if(DEFINED QUORVEL_CHANGELOG)
  set(_quorvel_changelog ${QUORVEL_CHANGELOG})
else()
  set(_quorvel_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
  cmake_path(NORMAL_PATH _quorvel_changelog)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_quorvel_changelog})
find_program(QUORVEL_DPKG_PARSECHANGELOG dpkg-parsechangelog NO_CMAKE_FIND_ROOT_PATH REQUIRED)
execute_process(
  COMMAND ${QUORVEL_DPKG_PARSECHANGELOG} -l ${_quorvel_changelog} --all --format rfc822
  OUTPUT_VARIABLE _quorvel_entries
  COMMAND_ERROR_IS_FATAL ANY)

function(_quorvel_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The upstream part of a version. Debian Policy 5.6.12: the epoch ends at
# the first colon, the revision begins at the last hyphen.
function(_quorvel_upstream version out)
  string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The entries come as RFC 822 paragraphs, one field a line, a field's
# further lines indented by one space (" ." for an empty one). Changes holds
# the entry's heading, an empty line and its items, "  * " each, going on in
# lines indented by four spaces.
function(_quorvel_parse_changelog text)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  # One list element a line; semicolons of the text survive as a placeholder.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "\n" ";" lines "${text};")
  set(newest_version "")
  set(newest_time "")
  set(xml "")
  set(upstreams "")
  set(version "")
  set(time "")
  set(date "")
  set(items "")
  set(item "")
  macro(_end_item)
    if(NOT item STREQUAL "")
      string(REPLACE "@SEMICOLON@" ";" item "${item}")
      _quorvel_xml_escape("${item}" escaped)
      string(APPEND items "          <li>${escaped}</li>\n")
      set(item "")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^Version: (.+)$")
      set(version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Timestamp: (.+)$")
      set(time "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Date: ")
      if(NOT line MATCHES "^Date: [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "${_quorvel_changelog}: not a sign-off's date: ${line}")
      endif()
      set(day "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_3}")
      list(FIND months ${CMAKE_MATCH_2} month)
      math(EXPR month "${month} + 1")
      # Two digits for the month and the day, as AppStream's ISO dates have.
      string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
      string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
      set(date "${year}-${month}-${day}")
    elseif(line MATCHES "^   \\* (.*)$")
      _end_item()
      set(item "${CMAKE_MATCH_1}")
    elseif(NOT item STREQUAL "" AND line MATCHES "^     (.*)$")
      string(APPEND item " ${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
      # The end of an entry.
      _end_item()
      if(NOT version STREQUAL "")
        if(newest_version STREQUAL "")
          set(newest_version "${version}")
          set(newest_time "${time}")
        endif()
        # The release of the program is its upstream version; of several
        # entries of one (Debian revisions: 1.0.0-2 over 1.0.0-1), the
        # oldest, which brought it, read last, is the one kept.
        _quorvel_upstream("${version}" upstream)
        if(NOT upstream IN_LIST upstreams)
          list(APPEND upstreams "${upstream}")
        endif()
        string(CONCAT "release_${upstream}" "    <release version=\"${upstream}\" date=\"${date}\">\n"
                      "      <description>\n        <ul>\n${items}        </ul>\n"
                      "      </description>\n    </release>\n")
      endif()
      set(version "")
      set(items "")
    else()
      _end_item()
    endif()
  endforeach()
  if(newest_version STREQUAL "")
    message(FATAL_ERROR "${_quorvel_changelog}: no entry")
  endif()
  foreach(upstream IN LISTS upstreams)
    string(APPEND xml "${release_${upstream}}")
  endforeach()
  if(NOT newest_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${_quorvel_changelog}: its newest entry has no time: \"${newest_time}\"")
  endif()
  _quorvel_upstream("${newest_version}" upstream)
  if(NOT upstream MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "${_quorvel_changelog}: the newest version ${newest_version} has the upstream "
                        "version \"${upstream}\", which is not of digits and dots, as project() takes it")
  endif()
  string(STRIP "${xml}" xml)
  set(QUORVEL_DEBIAN_VERSION "${newest_version}" PARENT_SCOPE)
  set(QUORVEL_VERSION "${upstream}" PARENT_SCOPE)
  set(QUORVEL_SOURCE_DATE_EPOCH "${newest_time}" PARENT_SCOPE)
  set(QUORVEL_RELEASES_XML "${xml}" PARENT_SCOPE)
endfunction()
_quorvel_parse_changelog("${_quorvel_entries}")
