# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# quorvel_read_changelog(CHANGELOG)
# Reads debian/changelog, where the releases are written, newest first
# (Debian Policy 4.4): each entry is a line "quorvel (VERSION) DIST; ...",
# its changes "  * ..." going on in lines indented by four spaces, and the
# sign-off " -- NAME <MAIL>  Day, DD Mon YYYY HH:MM:SS +ZZZZ". Sets in the
# caller's scope:
#   QUORVEL_CHANGELOG_LATEST  the newest release's version;
#   QUORVEL_RELEASES_XML      the AppStream <release> elements, newest first,
#                             each dated with its sign-off's day.
# Fails the configuration on a file with no entry or a malformed sign-off.

function(_quorvel_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quorvel_read_changelog changelog)
  file(READ "${changelog}" content)
  # One list element a line; semicolons of the text survive as a placeholder.
  string(REPLACE ";" "@SEMICOLON@" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

  set(latest "")
  set(xml "")
  set(version "")
  set(items "")      # XML of the current entry's changes
  set(item "")       # the change being read
  set(in_item OFF)

  macro(_end_item)
    if(in_item)
      string(REPLACE "@SEMICOLON@" ";" item "${item}")
      _quorvel_xml_escape("${item}" escaped)
      string(APPEND items "          <li>${escaped}</li>\n")
      set(in_item OFF)
      set(item "")
    endif()
  endmacro()

  foreach(line IN LISTS lines)
    if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\) ")
      set(version ${CMAKE_MATCH_1})
      if(latest STREQUAL "")
        set(latest ${version})
      endif()
    elseif(NOT version STREQUAL "" AND line MATCHES "^  \\* (.*)$")
      _end_item()
      set(item "${CMAKE_MATCH_1}")
      set(in_item ON)
    elseif(in_item AND line MATCHES "^    (.*)$")
      string(APPEND item " ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ -- ")
      _end_item()
      if(NOT line MATCHES "^ -- .* <.*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "${changelog}: not a sign-off with a date: ${line}")
      endif()
      list(FIND months ${CMAKE_MATCH_2} month)
      if(month LESS 0 OR version STREQUAL "")
        message(FATAL_ERROR "${changelog}: no such month, or no entry above: ${line}")
      endif()
      math(EXPR month "${month} + 1")
      math(EXPR day "${CMAKE_MATCH_1}")
      # Two digits for the month and the day, as AppStream's ISO dates have.
      string(LENGTH "${month}" digits)
      if(digits EQUAL 1)
        set(month "0${month}")
      endif()
      string(LENGTH "${day}" digits)
      if(digits EQUAL 1)
        set(day "0${day}")
      endif()
      string(APPEND xml "    <release version=\"${version}\" date=\"${CMAKE_MATCH_3}-${month}-${day}\">\n"
                        "      <description>\n        <ul>\n${items}        </ul>\n"
                        "      </description>\n    </release>\n")
      set(items "")
      set(version "")
    else()
      _end_item()
    endif()
  endforeach()

  if(latest STREQUAL "")
    message(FATAL_ERROR "${changelog}: no entry \"quorvel (VERSION) ...\"")
  endif()
  string(STRIP "${xml}" xml)
  set(QUORVEL_CHANGELOG_LATEST ${latest} PARENT_SCOPE)
  set(QUORVEL_RELEASES_XML "${xml}" PARENT_SCOPE)
endfunction()
