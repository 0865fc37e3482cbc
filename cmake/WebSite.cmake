# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# quorvel_add_web_site(PROGRAM SITE [FILE=NAME...])
# Makes SITE, the web site of the web program PROGRAM (a qt_add_executable
# target of the web build), after every build of it: its page, its files,
# the icons, the manifest, the service worker, and each FILE under NAME
# (packaging/web/site.cmake). Sets QUORVEL_WEB_SITE_STAMP in the caller's
# scope to a file made with the site, for rules that use it.
function(quorvel_add_web_site program site)
  set(source ${PROJECT_SOURCE_DIR}/packaging/web)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${program}-site.stamp)
  set(extra_files "")
  foreach(pair IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" from "${pair}")
    list(APPEND extra_files ${from})
  endforeach()
  # Lists pass to the script with "|" between their items.
  list(JOIN ARGN "|" extra)
  list(JOIN QUORVEL_ICON_SIZES "|" sizes)
  set(icons "")
  foreach(size IN LISTS QUORVEL_ICON_SIZES)
    list(APPEND icons ${QUORVEL_IMAGES}/quorvel-${size}.png)
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DPROGRAM_DIR=$<TARGET_FILE_DIR:${program}>
            -DSITE=${site} -DSOURCE=${source} -DVERSION=${PROJECT_VERSION}
            -DIMAGES=${QUORVEL_IMAGES} "-DICON_SIZES=${sizes}" "-DEXTRA=${extra}"
            -P ${source}/site.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${program} ${icons} ${extra_files} ${source}/site.cmake ${source}/index.html.in
            ${source}/loader.js ${source}/sw.js.in ${source}/quorvel.webmanifest.in
    COMMENT "Making the web site of ${program} in ${site}"
    VERBATIM)
  add_custom_target(${program}_site ALL DEPENDS ${stamp})
  set(QUORVEL_WEB_SITE_STAMP ${stamp} PARENT_SCOPE)
endfunction()
