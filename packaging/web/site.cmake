# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes a web site of a web program, run as a build step:
#   cmake -DPROGRAM=name -DPROGRAM_DIR=dir -DSITE=dir -DSOURCE=dir -DVERSION=v
#         -DIMAGES=dir -DICON_SIZES="32|48" -DEXTRA="file=name|..." -P site.cmake
# SITE gets the page (index.html, loader.js), the program (PROGRAM.js and
# PROGRAM.wasm from PROGRAM_DIR), the icons (quorvel-SIZE.png from IMAGES),
# the web app manifest, each EXTRA file under its name, and the service
# worker sw.js, which caches all of them under a name made of VERSION and a
# digest of their contents. SITE is made anew each time.
string(REPLACE "|" ";" ICON_SIZES "${ICON_SIZES}")
string(REPLACE "|" ";" EXTRA "${EXTRA}")
file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}")

foreach(kind js wasm)
  file(COPY_FILE "${PROGRAM_DIR}/${PROGRAM}.${kind}" "${SITE}/${PROGRAM}.${kind}")
endforeach()
file(SIZE "${SITE}/${PROGRAM}.js" QUORVEL_WEB_JS_BYTES)
file(SIZE "${SITE}/${PROGRAM}.wasm" QUORVEL_WEB_WASM_BYTES)
math(EXPR QUORVEL_WEB_BYTES "${QUORVEL_WEB_JS_BYTES} + ${QUORVEL_WEB_WASM_BYTES}")
set(QUORVEL_WEB_PROGRAM "${PROGRAM}")
configure_file("${SOURCE}/index.html.in" "${SITE}/index.html" @ONLY)
file(COPY_FILE "${SOURCE}/loader.js" "${SITE}/loader.js")

set(icons "")
foreach(size IN LISTS ICON_SIZES)
  file(COPY_FILE "${IMAGES}/quorvel-${size}.png" "${SITE}/quorvel-${size}.png")
  if(icons)
    string(APPEND icons ",")
  endif()
  string(APPEND icons "\n    { \"src\": \"quorvel-${size}.png\", \"sizes\": \"${size}x${size}\", \"type\": \"image/png\", \"purpose\": \"any\" }")
endforeach()
set(QUORVEL_WEB_ICONS "${icons}")
configure_file("${SOURCE}/quorvel.webmanifest.in" "${SITE}/quorvel.webmanifest" @ONLY)

foreach(pair IN LISTS EXTRA)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 name)
  file(COPY_FILE "${from}" "${SITE}/${name}")
endforeach()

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
