# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the web site, run as a build step:
#   cmake -DSITE=dir -DSOURCE=dir -DVERSION=v -DICON_SIZES="32|48"
#         -DFILES="path|path=name|..." -P site.cmake
# SITE gets each of FILES (under its own name, or under name), the web app
# manifest naming the icons quorvel-SIZE.png, and the service worker sw.js,
# which caches all of them under a name made of VERSION and a digest of
# their contents. SITE is made anew each time.
string(REPLACE "|" ";" ICON_SIZES "${ICON_SIZES}")
string(REPLACE "|" ";" FILES "${FILES}")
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

# Every file of the release, in a fixed order, and their digest.
file(GLOB files RELATIVE "${SITE}" "${SITE}/*")
list(SORT files)
set(contents "")
set(list "\"./\"")
foreach(name IN LISTS files)
  file(SHA256 "${SITE}/${name}" digest)
  string(APPEND contents "${name} ${digest}\n")
  string(APPEND list ", \"${name}\"")
endforeach()
string(SHA256 digest "${contents}")
string(SUBSTRING "${digest}" 0 16 digest)
set(QUORVEL_WEB_CACHE "quorvel-${VERSION}-${digest}")
set(QUORVEL_WEB_FILES "${list}")
configure_file("${SOURCE}/sw.js.in" "${SITE}/sw.js" @ONLY)
