# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# quorvel_read_changelog(MARKDOWN)
# Reads CHANGELOG.md: releases are headings "## VERSION (YYYY-MM-DD)", newest
# first, each followed by changes that start with "- " and go on in lines
# indented by two spaces. Sets in the caller's scope:
#   QUORVEL_CHANGELOG_LATEST  the newest release's version;
#   QUORVEL_RELEASES_XML      the AppStream <release> elements, newest first;
#   QUORVEL_DEBIAN_CHANGELOG  the same releases in Debian changelog form
#                             (Debian Policy 4.4), signed by MAINTAINER.
# Fails the configuration on a file with no release or a malformed date.

# The English weekday of a Gregorian date (Sakamoto's method), for the RFC 5322
# dates of the Debian changelog.
function(_quorvel_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR w "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${w} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(_quorvel_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quorvel_read_changelog markdown maintainer)
  file(READ "${markdown}" content)
  # One list element a line; semicolons of the text survive as a placeholder.
  string(REPLACE ";" "@SEMICOLON@" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

  set(latest "")
  set(xml "")
  set(debian "")
  set(version "")
  set(items "")      # XML of the current release's changes
  set(entries "")    # Debian lines of the current release's changes
  set(item "")       # the change being read
  set(in_item OFF)

  # Closes the change being read, then (with `release`) the release.
  macro(_end_item)
    if(in_item)
      string(REPLACE "@SEMICOLON@" ";" item "${item}")
      _quorvel_xml_escape("${item}" escaped)
      string(APPEND items "          <li>${escaped}</li>\n")
      set(in_item OFF)
      set(item "")
    endif()
  endmacro()
  macro(_end_release)
    _end_item()
    if(NOT version STREQUAL "")
      string(APPEND xml "    <release version=\"${version}\" date=\"${date}\">\n"
                        "      <description>\n        <ul>\n${items}        </ul>\n"
                        "      </description>\n    </release>\n")
      string(REPLACE "@SEMICOLON@" ";" entries "${entries}")
      string(APPEND debian "quorvel (${version}) unstable@SEMICOLON@ urgency=medium\n\n"
                           "${entries}\n -- ${maintainer} <>  ${rfc_date}\n\n")
      set(items "")
      set(entries "")
    endif()
  endmacro()

  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      _end_release()
      set(version ${CMAKE_MATCH_1})
      set(date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
      math(EXPR year "${CMAKE_MATCH_2}")
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "${markdown}: no such date: ${date}")
      endif()
      _quorvel_weekday(${year} ${month} ${day} weekday)
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      set(rfc_date "${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 12:00:00 +0000")
      if(latest STREQUAL "")
        set(latest ${version})
      endif()
    elseif(NOT version STREQUAL "" AND line MATCHES "^- (.*)$")
      _end_item()
      set(item "${CMAKE_MATCH_1}")
      set(in_item ON)
      string(APPEND entries "  * ${CMAKE_MATCH_1}\n")
    elseif(in_item AND line MATCHES "^  (.*)$")
      string(APPEND item " ${CMAKE_MATCH_1}")
      string(APPEND entries "    ${CMAKE_MATCH_1}\n")
    else()
      _end_item()
    endif()
  endforeach()
  _end_release()

  if(latest STREQUAL "")
    message(FATAL_ERROR "${markdown}: no release heading \"## VERSION (YYYY-MM-DD)\"")
  endif()
  string(REPLACE "@SEMICOLON@" ";" debian "${debian}")
  string(STRIP "${xml}" xml)
  set(QUORVEL_CHANGELOG_LATEST ${latest} PARENT_SCOPE)
  set(QUORVEL_RELEASES_XML "${xml}" PARENT_SCOPE)
  set(QUORVEL_DEBIAN_CHANGELOG "${debian}" PARENT_SCOPE)
endfunction()
