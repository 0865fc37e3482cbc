# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# quorvel_add_web_site(SITE ICON_SIZES size... FILES file... [ASIDE file...]
#                      [DEPENDS target...])
# Makes the folder SITE, the web site, at every build where one of its
# files changed: each FILE (a path, copied under its own name, or
# path=name), the web app manifest naming the icons quorvel-SIZE.png (among
# the FILES) and the service worker, which keeps all of them for use
# offline (packaging/web/site.cmake); each ASIDE file under its own name,
# which the worker leaves to the network (the source archive). DEPENDS
# names the targets that make FILES or ASIDE files of other folders. Sets
# QUORVEL_WEB_SITE_STAMP in the caller's scope to a file made with the
# site, for rules that use it, and QUORVEL_WEB_SITE_RECIPE to a file of the
# step's arguments.
function(quorvel_add_web_site site)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ICON_SIZES;FILES;ASIDE;DEPENDS")
  set(source ${PROJECT_SOURCE_DIR}/packaging/web)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/site.stamp)
  set(paths "")
  foreach(file IN LISTS arg_FILES)
    string(REGEX REPLACE "=.*" "" path "${file}")
    list(APPEND paths ${path})
  endforeach()
  # Lists pass to the script with "|" between their items.
  list(JOIN arg_FILES "|" files)
  list(JOIN arg_ICON_SIZES "|" sizes)
  list(JOIN arg_ASIDE "|" aside)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DSOURCE=${source} -DVERSION=${PROJECT_VERSION}
            "-DICON_SIZES=${sizes}" "-DFILES=${files}" "-DASIDE=${aside}" -P ${source}/site.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${arg_DEPENDS} ${paths} ${arg_ASIDE} ${source}/site.cmake ${source}/sw.js.in
            ${source}/quorvel.webmanifest.in
    COMMENT "Making the web site in ${site}"
    VERBATIM)
  add_custom_target(web_site_files ALL DEPENDS ${stamp})
  set(QUORVEL_WEB_SITE_STAMP ${stamp} PARENT_SCOPE)
  # The same step's arguments, one a line, the folder left as @SITE@: the
  # tests make other releases with it (tests/web/test_update.py).
  set(recipe ${CMAKE_CURRENT_BINARY_DIR}/site-recipe.txt)
  file(WRITE ${recipe} "-DSITE=@SITE@\n-DSOURCE=${source}\n-DVERSION=${PROJECT_VERSION}\n"
       "-DICON_SIZES=${sizes}\n-DFILES=${files}\n-DASIDE=${aside}\n-P\n${source}/site.cmake\n")
  set(QUORVEL_WEB_SITE_RECIPE ${recipe} PARENT_SCOPE)
endfunction()
