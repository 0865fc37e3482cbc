# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the web site, run as a build step:
#   cmake -DSITE=dir -DSOURCE=dir -DVERSION=v -DICON_SIZES="32|48"
#         -DFILES="path|path=name|..." [-DASIDE="path|..."] -P site.cmake
# SITE gets each of FILES (under its own name, or under name), the web app
# manifest naming the icons quorvel-SIZE.png, and the service worker sw.js,
# which keeps all of them, each checked against its sha256, in a cache named
# by VERSION and a digest of them all. Every file but the .html and .txt
# documents is then named by its contents (STEM.DIGEST.EXT), and the names
# in index.html, licenze.html, the style and the manifest with it. Each
# file of ASIDE (the source archive) goes into SITE as it is, under its own
# name, neither renamed nor kept by the service worker: a visitor downloads
# it, the page does not need it offline. SITE is made anew each time.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" ICON_SIZES "${ICON_SIZES}")
string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" ASIDE "${ASIDE}")
file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")

foreach(file IN LISTS FILES)
  if(file MATCHES "^(.*)=([^=/]+)$")
    set(from "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
  else()
    set(from "${file}")
    get_filename_component(name "${file}" NAME)
  endif()
  file(COPY_FILE "${from}" "${SITE}/${name}")
endforeach()
set(aside_names "")
foreach(file IN LISTS ASIDE)
  get_filename_component(name "${file}" NAME)
  if(EXISTS "${SITE}/${name}")
    message(FATAL_ERROR "site.cmake: ${name} is among the files and aside")
  endif()
  file(COPY_FILE "${file}" "${SITE}/${name}")
  list(APPEND aside_names "${name}")
endforeach()

set(icons "")
foreach(size IN LISTS ICON_SIZES)
  if(NOT EXISTS "${SITE}/quorvel-${size}.png")
    message(FATAL_ERROR "site.cmake: no icon quorvel-${size}.png among the files")
  endif()
  if(icons)
    string(APPEND icons ",")
  endif()
  string(APPEND icons "\n    { \"src\": \"quorvel-${size}.png\", \"sizes\": \"${size}x${size}\", \"type\": \"image/png\", \"purpose\": \"any\" }")
endforeach()
set(QUORVEL_WEB_ICONS "${icons}")
configure_file("${SOURCE}/quorvel.webmanifest.in" "${SITE}/quorvel.webmanifest" @ONLY)

# Every file but the documents a visitor may link to or read (.html, .txt)
# is renamed STEM.DIGEST.EXT, DIGEST the first 16 hexadecimal digits of the
# sha256 of its bytes, and each name in the files that name others is
# rewritten to match: so a page only ever asks for files of its own release,
# a browser or a proxy may keep them for ever, and no cache can give a page
# one file of another release. Leaves first: the files that name others are
# renamed once the names in them are final (the style names the faces, the
# manifest the icons), and the pages, which name them, keep their names:
# index.html, and licenze.html, which has the page's style and icons.
set(referrers quorvel.css quorvel.webmanifest index.html licenze.html)
file(GLOB files RELATIVE "${SITE}" "${SITE}/*")
list(SORT files)
set(leaves "")
foreach(name IN LISTS files)
  if(NOT name MATCHES "\\.(html|txt)$" AND NOT name IN_LIST referrers AND NOT name IN_LIST aside_names)
    list(APPEND leaves "${name}")
  endif()
endforeach()
foreach(name IN LISTS referrers)
  if(NOT EXISTS "${SITE}/${name}")
    message(FATAL_ERROR "site.cmake: no ${name} among the files")
  endif()
endforeach()

# A name as the files write it: in quotes, in url(...), in a srcset.
set(before "([\"( ])")
set(after "([\") ])")
function(quote_for_regex out name)
  string(REGEX REPLACE "([][.^$*+?(){}|\\\\])" "\\\\\\1" quoted "${name}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

set(renamed "")
function(hash_name name)
  file(SHA256 "${SITE}/${name}" digest)
  string(SUBSTRING "${digest}" 0 16 digest)
  string(REGEX REPLACE "^(.*)(\\.[^.]+)$" "\\1.${digest}\\2" new "${name}")
  file(RENAME "${SITE}/${name}" "${SITE}/${new}")
  list(APPEND renamed "${name}=${new}")
  set(renamed "${renamed}" PARENT_SCOPE)
endfunction()

function(rewrite_names referrer)
  file(READ "${SITE}/${referrer}" text)
  foreach(pair IN LISTS renamed)
    string(REGEX REPLACE "=.*" "" old "${pair}")
    string(REGEX REPLACE ".*=" "" new "${pair}")
    quote_for_regex(quoted "${old}")
    string(REGEX REPLACE "${before}${quoted}${after}" "\\1${new}\\2" text "${text}")
    # A name next to another (as in "a" "b") shares its delimiter: again.
    string(REGEX REPLACE "${before}${quoted}${after}" "\\1${new}\\2" text "${text}")
  endforeach()
  file(WRITE "${SITE}/${referrer}" "${text}")
endfunction()

foreach(name IN LISTS leaves)
  hash_name("${name}")
endforeach()
foreach(referrer IN LISTS referrers)
  rewrite_names("${referrer}")
  if(NOT referrer MATCHES "\\.html$")
    hash_name("${referrer}")
  endif()
endforeach()

# Each renamed file is named by one of the files that name others, and none
# of them names a file by its old name any more.
set(all_text "")
foreach(referrer IN LISTS referrers)
  set(path "${SITE}/${referrer}")
  foreach(pair IN LISTS renamed)
    if(pair MATCHES "^${referrer}=(.*)$")
      set(path "${SITE}/${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(READ "${path}" text)
  string(APPEND all_text "${text}")
endforeach()
foreach(pair IN LISTS renamed)
  string(REGEX REPLACE "=.*" "" old "${pair}")
  string(REGEX REPLACE ".*=" "" new "${pair}")
  quote_for_regex(quoted_old "${old}")
  quote_for_regex(quoted_new "${new}")
  if(all_text MATCHES "${before}${quoted_old}${after}")
    message(FATAL_ERROR "site.cmake: ${old} is still named so, not ${new}")
  endif()
  if(NOT all_text MATCHES "${before}${quoted_new}${after}")
    message(FATAL_ERROR "site.cmake: no file of the page names ${new}")
  endif()
endforeach()

# The release for the service worker: every file but those aside with the
# sha256 of its bytes, in a fixed order, "./" (the folder, which servers
# answer with index.html) first; the cache's name is the version and a
# digest of it all.
file(GLOB files RELATIVE "${SITE}" "${SITE}/*")
list(SORT files)
if(aside_names)
  list(REMOVE_ITEM files ${aside_names})
endif()
file(SHA256 "${SITE}/index.html" digest)
set(contents "")
set(list "\n  \"./\": \"${digest}\",")
foreach(name IN LISTS files)
  file(SHA256 "${SITE}/${name}" digest)
  string(APPEND contents "${name} ${digest}\n")
  string(APPEND list "\n  \"${name}\": \"${digest}\",")
endforeach()
string(SHA256 digest "${contents}")
string(SUBSTRING "${digest}" 0 16 digest)
set(QUORVEL_WEB_CACHE "quorvel-${VERSION}-${digest}")
set(QUORVEL_WEB_FILES "${list}\n")
configure_file("${SOURCE}/sw.js.in" "${SITE}/sw.js" @ONLY)
